// The report viewer on the headless screen: the title, pages and their breaks, where the top
// line is, paging, going to a page, searching with highlighted matches, wide lines, files that
// are missing or damaged, argument texts it cannot use, and a real report of the module.
#include "host/programs/report_viewer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/core/error_codes.h"
#include "platform/keys.h"
#include "platform/report_file.h"
#include "tests/integration/programs/program_fixture.h"
#include "tests/unit/spool/report_bytes.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelko::core::kViewerFault;
using zelko::programs::ProgramEnd;
using zelko::programs::run_report_viewer;
using zelko::testing::DisplayArguments;
using zelko::testing::IdleSteps;
using zelko::testing::ProgramTest;
using zelko::testing::ReportBytes;
using zelko::testing::RowOf;

// The tests pass this site number at the head of the argument text, as eight hex digits: 0x2A
// becomes "0000002A".
constexpr uint32_t kSite = 0x2A;
// The same words stand in the heading of each page that three_pages makes, so a check of the title
// has to look at row 0 and not at the whole screen.
constexpr const char* kTitle = "Critical Results Report";

// Three pages of 30, 40 and 5 body lines below a two-line heading; each page begins with the
// empty line that the heading block's first line end makes.
std::string three_pages() {
  ReportBytes bytes;
  const int body[] = {30, 40, 5};
  for (int p = 1; p <= 3; ++p) {
    bytes.heading({"Test Laboratory", "Critical Results Report for Page " + std::to_string(p)});
    for (int l = 1; l <= body[p - 1]; ++l) {
      bytes.line("Page " + std::to_string(p) + " body line " + std::to_string(l) +
                 (l % 10 == 3 ? "   Potassium 6.9 C" : ""));
    }
    bytes.page_end();
  }
  return bytes.str();
}

// Row 0 holds the title, rows 1 to 23 the report and row 24 the key line, so a screenful is 23
// lines. With the top at display line t, counted from 0, row r shows display line t + r - 1.
class ReportViewerTest : public ProgramTest {
 protected:
  std::string row(int r) { return lab_.screen().row(r); }
  std::string key_line() { return row(24); }

  // Runs the viewer on the arguments while the steps run between keys.
  ProgramEnd view(const std::string& arguments, IdleSteps& steps) {
    const ProgramEnd end = run_report_viewer(arguments);
    // The viewer also ends when input runs out, so a run that stopped early would otherwise pass
    // with its remaining expectations never looked at. Comparing the counts makes such a run fail.
    EXPECT_EQ(steps.ran(), steps.size()) << "a step waited for a screen that never came";
    return end;
  }
};

TEST_F(ReportViewerTest, TitleFirstPageAndWhereTheTopIs) {
  const std::string path = write_temp("R00001.LST", three_pages());
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    EXPECT_THAT(row(0), HasSubstr(kTitle));
    EXPECT_THAT(row(1), testing::StartsWith(std::string(80, ' ')));  // the heading's empty line
    EXPECT_THAT(row(2), HasSubstr("Test Laboratory"));
    EXPECT_THAT(row(3), HasSubstr("Critical Results Report for Page 1"));
    EXPECT_THAT(row(4), HasSubstr("Page 1 body line 1"));
    EXPECT_THAT(key_line(), HasSubstr("Page 1 of 3  Line 1 of 33"));
    EXPECT_THAT(key_line(), HasSubstr("Esc back"));
    // Each step has to type something to carry the viewer on to the next one; the last step types
    // the key that leaves.
    lab_.screen().push_key(KEY_ESC);
  });
  EXPECT_EQ(view(DisplayArguments(kSite, path, kTitle), steps), ProgramEnd::kDone);
}

