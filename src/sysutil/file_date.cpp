#include "sysutil/file_date.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace kalvoran {

int64_t CreationTime(const FileTimes& times) {
  if (times.birth && *times.birth != 0) {
    return *times.birth;
  }
  return times.modification;
}

std::optional<std::string> FormatFileDate(int64_t secondsSinceEpoch) {
  if (secondsSinceEpoch < std::numeric_limits<time_t>::min() ||
      secondsSinceEpoch > std::numeric_limits<time_t>::max()) {
    return std::nullopt;
  }
  // localtime_r does not look at TZ again by itself; the user may have changed it.
  ::tzset();
  const auto seconds = static_cast<time_t>(secondsSinceEpoch);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) {
    return std::nullopt;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900);
  return std::string(text);
}

}  // namespace kalvoran
