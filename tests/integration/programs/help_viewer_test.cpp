// The help viewer on the real toolkit with the headless screen: the installation's own help
// file by context number, the general topic for a context without one, a missing and a damaged
// file, scrolling; and the help file's rules on their own.
#include "host/programs/help_viewer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/error_codes.h"
#include "host/screen/canvas.h"
#include "platform/help.h"
#include "platform/keys.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/test_installation.h"

namespace zelko::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Opens the help viewer through the module's entry point, keeps a copy of the screen while it is
// open, and compares that copy after it has closed. The later tests leave the screen out and call
// the help file parser and the line wrapper directly, comparing whole messages and whole line
// lists, so a change of wording or of a break shows up here. The number is the height of the text
// area: it sets which screen rows are read back and explains the positions expected when
// scrolling.
constexpr int kTextRows = 19;

// Holds a temporary installation with its own help file, which a test may replace or remove before
// it calls show(). The text helpers read only the copy that show() kept, so they mean nothing
// before it has run.
class HelpViewer : public ::testing::Test {
 protected:
  // The path as the module builds it: the root, then the module's folders with backslashes.
  std::string module_help_path() const { return lab_.root().string() + "/LAB\\ABNORM\\HELP"; }
  fs::path help_file() const { return lab_.root() / "LAB" / "ABNORM" / "HELP"; }
  // Truncates the installed file, so the written text is the whole help file for the rest of the
  // test.
  void write_help(const std::string& text) { std::ofstream(help_file(), std::ios::trunc) << text; }

  // Opens the viewer, presses the keys, keeps the screen and leaves with ESC.
  int show(uint16_t context, std::vector<int> keys = {}) {
    IdleSteps idle(lab_.screen());
    // The keys are captured by value. Without keys this one step looks and leaves; with keys it
    // only queues them, and the second step looks once they have been used up.
    idle.then([this, keys] {
      for (int key : keys) lab_.screen().push_key(key);
      if (keys.empty()) look_and_leave();
    });
    if (!keys.empty()) idle.then([this] { look_and_leave(); });
    // The result is 0 when a topic was shown, the general one included, and 1 when the help file
    // was missing, damaged or unreadable.
    return helpsys_go(module_help_path().c_str(), context);
  }
  void look_and_leave() {
    // The copy must be taken before ESC, because closing the viewer brings back the screen below
    // it.
    shown_ = screen::screen_text();
    lab_.screen().push_key(KEY_ESC);
  }
  // The text rows of the kept viewer, each without the frame and trailing blanks.
  std::vector<std::string> text_rows() const {
    std::vector<std::string> rows;
    size_t start = 0;
    int row = 0;
    while (start < shown_.size()) {
      size_t end = shown_.find('\n', start);
      // The last row may end without a newline; its end is then the end of the text, and the step
      // past it ends the loop.
      if (end == std::string::npos) end = shown_.size();
      // Row 1 is the top border, so the text area covers rows 2 to 20.
      if (row >= 2 && row < 2 + kTextRows) {
        std::string line = shown_.substr(start, end - start);
        line = line.substr(line.find("\xE2\x95\x91") + 3);
        line = line.substr(1, line.find("\xE2\x95\x91") - 1);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
      }
      start = end + 1;
      ++row;
    }
    return rows;
  }
  // The rows as one text, the breaks between words undone.
  std::string joined() const {
    std::string text;
    // Rows are joined with one blank, so a sentence the viewer wrapped can be searched as written.
    // An empty row leaves two blanks in a row.
    for (const std::string& row : text_rows()) text += (text.empty() ? "" : " ") + row;
    return text;
  }
  // The length is in bytes, not columns: a frame character takes three, so the piece may run on
  // into the next row.
  std::string top_border() const { return shown_.substr(shown_.find('\n') + 1, 300); }

  TestInstallation lab_;
  std::string shown_;
};

