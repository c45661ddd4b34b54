// The error-log viewer on the installation's real error log: newest entry first with date (in
// the installation's date order), time, source, code in hexadecimal and text, the chosen
// entry's whole text below, scrolling, reading again, and an empty log.
#include "host/programs/error_log_viewer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "host/core/clock.h"
#include "host/services/error_log.h"
#include "platform/keys.h"
#include "tests/integration/programs/program_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using zelko::core::clock_from_civil;
using zelko::core::set_fake_clock;
using zelko::programs::kErrorListRows;
using zelko::programs::ProgramEnd;
using zelko::programs::run_error_log_viewer;
using zelko::services::log_error;
using zelko::testing::IdleSteps;
using zelko::testing::ProgramTest;
using zelko::testing::RowOf;
using zelko::testing::TestInstallationOptions;

// Drives the viewer with entries logged beforehand and keys queued on the headless screen, then
// judges it by row text and cell colours alone. Longer tests queue idle steps: each step checks
// the screen, then pushes the key that moves the viewer on, and the last one must push a key that
// leaves. The short tests queue ESC first and read the rows after the viewer has returned. Row 0
// holds the title and row 1 the headings, so entries start at row 2.
constexpr int kFirstListRow = 2;

class ErrorLogViewerTest : public ProgramTest {
 protected:
  explicit ErrorLogViewerTest(const TestInstallationOptions& options = {}) : ProgramTest(options) {}
  std::string row(int r) { return lab_.screen().row(r); }
  // Column 40 lies inside the text column, which the heading row starts at column 38, so it shows
  // the colour of the entry's bar.
  uint8_t attr(int r) { return lab_.screen().cell(r, 40).attr; }
  // Runs the viewer while the steps run between keys.
  void view(IdleSteps& steps) {
    EXPECT_EQ(run_error_log_viewer(""), ProgramEnd::kDone);
    // Without this count a viewer that returned early would pass, because the checks inside the
    // steps that never ran could not fail.
    EXPECT_EQ(steps.ran(), steps.size()) << "a step waited for a screen that never came";
  }
};

TEST_F(ErrorLogViewerTest, AnEmptyLogSaysSo) {
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    EXPECT_TRUE(shows("The error log is empty."));
    EXPECT_THAT(row(0), HasSubstr("0 entries, newest first"));
    lab_.screen().push_key(KEY_ESC);
  });
  view(steps);
}

TEST_F(ErrorLogViewerTest, NewestFirstWithTimeSourceCodeAndText) {
  set_fake_clock(clock_from_civil(2026, 3, 14, 8, 5, 9));
  log_error("ZELKO", 0x80007530, "/lab/LAB/ABNORM/ZELKO.L01");
  // The next two entries share this second, so their expected order, the later written one first,
  // cannot come from the time alone.
  set_fake_clock(clock_from_civil(2026, 3, 16, 23, 59, 58));
  log_error("SCREEN", 0x80007532, "GETPASS.L01:12: field 1: funcs is missing");
  const std::string long_text = std::string(100, 'a') + " the end of a long text";
  log_error("ZELKO", 0x85F5E100, long_text);

  IdleSteps steps(lab_.screen());
  steps.then([&] {
    EXPECT_THAT(row(0), HasSubstr("Error log"));
    EXPECT_THAT(row(0), HasSubstr("3 entries, newest first"));
    EXPECT_THAT(row(1), StartsWith("Date     Time     Source   Code       Text"));
    EXPECT_THAT(row(kFirstListRow), StartsWith("03/16/26 23:59:58 ZELKO    0x85F5E100 aaaa"));
    EXPECT_THAT(row(kFirstListRow + 1),
                StartsWith("03/16/26 23:59:58 SCREEN   0x80007532 GETPASS.L01:12: field 1"));
    EXPECT_THAT(row(kFirstListRow + 2),
                StartsWith("03/14/26 08:05:09 ZELKO    0x80007530 /lab/LAB/ABNORM/ZELKO.L01"));
    EXPECT_EQ(attr(kFirstListRow), lab_.session().station().selected_colour);
    EXPECT_NE(attr(kFirstListRow + 1), lab_.session().station().selected_colour);
    // The chosen entry in full below the list.
    EXPECT_TRUE(shows("of station 1, application ZELKO, from ZELKO, code 0x85F5E100:"));
    EXPECT_TRUE(shows("the end of a long text"));
    lab_.screen().push_key(KEY_DOWN);
  });
  steps.then([&] {
    EXPECT_EQ(attr(kFirstListRow + 1), lab_.session().station().selected_colour);
    EXPECT_TRUE(shows("from SCREEN, code 0x80007532:"));
    // The search covers the whole screen, so this also proves that the list row of the long entry,
    // still visible above, does not show the text's end.
    EXPECT_FALSE(shows("the end of a long text"));
    lab_.screen().type_text("q");
  });
  view(steps);
}

