/*
 * Asks the user database with a buffer that grows on demand and remembers the answer by id, the
 * numeric fallback included.
 */
#include "platform/linux/account_names.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kalvoran {
namespace {

std::string LookUp(uint32_t uid) {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // The record did not fit: 1024 bytes become 2048, then 4096, and at 1 MiB the id's number is
    // the answer instead.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == 0 && found != nullptr && found->pw_name != nullptr) {
      return found->pw_name;
    }
    return std::to_string(uid);
  }
}

}  // namespace

const std::string& AccountNames::NameOf(uint32_t uid) {
  auto found = names_.find(uid);
  if (found == names_.end()) {
    found = names_.emplace(uid, LookUp(uid)).first;
  }
  // Later insertions leave this reference valid, since unordered_map does not move its elements;
  // Forget() ends it.
  return found->second;
}

}  // namespace kalvoran