TEST_F(HelpViewer, TheDestinationFieldShowsItsOwnTopic) {
  EXPECT_EQ(show(1106), 0);
  EXPECT_THAT(top_border(), HasSubstr(" Destination "));
  const std::vector<std::string> rows = text_rows();
  EXPECT_THAT(rows[0], StartsWith("Where the finished report goes"));
  EXPECT_THAT(shown_, HasSubstr("create new FAX site"));
  EXPECT_THAT(shown_, HasSubstr("ESC goes back"));
  EXPECT_THAT(shown_, Not(HasSubstr("No help of its own")));
}

TEST_F(HelpViewer, TheCodeFieldShowsItsOwnTopic) {
  EXPECT_EQ(show(1101), 0);
  EXPECT_THAT(top_border(), HasSubstr(" Doctor or location code "));
  EXPECT_THAT(text_rows()[0], StartsWith("The code of one doctor or one location"));
}

// Topic 1200 is not in the installed file, yet the result is still 0: falling back to the general
// topic counts as help shown.
TEST_F(HelpViewer, AContextWithoutATopicShowsTheGeneralOneBelowANote) {
  EXPECT_EQ(show(1200), 0);
  EXPECT_THAT(top_border(), HasSubstr(" Abnormal and Critical Results Report "));
  const std::vector<std::string> rows = text_rows();
  EXPECT_EQ(rows[0], "No help of its own here (topic 1200); the general help follows.");
  EXPECT_EQ(rows[1], "");
  EXPECT_THAT(rows[2], StartsWith("This report lists the patients"));
}

TEST_F(HelpViewer, TheScreenBelowComesBack) {
  screen::canvas::text(10, 10, "under the help", 0x1E);
  // Taken before the viewer opens, to be compared with the whole screen after it has closed.
  const std::string before = screen::screen_text();
  show(1103);
  EXPECT_THAT(shown_, Not(HasSubstr("under the help")));
  EXPECT_EQ(screen::screen_text(), before);
}

TEST_F(HelpViewer, AMissingFileSaysWhichAndWhatToDo) {
  fs::remove(help_file());
  EXPECT_EQ(show(1106), 1);
  EXPECT_THAT(top_border(), HasSubstr(" Help "));
  // The path is named with the host's separator.
  EXPECT_THAT(joined(), HasSubstr("There is no help to show: the help file " +
                                  help_file().string() + " does not exist."));
  EXPECT_THAT(joined(), HasSubstr("the system administrator can copy them from the "
                                  "installation template."));
  // A missing file is only told to the user; a damaged or unreadable one also goes to the error
  // log, as the next two tests show.
  EXPECT_TRUE(lab_.error_log().empty());
}

TEST_F(HelpViewer, ADamagedFileNamesTheLineAndIsLogged) {
  write_help(
      "[general]\ntitle = \"General\"\ntext = \"x\"\n\n[[topic]]\ncontext = 1101\n"
      "title = \"Code\"\ntext = \"y\"\ncolour = 3\n");
  EXPECT_EQ(show(1101), 1);
  EXPECT_THAT(joined(), HasSubstr("the help file is damaged."));
  EXPECT_THAT(joined(), HasSubstr(help_file().string() +
                                  ":9: topic 1: unknown key \"colour\" (known keys: context, "
                                  "title, text)"));
  const auto log = lab_.error_log();
  // Stops the test here if the entry is missing, as the lines below index into the log.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].source, "HELP");
  EXPECT_EQ(log[0].code, core::kHelpFault.code);
  EXPECT_THAT(log[0].text, HasSubstr("HELP:9: topic 1: unknown key \"colour\""));
}

TEST_F(HelpViewer, AFolderInPlaceOfTheFileCannotBeRead) {
  fs::remove(help_file());
  // A folder of that name exists, so this is reported as unreadable and not as missing.
  fs::create_directory(help_file());
  EXPECT_EQ(show(1101), 1);
  EXPECT_THAT(joined(), HasSubstr("the help file cannot be read (" + help_file().string() +
                                  ": not a regular file)."));
  ASSERT_EQ(lab_.error_log().size(), 1u);
}