TEST_F(ReportViewerTest, PageBreaksShowAsDimRules) {
  const std::string path = write_temp("R00002.LST", three_pages());
  IdleSteps steps(lab_.screen());
  steps.keys({KEY_PGDN}).then([&] {
    // Page 1 has 33 lines: after a screenful of 23, its last 10 and then the rule.
    EXPECT_THAT(row(1), HasSubstr("Page 1 body line 21"));
    EXPECT_THAT(row(10), HasSubstr("Page 1 body line 30"));
    EXPECT_THAT(row(11), HasSubstr("page 2 of 3"));
    EXPECT_THAT(row(11), HasSubstr("\xE2\x94\x80\xE2\x94\x80"));  // box-drawing rule
    // The low four bits of a cell's attribute are the foreground colour, and 8 is dark grey. The
    // row below the rule must differ, which shows that the dim colour ends with the rule.
    EXPECT_EQ(lab_.screen().cell(11, 0).attr & 0x0F, 0x08);
    EXPECT_NE(lab_.screen().cell(12, 0).attr & 0x0F, 0x08);
    EXPECT_THAT(row(14), HasSubstr("Critical Results Report for Page 2"));
    EXPECT_THAT(key_line(), HasSubstr("Page 1 of 3  Line 24 of 33"));
    lab_.screen().push_key(KEY_ESC);
  });
  view(DisplayArguments(kSite, path, kTitle), steps);
}

TEST_F(ReportViewerTest, KeysMoveTheWindow) {
  const std::string path = write_temp("R00003.LST", three_pages());
  // Lines: page 1 0-32, rule 33, page 2 34-76, rule 77, page 3 78-85: the top goes up to 63.
  struct Step {
    std::vector<int> keys;
    // An empty text matches whatever the row holds. The two rows that end at the top of the report
    // use it because the top line there is the heading's empty line.
    const char* top_row_holds;
    const char* key_line_holds;
  } table[] = {
      {{KEY_DOWN}, "Test Laboratory", "Page 1 of 3  Line 2 of 33"},
      {{KEY_DOWN, KEY_DOWN, KEY_UP}, "Critical Results Report for Page 1", "Line 3 of 33"},
      {{KEY_PGDN, KEY_PGDN}, "Page 2 body line 12", "Page 2 of 3  Line 15 of 43"},
      {{KEY_SPACE}, "Page 2 body line 27", "Page 2 of 3  Line 30 of 43"},
      {{KEY_PGUP}, "Page 2 body line 4", "Page 2 of 3  Line 7 of 43"},
      {{KEY_END}, "Page 2 body line 27", "Page 2 of 3  Line 30 of 43"},
      {{KEY_DOWN, KEY_PGDN}, "Page 2 body line 27", "Page 2 of 3  Line 30 of 43"},
      {{KEY_HOME}, "", "Page 1 of 3  Line 1 of 33"},
      {{KEY_UP, KEY_PGUP}, "", "Page 1 of 3  Line 1 of 33"},
  };
  // Each step checks what the keys before it did, then types the next ones.
  IdleSteps steps(lab_.screen());
  // Points at the table row whose keys were typed last. It stays usable when the steps run because
  // the table outlives them.
  const Step* before = nullptr;
  for (const Step& s : table) {
    // The steps run only later, inside view, when the loop is over. The pointer and the keys are
    // therefore captured by value; by reference, each step would see the pointer as the loop left
    // it and check the last row.
    steps.then([&, before, keys = s.keys] {
      if (before) {
        EXPECT_THAT(row(1), HasSubstr(before->top_row_holds)) << before->key_line_holds;
        EXPECT_THAT(key_line(), HasSubstr(before->key_line_holds));
      }
      for (int key : keys) lab_.screen().push_key(key);
    });
    before = &s;
  }
  // The loop checks each row one step late, so the last row of the table needs this extra step,
  // which also leaves the viewer.
  steps.then([&, before] {
    EXPECT_THAT(key_line(), HasSubstr(before->key_line_holds));
    lab_.screen().push_key(KEY_ESC);
  });
  view(DisplayArguments(kSite, path, kTitle), steps);
}

