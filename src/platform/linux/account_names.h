#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kalvoran {

// Account names by user id. Lookups go through the system's user database (NSS), so answers are
// kept until Forget(); a user id without an account gives its number as text.
class AccountNames {
 public:
  const std::string& NameOf(uint32_t uid);
  void Forget() { names_.clear(); }

 private:
  std::unordered_map<uint32_t, std::string> names_;
};

}  // namespace kalvoran
