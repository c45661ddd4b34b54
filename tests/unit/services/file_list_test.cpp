// The menu shell's file list: what the module pushes, clears and pops, and what the station
// takes and records.
#include "host/services/file_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/menu_shell.h"

namespace zelko::services {
namespace {

// Goes through entry_for, so the tests push entries in the same fixed layout that program_of reads
// back.
FileListEntry entry(const std::string& group, const std::string& app, const std::string& program,
                    const std::string& args = "") {
  return entry_for({group, app, program, args});
}

// Takes every program asked for, top first, by program name.
std::vector<std::string> take_all() {
  // Taking a program also removes it, so the loop ends when the list is empty and the caller finds
  // nothing left afterwards.
  std::vector<std::string> names;
  while (auto next = take_next_program()) names.push_back(program_of(*next).program);
  return names;
}

// The list and the history belong to the process and not to an object. Resetting on both sides
// keeps a test from seeing what an earlier one left, and from leaving anything to a later one.
class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_file_list(); }
  void TearDown() override { reset_file_list(); }
};

TEST_F(FileListTest, PushKeepsACopyAndTheLastPushedRunsFirst) {
  FileListEntry e = entry("USER", "GENUSER", "TEXTDISP", "0000002A 4 /tmp/a.LST \"Report\"");
  filelist_push(&e);
  // Changes the caller's entry after the push; the second take below must still return TEXTDISP.
  // The new name needs 8 bytes with its NUL and fits the 9-byte slot.
  std::strcpy(e.program, "CHANGED");
  const FileListEntry second = entry("USER", "ERRORLOG", "ERRORLOG");
  filelist_push(&second);
  // A null entry is ignored: the two real entries come out and the third take finds nothing.
  filelist_push(nullptr);

  auto top = take_next_program();
  ASSERT_TRUE(top);
  // The parentheses are needed because the preprocessor would split the braced list at its commas
  // into extra macro arguments.
  EXPECT_EQ(program_of(*top), (ProgramName{"USER", "ERRORLOG", "ERRORLOG", ""}));
  auto next = take_next_program();
  ASSERT_TRUE(next);
  EXPECT_EQ(program_of(*next),
            (ProgramName{"USER", "GENUSER", "TEXTDISP", "0000002A 4 /tmp/a.LST \"Report\""}));
  EXPECT_FALSE(take_next_program());
}

TEST_F(FileListTest, ClearEmptiesTheListSoOnlyWhatFollowsRuns) {
  const FileListEntry menu = entry("USER", "MAINMENU", "MAINMENU");
  const FileListEntry signon = entry("USER", "SIGNON", "SIGNON");
  filelist_push(&menu);
  filelist_push(&menu);
  filelist_clear();
  filelist_push(&signon);
  EXPECT_EQ(take_all(), (std::vector<std::string>{"SIGNON"}));
  filelist_clear();
  EXPECT_EQ(take_all(), std::vector<std::string>{});
}

// Pop looks at the history of programs run, not at the list, and puts the program before the
// latest one on top of what is pending. With MAINMENU and ZELKO recorded it pushes MAINMENU above
// OTHER. MAINMENU must leave the history as well: when the station runs and records it again, a
// kept copy would count as its own predecessor and the next pop would go back to it.
TEST_F(FileListTest, PopGoesBackToTheProgramBeforeTheModule) {
  EXPECT_EQ(filelist_pop(), 0) << "nothing ran";
  record_program_run(entry("USER", "MAINMENU", "MAINMENU"));
  record_program_run(entry("LAB", "ABNORM", "ZELKO"));
  filelist_clear();  // the history is not the list
  const FileListEntry pending = entry("USER", "OTHER", "OTHER");
  filelist_push(&pending);

  EXPECT_NE(filelist_pop(), 0);
  EXPECT_EQ(take_all(), (std::vector<std::string>{"MAINMENU", "OTHER"}));

  // The station runs the menu again and records it; from there nothing ran before.
  record_program_run(entry("USER", "MAINMENU", "MAINMENU"));
  // This pop fails but must leave MAINMENU in the history, because the module recorded next goes
  // back to it.
  EXPECT_EQ(filelist_pop(), 0);
  EXPECT_EQ(take_all(), std::vector<std::string>{});

  record_program_run(entry("LAB", "ABNORM", "ZELKO"));
  EXPECT_NE(filelist_pop(), 0) << "back again after the module is entered from the menu";
  EXPECT_EQ(take_all(), (std::vector<std::string>{"MAINMENU"}));
}

// Both kinds of state are filled first, since clearing the list alone leaves the history in place
// and pop would still succeed.
TEST_F(FileListTest, ResetForgetsListAndHistory) {
  record_program_run(entry("USER", "MAINMENU", "MAINMENU"));
  record_program_run(entry("LAB", "ABNORM", "ZELKO"));
  const FileListEntry e = entry("USER", "SIGNON", "SIGNON");
  filelist_push(&e);
  reset_file_list();
  EXPECT_FALSE(take_next_program());
  EXPECT_EQ(filelist_pop(), 0);
}

// The byte offsets are fixed: three names in 9-byte slots at 0, 9 and 18, then the arguments in
// 121 bytes from 27 to 147. With 120 characters the closing NUL falls on byte 147, so bytes 148
// and 149 lie behind the arguments and must be zero.
TEST(FileListEntryTest, EntryLayoutAndRoundTrip) {
  const std::string args(120, 'a');
  const FileListEntry e = entry_for({"USER", "GENUSER", "TEXTDISP", args});
  const auto* bytes = reinterpret_cast<const unsigned char*>(&e);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 0), "USER");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 9), "GENUSER");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 18), "TEXTDISP");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 27)), args);
  EXPECT_EQ(bytes[148], 0);
  EXPECT_EQ(bytes[149], 0);
  EXPECT_EQ(program_of(e).arguments, args);

  // Slots without a NUL are read to their end, never past it.
  FileListEntry raw;
  // Fills the whole entry without a single NUL, so a reader that relied on a terminator would run
  // from one slot into the next.
  std::memset(&raw, 'x', sizeof raw);
  const ProgramName p = program_of(raw);
  EXPECT_EQ(p.group, std::string(9, 'x'));
  EXPECT_EQ(p.arguments, std::string(121, 'x'));
}

// The limits leave room for the NUL: 8 characters in a name, 120 in the arguments. Arguments with
// a NUL inside are refused although they are short, because reading them back would stop at it;
// the explicit length 3 keeps that NUL in the test string.
TEST(FileListEntryTest, EntryFits) {
  struct Case {
    ProgramName program;
    bool fits;
  };
  const Case cases[] = {
      {{"USER", "GENUSER", "TEXTDISP", ""}, true},
      {{"12345678", "12345678", "12345678", std::string(120, 'a')}, true},
      {{"123456789", "A", "B", ""}, false},
      {{"A", "123456789", "B", ""}, false},
      {{"A", "B", "123456789", ""}, false},
      {{"A", "B", "C", std::string(121, 'a')}, false},
      {{"A", "B", "C", std::string("a\0b", 3)}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entry_fits(c.program), c.fits) << c.program.group << "/" << c.program.arguments;
  }
}

}  // namespace
}  // namespace zelko::services