// Replaces the help file with one topic, context 7, of 45 numbered lines. The newline after the
// last one adds no line to the count, since trailing empty lines are dropped. With 19 rows on
// screen the last page starts at 45 - 19 + 1 = 27.
class LongTopic : public HelpViewer {
 protected:
  void SetUp() override {
    std::string text;
    for (int i = 1; i <= 45; ++i) text += "Line " + std::to_string(i) + "\n";
    write_help(
        "[general]\ntitle = \"General\"\ntext = \"g\"\n[[topic]]\ncontext = 7\n"
        "title = \"Long\"\ntext = \"\"\"\n" +
        text + "\"\"\"\n");
  }
};

struct ScrollCase {
  const char* name;
  std::vector<int> keys;
  const char* first;  // the first row shown
  const char* where;  // the prompt's position
};

// The fixture already derives from the test base, so the parameter comes through the interface
// class; TestWithParam would bring in a second base.
class Scrolling : public LongTopic, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(Scrolling, MovesThroughTheLines) {
  const ScrollCase& c = GetParam();
  EXPECT_EQ(show(7, c.keys), 0);
  EXPECT_EQ(text_rows()[0], c.first);
  EXPECT_THAT(shown_, HasSubstr(c.where));
}

// The position is the first line shown and that line plus 18. PgDn moves by 19, from 1 to 20, and
// a second one would reach 39 but stops at 27. PgUp from 27 gives 8. After PgDn and Up the first
// line is 19, and PgUp from there stops at 1. The names become part of the test names, so they
// must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Keys, Scrolling,
    ::testing::Values(
        ScrollCase{"Start", {KEY_UP}, "Line 1", "lines 1-19 of 45"},
        ScrollCase{"Down", {KEY_DOWN, KEY_DOWN}, "Line 3", "lines 3-21 of 45"},
        ScrollCase{"PageDown", {KEY_PGDN}, "Line 20", "lines 20-38 of 45"},
        ScrollCase{"PageDownStopsAtTheLastPage",
                   {KEY_PGDN, KEY_PGDN, KEY_PGDN},
                   "Line 27",
                   "lines 27-45 of 45"},
        ScrollCase{"DownAtTheEnd", {KEY_END, KEY_DOWN}, "Line 27", "lines 27-45 of 45"},
        ScrollCase{"PageUp", {KEY_END, KEY_PGUP}, "Line 8", "lines 8-26 of 45"},
        ScrollCase{"PageUpToTheTop", {KEY_PGDN, KEY_UP, KEY_PGUP}, "Line 1", "lines 1-19 of 45"},
        ScrollCase{"Home", {KEY_END, KEY_HOME}, "Line 1", "lines 1-19 of 45"},
        ScrollCase{"OtherKeysDoNothing",
                   {KEY_DOWN, KEY_F2, KEY_ENTER, 'x'},
                   "Line 2",
                   "lines 2-20 of 45"}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return info.param.name; });

TEST_F(HelpViewer, AShortTopicShowsNoPosition) {
  show(1108);
  // The position belongs to texts longer than the window; a topic that fits has nothing to scroll.
  EXPECT_THAT(shown_, Not(HasSubstr("lines ")));
}

