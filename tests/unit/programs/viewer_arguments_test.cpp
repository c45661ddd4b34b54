#include "host/programs/viewer_arguments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

using zelko::programs::kArgumentsMax;
using zelko::programs::parse_viewer_arguments;

// The argument text of a kind-4 display entry as the report module makes it: the prefix, the
// path and the quoted title, cut at 120 characters with a closing quote last.
std::string display_text(unsigned long site, const std::string& path, const std::string& title) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%.8lX %d ", site, 4);
  std::string text = std::string(prefix) + path + " \"" + title + "\"";
  if (text.size() > kArgumentsMax) {
    text.resize(kArgumentsMax);
    text.back() = '"';
  }
  return text;
}

TEST(ViewerArguments, ReadsSiteKindPathAndTitle) {
  struct Case {
    std::string text;
    uint32_t site;
    std::string path, title;
  } cases[] = {
      {display_text(0x2A, "/lab/DATA/TEMP/Z00001.LST", "Critical Results Report"), 0x2A,
       "/lab/DATA/TEMP/Z00001.LST", "Critical Results Report"},
      {display_text(0xFFFFFFFF, "/my lab/DATA/TEMP/A B.LST", "Abnormal Results Report"), 0xFFFFFFFF,
       "/my lab/DATA/TEMP/A B.LST", "Abnormal Results Report"},
      {"0000000a 4 /x.LST \"\"", 10, "/x.LST", ""},
      {"00000001 4 /x.LST \"Title with \"quotes\"\"", 1, "/x.LST", "Title with \"quotes\""},
      {"00000001 4 /no/title.LST", 1, "/no/title.LST", ""},
  };
  for (const Case& c : cases) {
    auto args = parse_viewer_arguments(c.text);
    ASSERT_TRUE(args) << c.text << ": " << args.message();
    EXPECT_EQ(args->site, c.site) << c.text;
    EXPECT_EQ(args->kind, 4) << c.text;
    EXPECT_EQ(args->path, c.path) << c.text;
    EXPECT_EQ(args->title, c.title) << c.text;
    EXPECT_FALSE(args->cut) << c.text;
  }
}

// A long path pushes the end of the text past 120 characters: wherever the cut falls, the
// path is read as far as it was kept and the title as far as it survived.
TEST(ViewerArguments, ACutTextIsReadSensibly) {
  const std::string title = "Critical Results Report";
  const std::string prefix = "0000002A 4 ";
  for (size_t path_length = 60; path_length <= 115; ++path_length) {
    const std::string path = "/" + std::string(path_length - 1, 'p');
    const std::string text = display_text(0x2A, path, title);
    auto args = parse_viewer_arguments(text);
    ASSERT_TRUE(args) << text << ": " << args.message();
    const size_t room = kArgumentsMax - prefix.size();
    if (path.size() + 3 <= room) {
      // The cut fell in the title, or there was none: the path is whole.
      EXPECT_EQ(args->path, path) << text;
      EXPECT_EQ(args->title, title.substr(0, room - path.size() - 3)) << text;
    } else if (path.size() + 1 <= room) {
      // The opening quote, or the blank before it, became the closing quote.
      EXPECT_EQ(args->path, path) << text;
      EXPECT_EQ(args->title, "") << text;
    } else {
      // The cut fell in the path: what was kept of it.
      EXPECT_EQ(args->path, path.substr(0, room - 1)) << text;
      EXPECT_EQ(args->title, "") << text;
    }
    EXPECT_EQ(args->cut, text.size() == kArgumentsMax) << text;
  }
}

TEST(ViewerArguments, AnExistingFileDecidesWhereATitleWithQuotesBegins) {
  const std::string text = "00000001 4 /a \"b.LST \"Report\"";
  auto first = parse_viewer_arguments(text);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, "/a");
  EXPECT_EQ(first->title, "b.LST \"Report");

  const std::set<std::string> files = {"/a \"b.LST"};
  auto existing =
      parse_viewer_arguments(text, [&](const std::string& p) { return files.count(p); });
  ASSERT_TRUE(existing);
  EXPECT_EQ(existing->path, "/a \"b.LST");
  EXPECT_EQ(existing->title, "Report");
}

TEST(ViewerArguments, OtherKindsCarryNoPath) {
  for (const char* text : {"00000001 1 5 6 7 ABCDEFGH", "00000001 3 ", "00000001 13"}) {
    auto args = parse_viewer_arguments(text);
    ASSERT_TRUE(args) << text << ": " << args.message();
    EXPECT_NE(args->kind, 4);
    EXPECT_EQ(args->path, "");
  }
}

TEST(ViewerArguments, FaultsSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "too short"},
      {"0000002A", "too short"},
      {"0000002G 4 /x \"t\"", "8 hexadecimal digits"},
      {"2A 4 /x.LST \"t\"", "8 hexadecimal digits"},
      {"0000002A-4 /x \"t\"", "not a blank"},
      {"0000002A four /x \"t\"", "kind is not a number"},
      {"0000002A 4x /x \"t\"", "kind is not a number"},
      {"0000002A 4 ", "names no report file"},
      {"0000002A 4", "names no report file"},
      {"0000002A 4 \"", "names no report file"},
      {"0000002A 4  \"Title\"", "names no report file"},
  };
  for (const Case& c : cases) {
    auto args = parse_viewer_arguments(c.text);
    ASSERT_FALSE(args) << c.text;
    EXPECT_NE(args.message().find(c.says), std::string::npos) << c.text << ": " << args.message();
  }
}

}  // namespace
