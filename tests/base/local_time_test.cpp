#include "base/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace zr24_base {
namespace {

// Runs the body with TZ set to the zone, restoring the previous value afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* previous = std::getenv("TZ");
    hadPrevious_ = previous != nullptr;
    if (hadPrevious_) previous_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (hadPrevious_) {
      ::setenv("TZ", previous_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool hadPrevious_ = false;
  std::string previous_;
};

TEST(LocalTime, ConvertsToTheZoneOfTheProcess) {
  const ZoneScope zone("MSK-3");  // Moscow time, three hours east of UTC, no summer time
  std::tm local{};
  // 2024-02-29 21:30:15 UTC.
  ASSERT_TRUE(localCalendarTime(1709242215, &local));
  EXPECT_EQ(124, local.tm_year);
  EXPECT_EQ(2, local.tm_mon);  // March: midnight has passed in Moscow
  EXPECT_EQ(1, local.tm_mday);
  EXPECT_EQ(0, local.tm_hour);
  EXPECT_EQ(30, local.tm_min);
  EXPECT_EQ(15, local.tm_sec);
}

TEST(LocalTime, RefusesANullTarget) { EXPECT_FALSE(localCalendarTime(0, nullptr)); }

}  // namespace
}  // namespace zr24_base