// One prompt after another in a single run: a good page, a page that does not exist, a cancelled
// answer and a corrected one. Both g and G open the prompt.
TEST_F(ReportViewerTest, GoToPage) {
  const std::string path = write_temp("R00004.LST", three_pages());
  IdleSteps steps(lab_.screen());
  steps.then([&] { lab_.screen().type_text("g"); })
      .then([&] {
        EXPECT_THAT(key_line(), HasSubstr("Go to page (1 to 3): "));
        lab_.screen().type_text("2x");  // a letter is not taken
      })
      .then([&] {
        EXPECT_THAT(key_line(), HasSubstr("Go to page (1 to 3): 2"));
        EXPECT_THAT(key_line(), testing::Not(HasSubstr("2x")));
        lab_.screen().push_key(KEY_ENTER);
      })
      .then([&] {
        EXPECT_THAT(row(1), HasSubstr("page 2 of 3"));
        EXPECT_THAT(key_line(), HasSubstr("Page 2 of 3  Line 1 of 43"));
        lab_.screen().type_text("G9");
        lab_.screen().push_key(KEY_ENTER);
      })
      .then([&] {
        // A page number out of range is answered on the key line, and the top stays where it was.
        EXPECT_THAT(key_line(), HasSubstr("There is no page 9: the report has 3 pages."));
        EXPECT_THAT(row(1), HasSubstr("page 2 of 3"));
        lab_.screen().type_text("G1");
        lab_.screen().push_key(KEY_ESC);  // ESC at the prompt goes nowhere
      })
      .then([&] {
        EXPECT_THAT(key_line(), HasSubstr("Page 2 of 3"));
        // Backspace takes the 3 away before Enter, so the answer is 1. Page 1 has no rule above
        // it, and its own first line comes to the top.
        lab_.screen().type_text("G3");
        lab_.screen().push_keys({KEY_BACKSPACE});
        lab_.screen().type_text("1");
        lab_.screen().push_key(KEY_ENTER);
      })
      .then([&] {
        EXPECT_THAT(key_line(), HasSubstr("Page 1 of 3  Line 1 of 33"));
        lab_.screen().push_key(KEY_ESC);
      });
  view(DisplayArguments(kSite, path, kTitle), steps);
}

// Attribute 0x4E marks the current match and 0x30 the others on the screen. The text is typed in
// capitals and found as "Potassium", so the search must ignore case.
TEST_F(ReportViewerTest, FindHighlightsTheMatchAndGoesOn) {
  const std::string path = write_temp("R00005.LST", three_pages());
  auto attr_at = [&](int r, int c) { return lab_.screen().cell(r, c).attr; };
  IdleSteps steps(lab_.screen());
  steps.then([&] { lab_.screen().type_text("/"); })
      .then([&] {
        EXPECT_THAT(key_line(), HasSubstr("Find: "));
        lab_.screen().type_text("POTASSIUM");
        lab_.screen().push_key(KEY_ENTER);
      })
      .then([&] {
        // "Page 1 body line 3   Potassium 6.9 C" on row 6; line 13 on row 16, line 23 off screen.
        const int r = RowOf(lab_.screen(), "Page 1 body line 3 ");
        ASSERT_EQ(r, 6);
        const int c = static_cast<int>(row(r).find("Potassium"));
        EXPECT_EQ(attr_at(r, c), 0x4E);
        // "Potassium" has nine letters, so columns c to c + 8 are lit, and the cells just before
        // and after must not be.
        EXPECT_EQ(attr_at(r, c + 8), 0x4E);
        EXPECT_NE(attr_at(r, c + 9), 0x4E);
        EXPECT_NE(attr_at(r, c - 1), 0x4E);
        const int other = RowOf(lab_.screen(), "Page 1 body line 13");
        // The line number 13 has one digit more than 3, which moves the match one column to the
        // right.
        EXPECT_EQ(attr_at(other, c + 1), 0x30);  // another match, not the current one
        lab_.screen().type_text("n");
      })
      .then([&] {
        const int r = RowOf(lab_.screen(), "Page 1 body line 13");
        ASSERT_GE(r, 1);
        EXPECT_EQ(attr_at(r, static_cast<int>(row(r).find("Potassium"))), 0x4E);
        lab_.screen().push_keys({KEY_F3, KEY_F3});
      })
      .then([&] {
        // Past page 1's three: page 2's first, found at line 3 and brought into view.
        const int r = RowOf(lab_.screen(), "Page 2 body line 3 ");
        ASSERT_GE(r, 1);
        EXPECT_EQ(attr_at(r, static_cast<int>(row(r).find("Potassium"))), 0x4E);
        // A capital N searches backwards, from page 2 over the break to the last match of page 1.
        lab_.screen().type_text("N");
      })
      .then([&] {
        const int r = RowOf(lab_.screen(), "Page 1 body line 23");
        ASSERT_GE(r, 1);
        EXPECT_EQ(attr_at(r, static_cast<int>(row(r).find("Potassium"))), 0x4E);
        lab_.screen().type_text("/absent");
        lab_.screen().push_key(KEY_ENTER);
      })
      .then([&] {
        EXPECT_THAT(key_line(), HasSubstr("\"absent\" is not in the report."));
        // The message stays only until the next key, after which the key line shows the position
        // again. The failed search must have left the top on page 1.
        lab_.screen().push_key(KEY_DOWN);
      })
      .then([&] {
        EXPECT_THAT(key_line(), testing::Not(HasSubstr("absent")));
        EXPECT_THAT(key_line(), HasSubstr("Page 1 of 3"));
        lab_.screen().push_key(KEY_ESC);
      });
  view(DisplayArguments(kSite, path, kTitle), steps);
}

