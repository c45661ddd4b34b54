// The status line on the real toolkit with the headless screen: the technologist's code at the
// right end of the menu bar, the bar's hint keeping clear of it, the line lasting from one bar
// to the next until it is changed, and the requests it refuses.
#include "host/services/status_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/screen/canvas.h"
#include "host/screen/toolkit.h"
#include "platform/menubar.h"
#include "platform/screen.h"
#include "platform/status_line.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The bar takes a command callback, but these tests look at drawn rows and stored text, so a
// chosen command has nothing to do.
void IgnoreCommand(int) {}

// Builds a show request for item 2: action 1, then the length and the text. The first field holds
// a junk number here and 0 in other accepted requests, so the outcome must not depend on it. The
// length is taken as given and not measured, so with the default of 4 the code must point at four
// readable characters or more, and needs no terminator.
StatusLineRequest technologist_request(const char* code, uint32_t length = 4) {
  return StatusLineRequest{0xDEADBEEF, 2, 1, length, code};
}

class StatusLine : public ::testing::Test {
 protected:
  // A fatal assertion returns from the function it stands in, so this helper has to return void,
  // and a failure leaves the helper but not the test that called it.
  void open_report_bar() {
    const std::string path = (lab_.root() / "LAB" / "ABNORM" / "ZELKO").string();
    ASSERT_NE(menubar_open(path.c_str(), IgnoreCommand), 0) << screen::last_menubar_error();
  }
  void open_bar(const std::string& text) {
    const fs::path path = lab_.root() / "BAR";
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before menubar_open reads it.
    std::ofstream(path) << text;
    ASSERT_NE(menubar_open(path.string().c_str(), IgnoreCommand), 0)
        << screen::last_menubar_error();
  }
  std::string top_line() { return screen::screen_row(0); }

  TestInstallation lab_;
};

// One short title and a short hint, so that the hint and the technologist fit on the top row
// together.
const char* const kSmallBar =
    "hint = \"F1 Help\"\n[[menu]]\ntitle = \"~Report\"\n  [[menu.item]]\n  label = \"~Run\"\n"
    "  key = \"F2\"\n  command = 2\n";

TEST_F(StatusLine, ShowsTheTechnologistAtTheRightEndOfTheBar) {
  open_report_bar();
  const StatusLineRequest request = technologist_request("SUPV");
  EXPECT_EQ(statline_show(&request, 2000), 0);
  const std::string line = top_line();
  EXPECT_THAT(line, EndsWith("Tech: SUPV "));
  // The screen is 80 columns wide: the ten characters fill columns 69 to 78, and column 79 stays
  // blank as a margin.
  EXPECT_EQ(line.substr(69, 10), "Tech: SUPV");
  // Every title of the bar is still there; the hint found no room left of the line.
  EXPECT_THAT(line, StartsWith("  Report  Destination  Technologist  Go  Hot keys  Help  "));
  // The titles take columns 0 to 56 and the line starts at 69. That leaves 12 columns, too few for
  // the 17 characters of "F1 Help  F10 Menu".
  EXPECT_THAT(line, Not(HasSubstr("F10 Menu")));
}

TEST_F(StatusLine, TheHintMovesLeftOfTheLineWhenThereIsRoom) {
  open_bar(kSmallBar);
  EXPECT_THAT(top_line(), EndsWith("F1 Help "));
  const StatusLineRequest request = technologist_request("NGHT");
  statline_show(&request, 2000);
  EXPECT_THAT(top_line(), EndsWith("F1 Help  Tech: NGHT "));
}

TEST_F(StatusLine, WithoutALineTheHintKeepsItsPlace) {
  open_report_bar();
  EXPECT_THAT(top_line(), EndsWith("F1 Help  F10 Menu "));
}

TEST_F(StatusLine, StaysFromOneBarToTheNextUntilChanged) {
  open_report_bar();
  const StatusLineRequest first = technologist_request("SUPV");
  statline_show(&first, 2000);
  menubar_close();
  // No bar: the line waits for the next one, and the screen's top line is the host's own.
  EXPECT_THAT(top_line(), Not(HasSubstr("Tech:")));
  // No request is sent between the two openings, so the text has to be kept outside the bar for
  // the second one to show it.
  open_report_bar();
  EXPECT_THAT(top_line(), EndsWith("Tech: SUPV "));

  const StatusLineRequest second = technologist_request("TECH");
  statline_show(&second, 2000);
  EXPECT_THAT(top_line(), EndsWith("Tech: TECH "));
  EXPECT_EQ(services::status_line_text(), "Tech: TECH");
}