class DayMonthYearTest : public ErrorLogViewerTest {
 protected:
  DayMonthYearTest() : ErrorLogViewerTest(options()) {}
  // Static because it is called to build the base class's argument, before any part of the object
  // exists.
  static TestInstallationOptions options() {
    TestInstallationOptions o;
    o.settings = [](zelko::core::Settings& s) {
      s.date_order = zelko::core::DateOrder::kDayMonthYear;
    };
    return o;
  }
};

TEST_F(DayMonthYearTest, DatesFollowTheInstallationsOrder) {
  set_fake_clock(clock_from_civil(2026, 3, 14, 8, 5, 9));
  log_error("ZELKO", 0x80007530, "text");
  // ESC waits in the queue before the viewer starts; the list is drawn before the key is read and
  // can still be read after the return.
  lab_.screen().push_key(KEY_ESC);
  run_error_log_viewer("");
  EXPECT_THAT(row(kFirstListRow), StartsWith("14/03/26 08:05:09 ZELKO"));
}

TEST_F(ErrorLogViewerTest, ScrollingThroughManyEntries) {
  for (int i = 1; i <= 40; ++i) log_error("SRC", 0x80000000u + i, "entry " + std::to_string(i));
  auto chosen_row = [&] {
    for (int r = kFirstListRow; r < kFirstListRow + kErrorListRows; ++r) {
      if (attr(r) == lab_.session().station().selected_colour) return row(r);
    }
    // An empty string means that no list row is highlighted, which fails the substring checks
    // below.
    return std::string();
  };
  struct Step {
    int key;
    const char* top;     // the text on the list's first row
    // A page is 17 entries: from entry 39, PgDn chooses 39 - 17 = 22 and the window shows 38 to
    // 22. End shows 17 to 1, and PgUp from 1 gives 18. The blank in "entry 1 " keeps it from
    // matching "entry 17".
    const char* chosen;  // and on the chosen one
  } table[] = {
      {KEY_DOWN, "entry 40", "entry 39"}, {KEY_PGDN, "entry 38", "entry 22"},
      {KEY_UP, "entry 38", "entry 23"},   {KEY_UP, "entry 38", "entry 24"},
      {KEY_END, "entry 17", "entry 1 "},  {KEY_DOWN, "entry 17", "entry 1 "},
      {KEY_PGUP, "entry 18", "entry 18"}, {KEY_HOME, "entry 40", "entry 40"},
      {KEY_UP, "entry 40", "entry 40"},
  };
  IdleSteps steps(lab_.screen());
  const Step* before = nullptr;
  for (const Step& s : table) {
    // Each step checks what the previous key did, then pushes its own. The pointer is captured by
    // value because the loop moves it on before any step runs.
    steps.then([&, before, key = s.key] {
      if (before) {
        EXPECT_THAT(row(kFirstListRow), HasSubstr(before->top)) << before->chosen;
        EXPECT_THAT(chosen_row(), HasSubstr(before->chosen)) << before->top;
      }
      lab_.screen().push_key(key);
    });
    before = &s;
  }
  // The last table row has no following step in the loop, so its result is checked here.
  steps.then([&, before] {
    EXPECT_THAT(chosen_row(), HasSubstr(before->chosen));
    lab_.screen().push_key(KEY_ESC);
  });
  view(steps);
}

TEST_F(ErrorLogViewerTest, F5ReadsTheLogAgain) {
  log_error("OLD", 0x80000001, "the first");
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    EXPECT_THAT(row(kFirstListRow), HasSubstr("the first"));
    log_error("NEW", 0x80000002, "written while the viewer was open");
    // With a single entry Down has nowhere to go; it only makes the viewer handle a key, to show
    // that this alone does not reread the log.
    lab_.screen().push_key(KEY_DOWN);
  });
  steps.then([&] {
    EXPECT_THAT(row(kFirstListRow), Not(HasSubstr("written while")));
    lab_.screen().push_key(KEY_F5);
  });
  steps.then([&] {
    EXPECT_THAT(row(kFirstListRow), HasSubstr("written while the viewer was open"));
    EXPECT_THAT(row(0), HasSubstr("2 entries"));
    lab_.screen().push_key(KEY_ESC);
  });
  view(steps);
}

TEST_F(ErrorLogViewerTest, ControlCharactersInATextStayOnTheirRow) {
  // The newline, the carriage return and the escape sequence must not reach the screen as
  // movements; both halves of the text are expected on one list row.
  log_error("ZELKO", 0x80007530, "line one\nline two\r\x1b[2J");
  lab_.screen().push_key(KEY_ESC);
  run_error_log_viewer("");
  EXPECT_THAT(row(kFirstListRow), HasSubstr("line one"));
  EXPECT_THAT(row(kFirstListRow), HasSubstr("line two"));
  EXPECT_EQ(RowOf(lab_.screen(), "line two"), kFirstListRow);
}

}  // namespace