// The installation template's help file: every field of the report form has its topic.
TEST(HelpFileOfTheTemplate, HasATopicForEveryFieldOfTheReportForm) {
  // Reads the template in the source tree itself, so an edit of that file is tested directly.
  const fs::path path = fs::path(ZELKO_SOURCE_DIR) / "install/demo/LAB/ABNORM/HELP";
  const std::string text = TestInstallation::read_file(path);
  auto help = programs::parse_help_file(text, path.string());
  ASSERT_TRUE(help) << help.message();
  for (uint16_t context = 1101; context <= 1108; ++context) {
    const programs::HelpTopic* topic = help->find(context);
    ASSERT_NE(topic, nullptr) << context;
    EXPECT_FALSE(topic->text.empty()) << context;
  }
  // Marks the end of the range: a topic added for 1109 fails here until the loop above is extended
  // to cover it.
  EXPECT_EQ(help->find(1109), nullptr);
  // Written to fit: no line needs breaking in the viewer.
  for (const programs::HelpTopic* t : {&help->general}) {
    // A width of 1000 leaves the lines as they were written, so their own length can be held
    // against the viewer's width.
    for (const std::string& line : programs::wrap_help_text(t->text, 1000)) {
      EXPECT_LE(line.size(), programs::kHelpWidth) << line;
    }
  }
  for (const programs::HelpTopic& t : help->topics) {
    for (const std::string& line : programs::wrap_help_text(t.text, 1000)) {
      EXPECT_LE(line.size(), programs::kHelpWidth) << t.title << ": " << line;
    }
  }
}

struct FaultCase {
  const char* name;
  std::string text;
  const char* fault;
};

class HelpFileFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HelpFileFaults, NameTheLineAndTheFault) {
  const FaultCase& c = GetParam();
  auto help = programs::parse_help_file(c.text, "HELP");
  ASSERT_FALSE(help);
  // The whole message is compared, including the file name passed in and the line number, so
  // rewording a fault means changing its case too.
  EXPECT_EQ(help.message(), c.fault);
}

