/*
 * Builds short paths below an open /proc, reads the files and links they name, and parses the
 * text. The parsers touch no file themselves: they take text that ReadSmallFileAt can fetch, with
 * the c_str() of a ProcPidPath as its relative path. Nothing is shared between calls. Malformed
 * text gives an empty optional, or 0 for the session id.
 */
#include "platform/linux/proc_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// The login session id the kernel reports for a process that never logged in.
constexpr uint32_t kUnsetSessionId = 4294967295u;
// /proc/[pid]/status is about 1.5 KiB; the largest file read here.
constexpr std::size_t kReadChunk = 4096;
// Also caps the buffer of ReadLinkAt, so neither reader grows without bound.
constexpr std::size_t kMaxSmallFile = 1 << 20;

// The whole text must be one number that fits: "12x", " 12" and an overflowing value all fail.
// After "12x" value already holds 12, so callers must drop it when this returns false.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

ProcPidPath::ProcPidPath(uint32_t pid) {
  AppendNumber(pid);
}

ProcPidPath::ProcPidPath(uint32_t pid, std::string_view entry) : ProcPidPath(pid) {
  Append("/");
  Append(entry);
}

ProcPidPath::ProcPidPath(uint32_t pid, std::string_view entry, int number)
    : ProcPidPath(pid, entry) {
  Append("/");
  AppendNumber(number);
}

// Whatever goes past 63 characters is dropped without a sign, the last byte being kept for the
// terminator. With a 10-digit pid, two slashes and an 11-character number, 40 are left for the
// entry.
void ProcPidPath::Append(std::string_view part) {
  const std::size_t count = std::min(part.size(), sizeof text_ - 1 - length_);
  part.copy(text_ + length_, count);
  length_ += count;
  text_[length_] = '\0';
}

void ProcPidPath::AppendNumber(int64_t number) {
  // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  Append(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

std::optional<ProcStat> ParseProcStat(std::string_view text) {
  const std::size_t open = text.find('(');
  // The last ')' ends the name, since only the state letter and numbers follow it: "7 (a) b) S 1"
  // gives the name "a) b".
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcStat stat;
  stat.comm = std::string(text.substr(open + 1, close - open - 1));
  // Fields after the name, numbered as in proc(5): 3 is the state, 22 the start time.
  std::string_view rest = text.substr(close + 1);
  // The pid and the name count as fields 1 and 2, so the first token below becomes field 3.
  int field = 2;
  bool haveStart = false;
  while (!rest.empty()) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(begin);
    const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
    const std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end);
    // A newline ends the record; emptying the rest stops the loop after this token.
    if (!rest.empty() && rest.front() == '\n') {
      rest = {};
    }
    ++field;
    uint64_t* target = nullptr;
    switch (field) {
      case 22:
        target = &stat.startTime;
        haveStart = true;
        break;
      case 26:
        target = &stat.startCode;
        break;
      case 27:
        target = &stat.endCode;
        break;
      case 28:
        target = &stat.startStack;
        break;
      default:
        break;
    }
    if (target != nullptr && !ParseNumber(token, *target)) {
      return std::nullopt;
    }
    if (field == 28) {
      break;
    }
  }
  // The start time is required, but a line that ends before fields 26 to 28 still counts and
  // leaves those addresses 0.
  if (!haveStart) {
    return std::nullopt;
  }
  return stat;
}

std::optional<uint32_t> ParseRealUid(std::string_view status) {
  // The leading newline ties the key to the start of a line, so "Uid:" inside another line's value
  // does not match.
  constexpr std::string_view kKey = "\nUid:";
  const std::size_t at = status.find(kKey);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest = status.substr(at + kKey.size());
  const std::size_t begin = rest.find_first_not_of(" \t");
  if (begin == std::string_view::npos) {
    return std::nullopt;
  }
  rest.remove_prefix(begin);
  uint32_t uid = 0;
  // Only the first number is taken; the effective, saved and file system ids follow it on the same
  // line.
  const std::size_t end = std::min(rest.find_first_of(" \t\n"), rest.size());
  if (!ParseNumber(rest.substr(0, end), uid)) {
    return std::nullopt;
  }
  return uid;
}

uint32_t ParseSessionId(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  uint32_t session = 0;
  if (!ParseNumber(text, session) || session == kUnsetSessionId) {
    return 0;
  }
  return session;
}

std::optional<std::string> ReadSmallFileAt(int dirFd, const char* relativePath) {
  UniqueFd fd(::openat(dirFd, relativePath, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid()) {
    return std::nullopt;
  }
  std::string content;
  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (got == 0) {
      return content;
    }
    content.append(chunk, static_cast<std::size_t>(got));
    // Checked after each chunk, so content may pass the limit by up to one chunk before it is
    // refused; exactly 1 MiB is still accepted.
    if (content.size() > kMaxSmallFile) {
      errno = EFBIG;
      return std::nullopt;
    }
  }
}

std::optional<std::string> ReadLinkAt(int dirFd, const char* relativePath) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlinkat(dirFd, relativePath, buffer.data(), buffer.size());
    if (length < 0) {
      return std::nullopt;
    }
    // readlinkat cuts a long target silently and adds no terminator, so only a length below the
    // buffer size proves the target whole. The buffer grows from 256 to 1024, 4096 and so on up to
    // 1 MiB, where a full one ends the attempt.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    if (buffer.size() >= kMaxSmallFile) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 4);
  }
}

}  // namespace kalvoran
