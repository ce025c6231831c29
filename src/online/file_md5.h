#pragma once

#include <optional>
#include <string>

namespace kalvoran {

// The MD5 digest of an open file, read from where it stands to its end, as 32 lower-case
// hexadecimal digits. It is read in 10,000-byte pieces so that memory use does not grow with the
// file. Nothing when it cannot be read to its end (a directory, a read error).
std::optional<std::string> GetMD5ChecksumOfFile(int fd);

}  // namespace kalvoran