const std::string kGeneral = "[general]\ntitle = \"G\"\ntext = \"g\"\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, HelpFileFaults,
    ::testing::Values(
        FaultCase{
            "NotToml", "[general\n",
            "HELP:1: not valid TOML: Error while parsing table header: expected ']', saw '\\n'"},
        FaultCase{"NoGeneral", "[[topic]]\ncontext = 1\ntitle = \"t\"\ntext = \"x\"\n",
                  "HELP:1: no [general] topic is given; it is shown for every field without a "
                  "topic of its own"},
        FaultCase{"UnknownTopLevelKey", "version = 2\n" + kGeneral,
                  "HELP:1: unknown key \"version\" (known keys: general, topic)"},
        FaultCase{"GeneralWithoutText", "[general]\ntitle = \"G\"\n",
                  "HELP:1: [general]: the key \"text\" is missing"},
        FaultCase{"TopicWithoutContext", kGeneral + "[[topic]]\ntitle = \"t\"\ntext = \"x\"\n",
                  "HELP:4: topic 1: the key \"context\" is missing"},
        FaultCase{"ContextOutOfRange",
                  kGeneral + "[[topic]]\ncontext = 70000\ntitle = \"t\"\ntext = \"x\"\n",
                  "HELP:5: topic 1: \"context\" must be a number from 1 to 65535, or a list of "
                  "them"},
        FaultCase{"ContextNotANumber",
                  kGeneral + "[[topic]]\ncontext = \"1101\"\ntitle = \"t\"\ntext = \"x\"\n",
                  "HELP:5: topic 1: \"context\" must be a number from 1 to 65535, or a list of "
                  "them"},
        FaultCase{"EmptyContextList",
                  kGeneral + "[[topic]]\ncontext = []\ntitle = \"t\"\ntext = \"x\"\n",
                  "HELP:5: topic 1: \"context\" lists no number"},
        FaultCase{"ContextTwice",
                  kGeneral + "[[topic]]\ncontext = 5\ntitle = \"a\"\ntext = \"x\"\n"
                             "[[topic]]\ncontext = [6, 5]\ntitle = \"b\"\ntext = \"y\"\n",
                  "HELP:9: topic 2: context 5 already belongs to topic 1"},
        FaultCase{"TitleTooLong",
                  "[general]\ntitle = \"" + std::string(61, 'T') + "\"\ntext = \"g\"\n",
                  "HELP:2: [general]: \"title\" is longer than 60 characters"},
        FaultCase{"CharacterOutsideTheCodePage",
                  "[general]\ntitle = \"G\"\ntext = \"\xE2\x82\xAC\"\n",
                  "HELP:3: [general]: \"text\" holds the character U+20AC, which code page 437 "
                  "cannot show"},
        FaultCase{
            "ControlCharacterOnItsLine",
            "[general]\ntitle = \"G\"\ntext = \"\"\"\nfine\nalso fine\nbell \\u0007\n\"\"\"\n",
            "HELP:6: [general]: \"text\" holds a control character"},
        FaultCase{"TopicsNotAList", kGeneral + "[topic]\ncontext = 1\n",
                  "HELP:4: \"topic\" must be written as a list of tables, [[topic]]"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// The newline right after the opening quotes is dropped and CR LF becomes a plain newline. Tabs
// run to the next multiple of four columns: four blanks before "one", but only two after "ab".
TEST(HelpFile, ContextListsShareATopicAndTabsBecomeBlanks) {
  auto help =
      programs::parse_help_file(kGeneral +
                                    "[[topic]]\ncontext = [1104, 1105]\ntitle = \"Markers\"\n"
                                    "text = \"\"\"\r\n\tone\r\nab\ttwo\r\n\n\n\"\"\"\n",
                                "HELP");
  ASSERT_TRUE(help) << help.message();
  ASSERT_NE(help->find(1104), nullptr);
  // Both numbers lead to the same topic object, not to two equal copies.
  EXPECT_EQ(help->find(1104), help->find(1105));
  // Trailing empty lines are dropped.
  EXPECT_EQ(help->find(1105)->text, "    one\nab  two");
  // The lookup itself returns null for an unknown context; it does not fall back to the general
  // topic.
  EXPECT_EQ(help->find(1103), nullptr);
}

struct WrapCase {
  const char* name;
  const char* text;
  size_t width;
  std::vector<std::string> lines;
};

class Wrapping : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, BreaksBetweenWordsUnderTheLinesIndentation) {
  const WrapCase& c = GetParam();
  EXPECT_EQ(programs::wrap_help_text(c.text, c.width), c.lines);
}

// At width 10 "aaa bbb ccc" has 11 characters, so the line breaks after "bbb". For the item at
// width 8, "- aaa bbb" has 9, and the rest goes on two columns in, under the item's text. A word
// is cut only when it is longer than the line: 12 letters at width 5 give 5, 5 and 2, and "mn"
// still fits behind the 2. An indentation of 8 in a width of 12 is not carried on.
INSTANTIATE_TEST_SUITE_P(
    Lines, Wrapping,
    ::testing::Values(
        WrapCase{"FitsAsWritten", "one two\n\n  three", 10, {"one two", "", "  three"}},
        WrapCase{"TrailingBlanksDoNotCount", "exactly10!   ", 10, {"exactly10!"}},
        WrapCase{"BrokenAtTheLastBlank", "aaa bbb ccc ddd", 10, {"aaa bbb", "ccc ddd"}},
        WrapCase{"IndentationCarriesOn", "  aaa bbb ccc ddd", 10, {"  aaa bbb", "  ccc ddd"}},
        WrapCase{"UnderTheTextOfAnItem", "- aaa bbb ccc", 8, {"- aaa", "  bbb", "  ccc"}},
        WrapCase{"AWordLongerThanTheLineIsCut", "abcdefghijkl mn", 5, {"abcde", "fghij", "kl mn"}},
        WrapCase{"DeepIndentationStartsAtTheLeft",
                 "        aaa bbb ccc",
                 12,
                 {"        aaa", "bbb ccc"}},
        WrapCase{"BlanksBetweenPiecesAreDropped", "aaa     bbb", 5, {"aaa", "bbb"}}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zelko::testing