TEST_F(StatusLine, ABlankCodeOrAClearRequestEmptiesIt) {
  open_report_bar();
  const StatusLineRequest shown = technologist_request("SUPV");
  statline_show(&shown, 2000);
  // Four blanks with length 4 are accepted with 0, but the label goes too: the stored text is
  // empty, not a bare "Tech:".
  const StatusLineRequest blank = technologist_request("    ");
  EXPECT_EQ(statline_show(&blank, 2000), 0);
  EXPECT_EQ(services::status_line_text(), "");
  EXPECT_THAT(top_line(), EndsWith("F1 Help  F10 Menu "));

  statline_show(&shown, 2000);
  // Action 0 needs no text, so a null pointer and length 0 are accepted here. With action 1 either
  // of them is refused, as the RefusedRequests cases check.
  const StatusLineRequest clear{0, 2, 0, 0, nullptr};
  EXPECT_EQ(statline_show(&clear, 0), 0);
  EXPECT_EQ(services::status_line_text(), "");
}

TEST_F(StatusLine, TakesExactlyTheLengthItIsGiven) {
  open_report_bar();
  // The module's tech_code has no terminator: the characters after it are not shown.
  const char record[] = {'A', 'B', ' ', ' ', 'x', 'y', 'z'};
  // The default length of 4 covers "AB  ", and the two trailing blanks are dropped, which gives
  // "Tech: AB".
  const StatusLineRequest request = technologist_request(record);
  statline_show(&request, 2000);
  EXPECT_EQ(services::status_line_text(), "Tech: AB");
  EXPECT_THAT(top_line(), EndsWith("Tech: AB "));
}

TEST_F(StatusLine, AControlCharacterIsShownAsAQuestionMark) {
  open_report_bar();
  // The four characters are A, escape, [ and 2. The escape is replaced one for one, and the
  // printable rest of the sequence stays.
  const StatusLineRequest request = technologist_request("A\x1b[2");
  statline_show(&request, 2000);
  EXPECT_EQ(services::status_line_text(), "Tech: A?[2");
}

// The name becomes the end of the test's name, so it must be unique and hold no blanks. With
// null_request set, a null pointer is sent and the request field is ignored.
struct RefusedCase {
  const char* name;
  bool null_request;
  StatusLineRequest request;
};

class RefusedRequests : public StatusLine, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRequests, ChangeNothing) {
  open_report_bar();
  // A good line is set first, so that a refused request which still emptied or replaced the text
  // would be noticed.
  const StatusLineRequest shown = technologist_request("SUPV");
  statline_show(&shown, 2000);
  const RefusedCase& c = GetParam();
  EXPECT_NE(statline_show(c.null_request ? nullptr : &c.request, 2000), 0);
  EXPECT_EQ(services::status_line_text(), "Tech: SUPV");
}

