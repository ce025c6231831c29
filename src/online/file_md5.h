#pragma once

#include <optional>
#include <string>

namespace kalvoran {

// The MD5 digest of a whole file as 32 lower-case hexadecimal digits, read in 10,000-byte
// pieces so that memory use does not grow with the file. Nothing when the file cannot be
// opened or read to its end (a directory, a missing file, a read error).
std::optional<std::string> GetMD5ChecksumOfFile(const std::string& path);

}  // namespace kalvoran
