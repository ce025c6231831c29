#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kalvoran {

// The times a file system reports for a file, in seconds since the epoch. A birth time of 0 or
// none at all means the file system does not keep one.
struct FileTimes {
  std::optional<int64_t> birth;
  int64_t modification = 0;
};

// The time a file was created as far as it can be told: its birth time, else its last write.
int64_t CreationTime(const FileTimes& times);

// Day, month and year of a moment in the local time zone as the environment sets it now
// (TZ included), as "DD-MM-YYYY"; nullopt for a moment the calendar cannot hold.
std::optional<std::string> FormatFileDate(int64_t secondsSinceEpoch);

}  // namespace kalvoran
