#include "sysutil/file_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kalvoran {
namespace {

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// 5 March 2012, 23:30 UTC.
constexpr int64_t kLateEvening = 1330990200;

TEST(FileDate, FollowsTheLocalTimeZone) {
  const struct {
    const char* zone;
    const char* date;
  } cases[] = {
      {"UTC0", "05-03-2012"},
      {"XST-1", "06-03-2012"},     // one hour east of UTC
      {"XST-5:30", "06-03-2012"},  // east, with half hours
      {"XST5", "05-03-2012"},      // west of UTC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(FormatFileDate(kLateEvening), c.date);
  }
}

TEST(FileDate, PadsDayAndMonthAndKeepsFourDigitYears) {
  ScopedTimeZone zone("UTC0");
  EXPECT_EQ(FormatFileDate(0), "01-01-1970");
  EXPECT_EQ(FormatFileDate(-86400), "31-12-1969");
}

TEST(FileDate, BirthTimeWinsOverLastWriteWhenKnown) {
  EXPECT_EQ(CreationTime({100, 500}), 100);
  EXPECT_EQ(CreationTime({0, 500}), 500);
  EXPECT_EQ(CreationTime({std::nullopt, 500}), 500);
}

}  // namespace
}  // namespace kalvoran