// The valid form is item 2, action 1, length 4 and a text, and the cases after the first depart
// from it. The last one supplies nine real characters, so its length is refused for its size and
// not for running past the text.
INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequests,
    ::testing::Values(RefusedCase{"NoRequest", true, {}},
                      RefusedCase{"AnotherItem", false, {0, 9, 1, 4, "NGHT"}},
                      RefusedCase{"AnUnknownAction", false, {0, 2, 7, 4, "NGHT"}},
                      RefusedCase{"NoText", false, {0, 2, 1, 4, nullptr}},
                      RefusedCase{"LengthZero", false, {0, 2, 1, 0, "NGHT"}},
                      RefusedCase{"LongerThanACode", false, {0, 2, 1, 9, "NGHTNGHTN"}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// The length comes from strlen, so the text must be non-null and terminated. An empty text gives
// length 0, which goes with action 0 for clearing.
StatusLineRequest entry_request(const char* text, uint32_t action = 1) {
  return StatusLineRequest{0, STATUS_ITEM_ENTRY, action, static_cast<uint32_t>(std::strlen(text)),
                           text};
}

TEST_F(StatusLine, TheEntryItemTakesTheLastRowBesideTheTechnologist) {
  open_report_bar();
  const StatusLineRequest tech = technologist_request("SUPV");
  statline_show(&tech, 2000);
  // Filling the canvas with attribute 0x17 lets the test tell the entry line's 0x70 from what lies
  // under it, and recognise that background once the line is cleared.
  screen::canvas::clear(0x17);
  const StatusLineRequest entry = entry_request("To date 02/30/26 is not a date");
  EXPECT_EQ(statline_show(&entry, 0), 0);
  EXPECT_EQ(services::entry_status_text(), "To date 02/30/26 is not a date");
  // One blank, the 30 characters of the message and 49 blanks make up the 80 columns.
  EXPECT_EQ(screen::screen_row(24), " To date 02/30/26 is not a date" + std::string(49, ' '));
  EXPECT_EQ(screen::screen_cell(24, 0).attr, 0x70);  // the menu bar's colours
  EXPECT_EQ(screen::screen_cell(24, 79).attr, 0x70);
  EXPECT_THAT(top_line(), EndsWith("Tech: SUPV "));

  // Clearing it gives the row back to what lies under it; the technologist stays.
  const StatusLineRequest clear = entry_request("", 0);
  EXPECT_EQ(statline_show(&clear, 0), 0);
  EXPECT_EQ(services::entry_status_text(), "");
  EXPECT_EQ(screen::screen_cell(24, 0).attr, 0x17);
  EXPECT_EQ(services::status_line_text(), "Tech: SUPV");
}

TEST_F(StatusLine, TheEntryItemRefusesWhatItCannotShowAndMasksControls) {
  const StatusLineRequest shown = entry_request("From date 13/45/26 is not a date");
  statline_show(&shown, 0);
  // 78 is the 80 columns less one blank at each end.
  const std::string longest(78, 'x');
  const StatusLineRequest refused[] = {
      {0, STATUS_ITEM_ENTRY, 7, 4, "text"},
      {0, STATUS_ITEM_ENTRY, 1, 4, nullptr},
      {0, STATUS_ITEM_ENTRY, 1, 0, "text"},
      {0, STATUS_ITEM_ENTRY, 1, 79, (longest + "y").c_str()},
  };
  for (const StatusLineRequest& r : refused) {
    EXPECT_NE(statline_show(&r, 0), 0) << r.action << " " << r.length;
    EXPECT_EQ(services::entry_status_text(), "From date 13/45/26 is not a date");
  }
  const StatusLineRequest full = entry_request(longest.c_str());
  EXPECT_EQ(statline_show(&full, 0), 0);
  EXPECT_EQ(screen::screen_row(24), " " + longest + " ");
  // Escape and bell become one question mark each and the three trailing blanks are dropped, while
  // the blanks inside the text stay.
  const StatusLineRequest controls = entry_request("Code A\x1b[2J\x07 is   ");
  statline_show(&controls, 0);
  EXPECT_EQ(services::entry_status_text(), "Code A?[2J? is");
  screen::reset();
  EXPECT_EQ(services::entry_status_text(), "");
}

TEST_F(StatusLine, TheToolkitsResetEmptiesIt) {
  const StatusLineRequest request = technologist_request("SUPV");
  statline_show(&request, 2000);
  screen::reset();
  EXPECT_EQ(services::status_line_text(), "");
}

TEST_F(StatusLine, TheHostShowsTheTechnologistThroughTheSameLine) {
  open_bar(kSmallBar);
  // The host passes a bare code instead of a request structure, and the label and place come out
  // the same as through statline_show.
  services::show_technologist_status("NGHT");
  EXPECT_THAT(top_line(), EndsWith("Tech: NGHT "));
  services::clear_status_line();
  EXPECT_THAT(top_line(), EndsWith("F1 Help "));
}

TEST_F(StatusLine, FollowsTheSessionsSignOnAndSignOff) {
  // The technologist goes on file before the sign-on that names the code. No status request is
  // sent: signing on and off changes the line, and the open bar shows it without being opened
  // again.
  add_technologist("NGHT", "NIGHT", "pw");
  open_report_bar();
  lab_.sign_on("NGHT");
  EXPECT_THAT(top_line(), EndsWith("Tech: NGHT "));
  lab_.session().sign_off();
  EXPECT_EQ(services::status_line_text(), "");
  EXPECT_THAT(top_line(), EndsWith("F1 Help  F10 Menu "));
}

}  // namespace
}  // namespace zelko::testing