TEST_F(ReportViewerTest, FindWrapsAroundAndAnEmptyAnswerFindsTheLastTextAgain) {
  ReportBytes bytes;
  // All five lines fit on one screen, so the highlight alone tells which match is the current one.
  bytes.heading({"Heading"}).line("alpha").line("beta").line("alpha again").page_end();
  const std::string path = write_temp("R00006.LST", bytes.str());
  IdleSteps steps(lab_.screen());
  steps.then([&] { lab_.screen().type_text("n"); })
      .then([&] {
        EXPECT_THAT(key_line(), HasSubstr("Nothing to find yet"));
        lab_.screen().type_text("/alpha");
        lab_.screen().push_key(KEY_ENTER);
        // The first search stops at "alpha". An empty answer then repeats that text from there and
        // goes on to "alpha again", instead of finding the same line once more.
        lab_.screen().type_text("/");
        lab_.screen().push_key(KEY_ENTER);
      })
      .then([&] {
        EXPECT_EQ(lab_.screen().cell(RowOf(lab_.screen(), "alpha again"), 0).attr, 0x4E);
        lab_.screen().type_text("n");
      })
      .then([&] {
        EXPECT_THAT(key_line(), HasSubstr("\"alpha\": went on from the top."));
        lab_.screen().push_key(KEY_ESC);
      });
  view(DisplayArguments(kSite, path, kTitle), steps);
}

TEST_F(ReportViewerTest, WideLinesScrollSideways) {
  ReportBytes bytes;
  // The widest line has 90 + 9 = 99 characters. On 80 columns the view can shift by at most 19,
  // which the key line shows as column 20.
  bytes.heading({"Heading"}).line(std::string(90, '-') + "RIGHT END").page_end();
  const std::string path = write_temp("R00007.LST", bytes.str());
  IdleSteps steps(lab_.screen());
  steps
      .then([&] {
        EXPECT_THAT(key_line(), HasSubstr("\xE2\x86\x90\xE2\x86\x92"));
        EXPECT_THAT(row(3), testing::Not(HasSubstr("RIGHT")));
        lab_.screen().push_key(KEY_RIGHT);
      })
      .then([&] {
        // One step to the right is ten columns. Columns 11 to 90 are now visible, still all
        // dashes, since "RIGHT" starts in column 91.
        EXPECT_THAT(key_line(), HasSubstr("Col 11"));
        EXPECT_THAT(row(3), testing::Not(HasSubstr("RIGHT")));
        lab_.screen().push_key(KEY_RIGHT);  // no further than the widest line's end
      })
      .then([&] {
        EXPECT_THAT(key_line(), HasSubstr("Col 20"));
        EXPECT_THAT(row(3), testing::EndsWith("RIGHT END"));
        lab_.screen().push_key(KEY_LEFT);
      })
      .then([&] {
        // The step left is taken from the held position: column 20 less 10 is 10, not 11.
        EXPECT_THAT(key_line(), HasSubstr("Col 10"));
        lab_.screen().push_key(KEY_HOME);
      })
      .then([&] {
        // At the left edge the key line names no column, and Home goes back there.
        EXPECT_THAT(key_line(), testing::Not(HasSubstr("Col ")));
        lab_.screen().push_key(KEY_ESC);
      });
  view(DisplayArguments(kSite, path, kTitle), steps);
}

