#include "platform/linux/heap_reuse.h"

#include <malloc.h>

namespace kalvoran {
namespace {

// Above one look's largest table (50,000 sockets are about 5 MiB), so tables come from the heap
// and not from pages mapped for them alone.
constexpr int kOwnPagesFrom = 16 << 20;
// The free memory the heap keeps: a few looks' worth, far below what the window may hold.
constexpr int kKeptFree = 64 << 20;

}  // namespace

void KeepFreedMemoryForTheNextLook() {
  ::mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
  ::mallopt(M_TRIM_THRESHOLD, kKeptFree);
}

}  // namespace kalvoran
