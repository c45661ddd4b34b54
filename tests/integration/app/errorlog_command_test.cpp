// `zelko errorlog` on a real installation's error log: newest first, each line as the station's
// error-log viewer lists it, dates in the installation's order, filters by day and source, and
// bad options refused with a message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/clock.h"
#include "host/core/settings.h"
#include "host/programs/error_log_viewer.h"
#include "host/services/error_log.h"
#include "tests/support/paths.h"
#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Compared byte for byte with the command's first line. Date, time and source take 8 columns each
// and the code 10, each followed by a space, so an entry's text starts at offset 9 + 9 + 9 + 11 =
// 38.
constexpr const char* kHeading = "Date     Time     Source   Code       Text\n";

// Gives each test its own installation holding three entries, logged in this process and read back
// by a separate run of the program.
class ErrorLogCommand : public ::testing::Test {
 protected:
  // lab_ is built before this body runs, so the installation exists when the first entry is
  // logged. The entries go in oldest first, so output in file order would fail the newest-first
  // test.
  explicit ErrorLogCommand(const TestInstallationOptions& options = {}) : lab_(options) {
    core::set_fake_clock(core::clock_from_civil(2026, 3, 14, 8, 5, 9));
    services::log_error("ZELKO", 0x80007530, "/lab/LAB/ABNORM/ZELKO.L01");
    // Two seconds before midnight, with the next entry exactly at midnight: a day filter that is
    // off by even a little puts one of them on the wrong side.
    core::set_fake_clock(core::clock_from_civil(2026, 3, 15, 23, 59, 58));
    services::log_error("SCREEN", 0x80007532, "GETPASS.L01:12: field 1: funcs is missing");
    core::set_fake_clock(core::clock_from_civil(2026, 3, 16, 0, 0, 0));
    // A text longer than the viewer's row, with a line break in it.
    services::log_error("ZELKO", 0x85F5E100, std::string(70, 'a') + "\nthe end of a long text");
    core::set_fake_clock(fixed_clock());
  }

  // Options go after --install. ZELKO_INSTALL is taken out of the program's environment so that a
  // value set by whoever runs the tests plays no part.
  ProgramRun errorlog(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"errorlog", "--install", lab_.root().string()};
    args.insert(args.end(), options.begin(), options.end());
    ProgramOptions run;
    run.unset_env.push_back("ZELKO_INSTALL");
    return run_program(zelko_program(), args, run);
  }

  TestInstallation lab_;
};

TEST_F(ErrorLogCommand, NewestFirstAsTheViewerListsThem) {
  const ProgramRun run = errorlog();
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The command prints all 70 letters, uncut. The line break inside the text comes out as U+25D9
  // (bytes E2 97 99), which keeps the entry on one line.
  EXPECT_EQ(run.out, std::string(kHeading) + "03/16/26 00:00:00 ZELKO    0x85F5E100 " +
                         std::string(70, 'a') + "\xE2\x97\x99the end of a long text\n" +
                         "03/15/26 23:59:58 SCREEN   0x80007532 GETPASS.L01:12: field 1: funcs "
                         "is missing\n"
                         "03/14/26 08:05:09 ZELKO    0x80007530 /lab/LAB/ABNORM/ZELKO.L01\n");
  // The viewer's row is the same line, cut to the screen.
  const std::vector<services::ErrorLogEntry> newest = services::read_error_log(1);
  // Asserted, not expected, because newest[0] is read next.
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_THAT(programs::error_log_row(newest[0]),
              StartsWith("03/16/26 00:00:00 ZELKO    0x85F5E100 aaaa"));
}

