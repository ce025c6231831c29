#include "sysutil/file_date.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

namespace kalvoran {
namespace {

// localtime_r does not look at the time zone again by itself, and the user may change it while
// the program runs. Looking costs a stat of /etc/localtime, which a list of a thousand
// processes would pay once per row: a changed TZ is seen at once, a changed system zone within
// a second.
void LookAtTheTimeZoneAgain() {
  static std::mutex mutex;
  static std::string lastZone;
  static std::chrono::steady_clock::time_point lastLook;
  const std::lock_guard lock(mutex);
  const char* zone = std::getenv("TZ");
  const std::string zoneNow = zone != nullptr ? std::string("=") + zone : std::string();
  const auto now = std::chrono::steady_clock::now();
  if (zoneNow == lastZone && lastLook.time_since_epoch().count() != 0 &&
      now - lastLook < std::chrono::seconds(1)) {
    return;
  }
  ::tzset();
  lastZone = zoneNow;
  lastLook = now;
}

}  // namespace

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
  LookAtTheTimeZoneAgain();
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
