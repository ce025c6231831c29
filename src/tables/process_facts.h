#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace kalvoran {

// A calendar day in local time.
struct CalendarDay {
  int year = 0;
  unsigned month = 0;  // 1..12
  unsigned day = 0;    // 1..31
  friend auto operator<=>(const CalendarDay&, const CalendarDay&) = default;
};

// What the program knows about one process, as values: the process list's rows, its columns and
// the exports all read these, and texts are made from them only where they are shown. Texts are
// bytes as the system gave them.
struct ProcessFacts {
  uint32_t pid = 0;
  // With the id, tells the process from a later one with its id; none where the row was made
  // without looking at the process (the kernel's row, a process that could not be read).
  std::optional<uint64_t> startTime;
  std::string name;      // the program's file name, or its short name; never marked
  bool is32Bit = false;  // a 32-bit program on a 64-bit system
  uint32_t sessionId = 0;
  uint32_t tcpCount = 0;
  uint32_t udpCount = 0;
  uint32_t connectionCount = 0;
  std::string company;  // the maintainer of the package that installed the program file
  std::string userName;
  std::string description;  // that package's summary
  std::optional<CalendarDay> fileDate;
  std::string path;  // as shown: marked when the file was replaced since the process started it
  std::string container;  // the container's name; empty for the host
  // The container's namespace could not be read: its sockets were not seen.
  bool containerUnread = false;
  // The network namespace's inode; none when the process's namespace could not be told.
  std::optional<uint64_t> netNamespace;
  // The service manager's unit the process runs in, or the app it was started for; none when
  // it runs in no unit or that could not be read.
  std::optional<std::string> unit;
  friend bool operator==(const ProcessFacts&, const ProcessFacts&) = default;
};

}  // namespace kalvoran
