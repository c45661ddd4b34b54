// The host message texts: the messages file, its errors, and get_message's copy.
#include "host/services/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using zelko::services::kMessageCount;
using zelko::services::MessageTexts;

// The macro has to be defined by the build as a string literal with the root of the source tree;
// the demo file is found from there, whatever the working directory.
constexpr const char* kSourceDir = ZELKO_SOURCE_DIR;

// Checks the file that is installed with the demo, so a text edited there beyond the 40 characters
// allowed, or emptied, fails here.
TEST(MessageTexts, DemoFileHoldsEveryMessageWithinWidth) {
  const auto file = std::filesystem::path(kSourceDir) / "install/demo/DATA/messages.toml";
  auto texts = MessageTexts::load(file);
  ASSERT_TRUE(texts) << texts.message();
  for (int n = 1; n <= kMessageCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(texts->text(n).empty());
    EXPECT_LE(texts->text(n).size(), zelko::services::kMessageWidth);
  }
  EXPECT_EQ(texts->text(12), "Enter name and password, F10 to sign on");
  EXPECT_EQ(texts->text(1), "Checking the report form...");
}

// Texts from a file are laid over the built-in ones: with only key 4 given, message 5 keeps its
// built-in text. Numbers run from 1 to 15, and 0 and 16 on either side give an empty text, not an
// error.
TEST(MessageTexts, BuiltInTextsFitAndFileReplacesOnlyWhatItGives) {
  const MessageTexts built_in;
  for (int n = 1; n <= kMessageCount; ++n) {
    EXPECT_FALSE(built_in.text(n).empty()) << n;
    EXPECT_LE(built_in.text(n).size(), zelko::services::kMessageWidth) << n;
  }
  auto texts = MessageTexts::parse("[messages]\n4 = \"Top of the list\"\n", "m.toml");
  ASSERT_TRUE(texts) << texts.message();
  EXPECT_EQ(texts->text(4), "Top of the list");
  EXPECT_EQ(texts->text(5), built_in.text(5));
  EXPECT_EQ(texts->text(0), "");
  EXPECT_EQ(texts->text(16), "");
}

// The accented e becomes byte 0x82 and the root sign 0xFB. U+2713 has no place in code page 437
// and turns into a question mark; loading still succeeds, unlike a screen library, which is
// refused for such a character.
TEST(MessageTexts, TextsBecomeCodePage437) {
  auto texts = MessageTexts::parse("[messages]\n3 = \"Caf\u00e9 \u2713 \u221a\"\n", "m.toml");
  ASSERT_TRUE(texts) << texts.message();
  EXPECT_EQ(texts->text(3), "Caf\x82 ? \xFB");
}

// The whole message is compared, position included. The column is that of the part at fault: 1 for
// a bad key, 5 for a bad value after "2 = ". The key 01 is refused although it reads as 1, and is
// quoted as written.
TEST(MessageTexts, DamagedFileNamesFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"[messages]\n1 = \"ok\"\n16 = \"x\"\n",
       "m.toml:3:1: message numbers run from 1 to 15, not 16"},
      {"[messages]\n0 = \"x\"\n", "m.toml:2:1: message numbers run from 1 to 15, not 0"},
      {"[messages]\n01 = \"x\"\n", "m.toml:2:1: message numbers run from 1 to 15, not 01"},
      {"[messages]\nfirst = \"x\"\n", "m.toml:2:1: message numbers run from 1 to 15, not first"},
      {"[messages]\n2 = 5\n", "m.toml:2:5: message 2 must be a text in quotes"},
      {"[messages]\n\n7 = \"12345678901234567890123456789012345678901\"\n",
       "m.toml:3:5: message 7 is 41 characters long, at most 40 fit"},
      {"[messages]\n8 = \"tab\\there\"\n", "m.toml:2:5: message 8 holds a control character"},
      {"[mesages]\n1 = \"x\"\n",
       "m.toml:1:2: unknown setting mesages (the file holds only [messages])"},
      {"messages = 3\n", "m.toml:1:12: messages must be a table"},
  };
  for (const Case& c : cases) {
    auto texts = MessageTexts::parse(c.text, "m.toml");
    ASSERT_FALSE(texts) << c.text;
    EXPECT_EQ(texts.message(), c.error);
  }
  auto broken = MessageTexts::parse("[messages]\n1 = \"unclosed\n", "m.toml");
  ASSERT_FALSE(broken);
  // rfind with start 0 can match only at the beginning, so this tests for a prefix. The rest of
  // the report on broken TOML is left open.
  EXPECT_EQ(broken.message().rfind("m.toml:2:", 0), 0u) << broken.message();
}

// A file that does not exist is no fault, while one that is there but damaged is.
TEST(MessageTexts, MissingFileKeepsBuiltInTexts) {
  auto texts = MessageTexts::load("/nonexistent/DATA/messages.toml");
  ASSERT_TRUE(texts) << texts.message();
  EXPECT_EQ(texts->text(10), MessageTexts().text(10));
}

// The index counts from 0, so index 1 is message 2 and 15 is already past the end. The size
// includes the NUL: 7 holds all of "Queued", 4 leaves "Que" and 1 leaves only the terminator. A
// bad index gives an empty text; the largest int is among them because adding 1 to it would
// overflow.
TEST(MessageTexts, CopyCutsToSizeAndTerminates) {
  auto texts = MessageTexts::parse("[messages]\n2 = \"Queued\"\n", "m.toml");
  ASSERT_TRUE(texts);
  struct Case {
    int index, size;
    const char* expected;
  };
  for (const Case& c :
       {Case{1, 41, "Queued"}, Case{1, 7, "Queued"}, Case{1, 4, "Que"}, Case{1, 1, ""},
        Case{-1, 41, ""}, Case{15, 41, ""}, Case{2147483647, 41, ""}}) {
    SCOPED_TRACE(std::to_string(c.index) + "/" + std::to_string(c.size));
    char buffer[48];
    // The fill makes a stray write visible: the byte just after size must still be X. The largest
    // size, 41, stays within the 48 bytes.
    std::memset(buffer, 'X', sizeof buffer);
    texts->copy(c.index, buffer, c.size);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(buffer[c.size], 'X') << "nothing is written past size";
  }
  char untouched = 'X';
  // With size 0 there is no room even for a NUL, so nothing may be written; the null buffer below
  // must be left alone as well.
  texts->copy(1, &untouched, 0);
  EXPECT_EQ(untouched, 'X');
  texts->copy(1, nullptr, 10);
}

}  // namespace
