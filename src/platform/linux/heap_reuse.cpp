#include "platform/linux/heap_reuse.h"

#include <malloc.h>

namespace kalvoran {
namespace {

// Above one look's largest table (50,000 sockets are about 5 MiB), so tables come from the heap
// and not from pages mapped for them alone.
constexpr int kOwnPagesFrom = 8 << 20;
// The free memory each heap keeps: about what one look on a large machine takes and frees, and
// small beside what the window holds, since every thread that allocates may have a heap.
constexpr int kKeptFree = 16 << 20;

}  // namespace

void KeepFreedMemoryForTheNextLook() {
  ::mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
  ::mallopt(M_TRIM_THRESHOLD, kKeptFree);
}

}  // namespace kalvoran
