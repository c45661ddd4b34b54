// The choice of a reference range by range class, subclass and age.
#include "host/services/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelko::services {
namespace {

// 64-bit, because the wrap has to happen in age() and not in the arithmetic: 68 * kYear is
// 2144448000 and still fits 32 signed bits, 69 * kYear is 2175984000 and does not.
constexpr int64_t kDay = 86400;
constexpr int64_t kYear = 365 * kDay;

// An empty optional means no restriction on that point. The age limits are in seconds, the lower
// one inside the range and the upper one outside.
ReferenceRange range(int64_t id, std::optional<int> cls, std::optional<int> sub,
                     std::optional<int64_t> from = std::nullopt,
                     std::optional<int64_t> to = std::nullopt) {
  ReferenceRange r;
  r.range_id = id;
  r.range_class = cls;
  r.range_subclass = sub;
  r.age_from = from;
  r.age_to = to;
  return r;
}

// The age as the report hands it over: 32-bit seconds, wrapping for patients over 68 years.
int32_t age(int64_t seconds) { return static_cast<int32_t>(static_cast<uint32_t>(seconds)); }

// Each range differs from another in one respect, so every row settles one ranking question. Id 15
// stands after id 20 with the same restrictions, which shows that the lower id decides a tie and
// not the place in the list. At 70 years the age arrives as 2207520000 - 4294967296 = -2087447296;
// it must still count as over 65, while -1 alone among the ages used here means unknown.
TEST(ChooseRange, MostSpecificMatchingRangeWins) {
  const std::vector<ReferenceRange> ranges = {
      range(10, std::nullopt, std::nullopt),                 // anyone
      range(20, 1, std::nullopt),                            // class 1
      range(30, 1, 2),                                       // class 1, subclass 2
      range(40, 1, std::nullopt, 0, kYear),                  // class 1 infants
      range(50, std::nullopt, 2),                            // subclass 2 of any class
      range(60, std::nullopt, std::nullopt, 65 * kYear),     // anyone from 65 on
      range(15, 1, std::nullopt),                            // class 1 again, lower id
      range(70, 4, std::nullopt, std::nullopt, 18 * kYear),  // class 4 under 18
  };
  struct Case {
    const char* what;
    int cls, sub;
    int32_t age;
    int64_t expected;  // 0: none
  };
  const Case cases[] = {
      {"no class matches: the range for anyone", 0, 0, age(30 * kYear), 10},
      {"unknown age skips age-limited ranges", 0, 0, -1, 10},
      {"over 68 years the age wraps but still counts", 0, 0, age(70 * kYear), 60},
      {"exactly 65 years is inside [65, none)", 0, 0, age(65 * kYear), 60},
      {"class beats anyone; equal rank goes to the lower id", 1, 0, age(30 * kYear), 15},
      {"class and subclass beat class alone", 1, 2, age(30 * kYear), 30},
      {"class with an age limit beats class alone", 1, 0, age(100 * kDay), 40},
      {"class and subclass beat class with an age limit", 1, 2, age(100 * kDay), 30},
      {"the upper age limit is not inside", 1, 0, age(kYear), 15},
      {"age 0 is inside [0, 1 year)", 1, 0, 0, 40},
      {"subclass alone beats anyone", 3, 2, -1, 50},
      {"class 4 at 17 years", 4, 0, age(17 * kYear), 70},
      {"class 4 at 18 years falls back to anyone", 4, 0, age(18 * kYear), 10},
      {"class 4, unknown age", 4, 0, -1, 10},
  };
  for (const Case& c : cases) {
    const ReferenceRange* r = choose_range(ranges, c.cls, c.sub, c.age);
    // Each row needs a match, since the id is read through the pointer next; the cases without a
    // match have their own test.
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->range_id, c.expected) << c.what;
  }
}

// No match is a null pointer. The two ranges fail for different reasons: the first has an age
// limit, the second wants class 5.
TEST(ChooseRange, NoneWhenNothingMatches) {
  EXPECT_EQ(choose_range({}, 0, 0, 0), nullptr);
  const std::vector<ReferenceRange> limited = {range(1, std::nullopt, std::nullopt, 0, kYear),
                                               range(2, 5, std::nullopt)};
  EXPECT_EQ(choose_range(limited, 0, 0, -1), nullptr) << "unknown age, only age-limited ranges";
  EXPECT_EQ(choose_range(limited, 0, 0, age(2 * kYear)), nullptr) << "too old, other class";
  // An unknown age rules out only ranges with an age limit, so the unlimited class 5 range is
  // still found.
  EXPECT_EQ(choose_range(limited, 5, 0, -1)->range_id, 2);
}

}  // namespace
}  // namespace zelko::services
