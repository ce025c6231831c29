#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvoran {

// What /proc/[pid]/stat tells about a process. The code addresses are 0 when the reader may not
// see them (another user's process) and for kernel threads.
struct ProcStat {
  std::string comm;
  uint64_t startTime = 0;  // clock ticks after boot
  uint64_t startCode = 0;
  uint64_t endCode = 0;
  uint64_t startStack = 0;
};

// Parses the text of /proc/[pid]/stat. The name may hold any byte, ')' and spaces included.
std::optional<ProcStat> ParseProcStat(std::string_view text);
// The real user id from the text of /proc/[pid]/status.
std::optional<uint32_t> ParseRealUid(std::string_view status);
// The login session from the text of /proc/[pid]/sessionid: 0 when unset or malformed.
uint32_t ParseSessionId(std::string_view text);

// "<pid>", "<pid>/<entry>" or "<pid>/<entry>/<number>": a path below an open /proc. Made without
// a formatted print, since every live look makes several for each process.
class ProcPidPath {
 public:
  explicit ProcPidPath(uint32_t pid);
  ProcPidPath(uint32_t pid, std::string_view entry);
  ProcPidPath(uint32_t pid, std::string_view entry, int number);
  const char* c_str() const { return text_; }

 private:
  void Append(std::string_view part);
  void AppendNumber(int64_t number);

  char text_[64] = {};
  std::size_t length_ = 0;
};

// Reads a small file below a directory descriptor (a /proc entry reports no size): nullopt
// with errno set when it cannot be opened or read.
std::optional<std::string> ReadSmallFileAt(int dirFd, const char* relativePath);
// The target of a symbolic link below a directory descriptor, however long.
std::optional<std::string> ReadLinkAt(int dirFd, const char* relativePath);

}  // namespace kalvoran