TEST_F(ReportViewerTest, WithoutATitleTheFileNameHeadsTheScreen) {
  const std::string path = write_temp("R00008.LST", three_pages());
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    EXPECT_THAT(row(0), HasSubstr("R00008.LST"));
    lab_.screen().push_key(KEY_ESC);
  });
  char prefix[16];
  // The argument text is put together by hand because it must end after the path, with no title.
  // The prefix takes 11 characters and its end mark, which fits the 16 bytes.
  std::snprintf(prefix, sizeof prefix, "%.8X 4 ", kSite);
  view(std::string(prefix) + path, steps);
}

TEST_F(ReportViewerTest, QLeavesTooAndTheEndOfInputEndsIt) {
  const std::string path = write_temp("R00009.LST", three_pages());
  // The key waits in the queue before the viewer starts, so no steps are needed. The check below
  // that nothing is pending shows that the viewer did read it.
  lab_.screen().type_text("q");
  EXPECT_EQ(run_report_viewer(DisplayArguments(kSite, path, kTitle)), ProgramEnd::kDone);
  EXPECT_EQ(lab_.screen().keys_pending(), 0u);
  // Nothing typed at all: the viewer ends once input has.
  EXPECT_EQ(run_report_viewer(DisplayArguments(kSite, path, kTitle)), ProgramEnd::kDone);
}

TEST_F(ReportViewerTest, FilesItCannotShowAreNamedWithTheFault) {
  const std::string good = three_pages();
  struct Case {
    const char* name;
    std::string bytes;  // none: no file at all
    // Tells a missing file from an empty one, as the bytes are empty in both cases.
    bool make;
    std::string says;
  } cases[] = {
      {"MISSING.LST", "", false, "the report file does not exist"},
      {"EMPTY.LST", "", true, "the report file is empty"},
      {"LF.LST", good.substr(0, 40) + "\n" + good.substr(40), true,
       "byte 10 at offset 40 (page 1, line 3) is no character of a report"},
      {"CUT.LST", good.substr(0, good.size() - 30), true, "the report file is incomplete"},
      {"START.LST", "Hello\x81\x82", true, "not a report file: its first byte is 72"},
      {"HEAD.LST", std::string("\x84\x85\x04", 3), true, "ends inside the page heading control"},
  };
  for (const Case& c : cases) {
    const std::string path =
        c.make ? write_temp(c.name, c.bytes) : (lab_.installation().temp_dir() / c.name).string();
    IdleSteps steps(lab_.screen());
    steps.then([&] {
      EXPECT_TRUE(shows("The report cannot be shown.")) << c.name;
      EXPECT_TRUE(shows(c.name)) << c.name << "\n" << screen_text();
      EXPECT_TRUE(shows("Esc goes back.")) << c.name;
      lab_.screen().push_key(KEY_PGDN);  // keys that move do nothing here
      lab_.screen().push_key(KEY_ESC);
    });
    // A fault does not change how the program ends. The user sees it on the screen, the log gets
    // the details, and the caller still receives kDone.
    EXPECT_EQ(view(DisplayArguments(kSite, path, kTitle), steps), ProgramEnd::kDone) << c.name;
    const auto log = lab_.error_log();
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(log.back().source, "TEXTDISP");
    EXPECT_EQ(log.back().code, kViewerFault.code);
    // The log grows from case to case. Looking for this case's path in the newest entry keeps an
    // entry left by an earlier case from passing.
    EXPECT_THAT(log.back().text, HasSubstr(path + ": ")) << c.name;
    EXPECT_THAT(log.back().text, HasSubstr(c.says)) << c.name;
  }
}

