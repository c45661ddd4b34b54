// Failed sign-ons: counted per name in any case, shared by every station through the database,
// logged without the password, and slowed after three in a row, on a clock that never sleeps.
#include "host/services/signon_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/clock.h"
#include "host/core/error_codes.h"
#include "host/services/error_log.h"
#include "host/services/technologists.h"
#include "tests/support/scratch_installation.h"

namespace zelko::services {
namespace {

class SignonGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    core::set_fake_clock(kStart);
    ASSERT_TRUE(add_technologist(install.db(), {"AN", "Ann", "", 0, 1}, "secret"));
  }
  void TearDown() override { core::set_fake_clock(std::nullopt); }

  // One try, and how long it waited.
  uint32_t waited(std::string_view name, std::string_view password, bool* signed_on = nullptr) {
    const uint32_t before = core::clock_now();
    auto code = try_signon(install.db(), name, password);
    EXPECT_TRUE(code || code.is_not_found()) << code.message();
    if (signed_on) *signed_on = code.is_ok();
    return core::clock_now() - before;
  }

  static constexpr uint32_t kStart = 1'900'000'000;
  testing::ScratchInstallation install;
};

TEST_F(SignonGuard, ThreeFailuresAreFreeThenTheWaitDoublesToThirtySeconds) {
  std::vector<uint32_t> waits;
  for (int i = 0; i < 10; ++i) waits.push_back(waited("ann", "wrong"));
  EXPECT_EQ(waits, (std::vector<uint32_t>{0, 0, 0, 1, 2, 4, 8, 16, 30, 30}));
  bool signed_on = false;
  EXPECT_EQ(waited("ANN", "secret", &signed_on), 30u) << "the right password waits too";
  EXPECT_TRUE(signed_on);
  EXPECT_EQ(waited("ann", "wrong"), 0u) << "a success ends the row";
  EXPECT_EQ(signon_wait(install.db(), "ann"), 0u);
}

TEST_F(SignonGuard, TheWaitCountsFromTheLastFailure) {
  for (int i = 0; i < 5; ++i) waited("ann", "wrong");  // the next waits 4 s
  EXPECT_EQ(signon_wait(install.db(), "Ann"), 4u);
  core::set_fake_clock(core::clock_now() + 3);
  EXPECT_EQ(signon_wait(install.db(), "Ann"), 1u);
  core::set_fake_clock(core::clock_now() + 60);
  EXPECT_EQ(waited("ann", "wrong"), 0u) << "a person coming back later does not wait";
  EXPECT_EQ(signon_wait(install.db(), "ann"), 8u) << "but the row goes on";
  core::set_fake_clock(core::clock_now() - 100);
  EXPECT_EQ(signon_wait(install.db(), "ann"), 8u) << "a clock set back is no time gone by";
  core::set_fake_clock(core::clock_now() + 100 + 86401);
  EXPECT_EQ(waited("bob", "x"), 0u);
  EXPECT_EQ(signon_wait(install.db(), "ann"), 0u) << "a row a day old is forgotten";
}

// Every name is counted, known or not, so that the wait tells nothing about who exists; names
// count together in any case, code page 437 letters too.
TEST_F(SignonGuard, NamesCountInAnyCaseKnownOrNot) {
  for (const char* name : {"\x90mile", "\x82MILE", "\x82mile"}) waited(name, "x");
  EXPECT_EQ(signon_wait(install.db(), "\x90MILE"), 1u);
  EXPECT_EQ(signon_wait(install.db(), "EMILE"), 0u);
  for (const char* name : {"ann", "ANN  ", "Ann"}) waited(name, "wrong");
  EXPECT_EQ(signon_wait(install.db(), "aNN"), 1u);
}

// Each station is a process with its own connection; the count is in the database they share.
TEST_F(SignonGuard, StationsShareTheCount) {
  auto other = install.db().open_another();
  ASSERT_TRUE(other) << other.message();
  waited("ann", "wrong");
  ASSERT_TRUE(try_signon(**other, "ann", "wrong").is_not_found());
  waited("ann", "wrong");
  EXPECT_EQ(signon_wait(**other, "ann"), 1u);
  const uint32_t before = core::clock_now();
  ASSERT_TRUE(try_signon(**other, "ann", "secret"));
  EXPECT_EQ(core::clock_now(), before + 1);
  EXPECT_EQ(signon_wait(install.db(), "ann"), 0u);
}

TEST_F(SignonGuard, EachFailureIsLoggedWithNameStationAndTimeNeverThePassword) {
  install.open(7);
  waited("nobody", "hunter2");
  {
    SignonPlace place("zelko report --tech");
    waited("ann", "hunter3");
    waited("ann", "hunter4");
  }
  waited("ann", "secret");
  const std::vector<ErrorLogEntry> log = read_error_log(10);
  ASSERT_EQ(log.size(), 3u);
  const char* const expected[] = {
      "Failed sign-on as \"ann\" at station 7 by zelko report --tech (2 in a row)",
      "Failed sign-on as \"ann\" at station 7 by zelko report --tech",
      "Failed sign-on as \"nobody\" at station 7",
  };
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].text, expected[i]);
    EXPECT_EQ(log[i].source, "SIGNON");
    EXPECT_EQ(log[i].code, core::kFailedSignon.code);
    EXPECT_EQ(log[i].station, 7);
    EXPECT_EQ(log[i].logged_at, kStart);
    EXPECT_EQ(log[i].text.find("hunter"), std::string::npos);
  }
}

// A database of version 2, from before failures were counted, gets the count when it is opened.
TEST_F(SignonGuard, AnOlderSqliteDatabaseGetsTheCount) {
  ASSERT_TRUE(
      install.db().exec("DROP TABLE signon_failures; ALTER TABLE spool_jobs DROP COLUMN report;"
                        " PRAGMA user_version = 2"));
  install.open();
  for (int i = 0; i < 3; ++i) waited("ann", "wrong");
  EXPECT_EQ(signon_wait(install.db(), "ann"), 1u);
}

}  // namespace
}  // namespace zelko::services