TEST_F(ErrorLogCommand, BySourceAndDay) {
  // Sources match whatever their case, --since includes the day it names, and a date may have a
  // one-digit month or a four-digit year. With both options an entry must pass both: since 03/15
  // for Zelko drops the SCREEN entry of the 15th and the ZELKO entry of the 14th.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> dates;  // of the lines printed, in order
  } cases[] = {
      {{"--source", "zelko"}, {"03/16/26", "03/14/26"}},
      {{"--source", "SCREEN"}, {"03/15/26"}},
      {{"--since", "3/15/26"}, {"03/16/26", "03/15/26"}},
      {{"--since", "03/15/2026", "--source", "Zelko"}, {"03/16/26"}},
      {{"--since", "03/14/26"}, {"03/16/26", "03/15/26", "03/14/26"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const ProgramRun run = errorlog(c.options);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::vector<std::string> dates;
    // Just past the heading's newline, where the first entry starts.
    size_t at = run.out.find('\n') + 1;
    EXPECT_EQ(run.out.substr(0, at), kHeading);
    // Steps from line start to line start, taking the 8 characters of the date. It relies on the
    // last line ending in a newline too: npos + 1 would wrap to 0.
    for (; at < run.out.size(); at = run.out.find('\n', at) + 1)
      dates.push_back(run.out.substr(at, 8));
    EXPECT_EQ(dates, c.dates);
  }
  // Finding nothing is not an error: exit status 0, no heading, and a sentence that names the
  // filters given.
  ProgramRun run = errorlog({"--since", "03/17/26", "--source", "HL7"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "The error log has no entries from HL7 since 03/17/26.\n");
}

TEST_F(ErrorLogCommand, BadOptionsAreRefused) {
  // The errors are matched as substrings, so the first can stop before today's date. 16/03/26 is
  // refused because this installation puts the month first and there is no month 16.
  const struct {
    std::vector<std::string> options;
    std::string error;
  } cases[] = {
      {{"--since", "03/32/26"},
       "zelko errorlog: --since 03/32/26 is not a date in the installation's date order (today "
       "is "},
      {{"--since", "16/03/26"}, "zelko errorlog: --since 16/03/26 is not a date"},
      {{"--source", ""}, "zelko errorlog: --source needs the name of a source, such as ZELKO\n"},
      {{"--source", "\xE6\xBC\xA2"}, "zelko errorlog: --source "},
      {{"--colour"}, "The following argument was not expected: --colour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const ProgramRun run = errorlog(c.options);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_EQ(run.out, "");
  }
}

class ErrorLogDayMonthYear : public ErrorLogCommand {
 protected:
  // The options must reach the base constructor, which builds the installation. day_month_year()
  // is static because it is called before the base part of the object exists.
  ErrorLogDayMonthYear() : ErrorLogCommand(day_month_year()) {}
  static TestInstallationOptions day_month_year() {
    TestInstallationOptions options;
    options.settings = [](core::Settings& s) { s.date_order = core::DateOrder::kDayMonthYear; };
    return options;
  }
};

TEST_F(ErrorLogDayMonthYear, DatesInTheInstallationsOrder) {
  // Valid only with the day first, as there is no month 15. The leading newline in the expected
  // texts ties each date to the start of a line.
  ProgramRun run = errorlog({"--since", "15/03/26"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("\n16/03/26 00:00:00 ZELKO "));
  EXPECT_THAT(run.out, HasSubstr("\n15/03/26 23:59:58 SCREEN "));
  EXPECT_THAT(run.out, Not(HasSubstr("14/03/26")));
  // The same day written month first, which the default installation accepts, is refused here.
  run = errorlog({"--since", "03/15/26"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err,
              HasSubstr("--since 03/15/26 is not a date in the installation's date order"));
}

// Uses no fixture, since ErrorLogCommand would already have logged three entries.
TEST(ErrorLogEmpty, SaysSo) {
  TestInstallation lab;
  ProgramOptions run;
  run.unset_env.push_back("ZELKO_INSTALL");
  const ProgramRun result =
      run_program(zelko_program(), {"errorlog", "--install", lab.root().string()}, run);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "The error log has no entries.\n");
}

}  // namespace
}  // namespace zelko::testing