// A report whose last line is the incomplete line says on the top line that it stopped before
// its end; the same line anywhere else, or a whole report, makes no such claim.
TEST_F(ReportViewerTest, AReportStoppedBeforeItsEndSaysSoOnTheTopLine) {
  const std::string pages = three_pages();
  // Leaving page 3 open lets the cases below add lines to it before they end the page themselves.
  const std::string body = pages.substr(0, pages.size() - 1);  // without the last page end
  struct Case {
    const char* name;
    std::string bytes;
    bool incomplete;
  } cases[] = {
      {"STOPPED.LST",
       zelko::testing::ReportBytes()
           .raw(body.substr(1))
           .line("")
           .line(REPORT_INCOMPLETE_LINE)
           .page_end()
           .str(),
       true},
      {"WHOLE.LST", pages, false},
      {"MENTION.LST",
       zelko::testing::ReportBytes()
           .raw(body.substr(1))
           .line(REPORT_INCOMPLETE_LINE)
           .line("more")
           .page_end()
           .str(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_temp(c.name, c.bytes);
    IdleSteps steps(lab_.screen());
    steps.then([&] {
      EXPECT_THAT(row(0), HasSubstr(kTitle));
      if (c.incomplete) {
        // The notice stands at the right end of the title row with one blank after it, and it is
        // there before the user has moved to the last line.
        EXPECT_THAT(row(0), testing::EndsWith("INCOMPLETE: stopped before its end "));
      } else {
        EXPECT_THAT(row(0), Not(HasSubstr("INCOMPLETE")));
      }
      // The report is longer than a screenful, so End brings its last line to row 23, where the
      // next step looks for it.
      lab_.screen().push_key(KEY_END);
    });
    steps.then([&] {
      if (c.incomplete) {
        // 58 is the length of the incomplete line. If its wording changes, this number has to
        // change with it.
        EXPECT_EQ(row(23).substr(0, 58), REPORT_INCOMPLETE_LINE);
      }
      EXPECT_EQ(row(0).find("INCOMPLETE") != std::string::npos, c.incomplete) << "it stays";
      lab_.screen().push_key(KEY_ESC);
    });
    EXPECT_EQ(view(DisplayArguments(kSite, path, kTitle), steps), ProgramEnd::kDone);
  }
  // A report that stopped early is still a report the viewer can show, so the notice comes without
  // an entry in the error log.
  EXPECT_TRUE(lab_.error_log().empty());
}

TEST_F(ReportViewerTest, ADirectoryIsNoReport) {
  const std::string path = (lab_.installation().temp_dir() / "DIR.LST").string();
  std::filesystem::create_directory(path);
  // The fault screen waits for a key, and this one is queued beforehand to leave it.
  lab_.screen().push_key(KEY_ESC);
  run_report_viewer(DisplayArguments(kSite, path, kTitle));
  ASSERT_FALSE(lab_.error_log().empty());
  EXPECT_THAT(lab_.error_log().back().text, HasSubstr("this is not a report file"));
}

// The viewer reads a report as the spool runner does: only from TEMP, never through a link, and
// a FIFO in a report's place is refused rather than waited on.
TEST_F(ReportViewerTest, OnlyAPlainFileInTempIsShown) {
  const std::filesystem::path temp = lab_.installation().temp_dir();
  const std::string good = write_temp("GOOD.LST", three_pages());
  const std::filesystem::path outside = lab_.root() / "OUTSIDE.LST";
  // The copy has the same bytes as the good report, so only the place of the file can be the
  // reason for refusing it.
  std::filesystem::copy_file(good, outside);
  std::filesystem::create_symlink(good, temp / "LINK.LST");
  // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing does
  // here, so a viewer that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo((temp / "FIFO.LST").c_str(), 0600), 0);
  struct Case {
    // The last path begins with the text of TEMP but climbs out of it again, so comparing the
    // start of the path would not be enough to refuse it.
    std::string path;
    const char* says;
  } cases[] = {
      {outside.string(), "the report file lies outside the installation's"},
      {(temp / "LINK.LST").string(), "the report file is a symbolic link"},
      {(temp / "FIFO.LST").string(), "this is not a report file"},
      {(temp / "SUB" / ".." / ".." / "OUTSIDE.LST").string(),
       "the report file lies outside the installation's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    lab_.screen().push_key(KEY_ESC);
    EXPECT_EQ(run_report_viewer(DisplayArguments(kSite, c.path, kTitle)), ProgramEnd::kDone);
    EXPECT_TRUE(shows("The report cannot be shown."));
    ASSERT_FALSE(lab_.error_log().empty());
    // The log names the path as it was passed in, with its ".." parts still there.
    EXPECT_THAT(lab_.error_log().back().text, HasSubstr(c.path + ": " + c.says));
  }
}

TEST_F(ReportViewerTest, ArgumentTextsItCannotUse) {
  struct Case {
    // The long case has a path of 116 characters. With the eight digits of the site number alone
    // that makes 124, past the 120 at which a display entry is cut.
    std::string text;
    const char* says;
  } cases[] = {
      {"garbage", "too short"},
      {"0000002A 1 5 6 7 ABCDEFGH", "of kind 1, which the viewer does not show"},
      {DisplayArguments(kSite, "/" + std::string(115, 'p'), kTitle),
       "(the display entry was cut at 120 characters)"},
  };
  for (const Case& c : cases) {
    lab_.screen().push_key(KEY_ESC);
    EXPECT_EQ(run_report_viewer(c.text), ProgramEnd::kDone);
    EXPECT_TRUE(shows("The report cannot be shown.")) << c.text;
    ASSERT_FALSE(lab_.error_log().empty());
    EXPECT_THAT(lab_.error_log().back().text, HasSubstr(c.says)) << c.text;
  }
}

TEST_F(ReportViewerTest, AReportWithoutLines) {
  const std::string path = write_temp("R00010.LST", "\x84\x82");
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    // A report with no lines is not a fault: it gets a message of its own, unlike the file of no
    // bytes among the faulty ones above.
    EXPECT_TRUE(shows("The report holds no lines."));
    lab_.screen().type_text("G");
    lab_.screen().push_key(KEY_ESC);
  });
  view(DisplayArguments(kSite, path, kTitle), steps);
}

class DemoReportViewerTest : public ProgramTest {
 protected:
  DemoReportViewerTest() : ProgramTest(demo_options()) {}
  // Static because it runs while the base class is still waiting for its argument, when there is
  // no finished object to call a member on.
  static zelko::testing::TestInstallationOptions demo_options() {
    zelko::testing::TestInstallationOptions options;
    options.demo = true;
    return options;
  }
};

// The module's own critical report to the display site, shown as the station shows it.
TEST_F(DemoReportViewerTest, TheModulesCriticalReport) {
  lab_.sign_on("SUPV");
  lab_.set_info("abnormal:parms", "1");
  lab_.screen().push_keys({KEY_F2});
  lab_.run_module();
  // The viewer is not called with a text made up by the test. The arguments are those the module
  // itself left for the next program, so the two sides must agree on their layout.
  std::optional<FileListEntry> shown = zelko::services::take_next_program();
  ASSERT_TRUE(shown.has_value());
  const zelko::services::ProgramName program = zelko::services::program_of(*shown);
  // The arguments mean something only to the program they were written for, so the test stops here
  // if the module asked for another one.
  ASSERT_EQ(program.program, "TEXTDISP");

  // Set up only after the module has run, so that the steps meet the viewer's screens and not the
  // module's.
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    EXPECT_THAT(lab_.screen().row(0), HasSubstr("Critical Results Report"));
    EXPECT_TRUE(shows("Critical Results Report for "));
    EXPECT_TRUE(shows("Date : 03/16/26"));
    EXPECT_TRUE(shows("Patient Name"));
    EXPECT_THAT(lab_.screen().row(24), HasSubstr("Page 1 of "));
    lab_.screen().type_text("/troponin");
    lab_.screen().push_key(KEY_ENTER);
  });
  steps.then([&] {
    const int r = RowOf(lab_.screen(), "Troponin I");
    // Row 0 is the title, so a match has to be on row 1 or below. Stopping here also keeps the
    // next check from reading a row that was not found.
    ASSERT_GE(r, 1) << screen_text();
    EXPECT_EQ(lab_.screen().cell(r, static_cast<int>(lab_.screen().row(r).find("Troponin"))).attr,
              0x4E);
    lab_.screen().push_key(KEY_ESC);
  });
  EXPECT_EQ(run_report_viewer(program.arguments), ProgramEnd::kDone);
  EXPECT_EQ(steps.ran(), steps.size());
  EXPECT_TRUE(lab_.error_log().empty());
}

}  // namespace
