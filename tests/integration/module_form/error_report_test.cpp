// The error-log entry's bytes as the module builds them, what the host's log keeps of them,
// and the request to show the error log.
#include "module/form/error_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/services/file_list.h"
#include "tests/support/test_installation.h"

using zelko::testing::TestInstallation;

namespace {

// The width must be passed because a field filled to its end has no terminator, and a string built
// from the pointer alone would read on past it.
std::string Bytes(const char* field, size_t width) { return std::string(field, width); }

// The text must not be longer than the width: the unsigned subtraction would wrap to a huge count
// and the string constructor would throw. Padded("x", 128) gives the x and 127 blanks.
std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}

struct EntryCase {
  const char* name;
  const char* source;
  const char* text;
  std::string source_field;
  std::string text_field;
};

TEST(ReportError, BuildsTheFixedEntry) {
  // The a's fill exactly the 72 characters that must be cut, so a cut even one place too early
  // leaves an a in the field. The string also has to outlive the table, which keeps only its
  // c_str() pointer.
  const std::string long_text = std::string(72, 'a') + std::string(128, 'b');  // 200 characters
  const EntryCase cases[] = {
      {"short source, short text", "ZELKO", "/lab/ZELKO.L01", "ZELKO   ",
       Padded("/lab/ZELKO.L01", 128)},
      {"leading blanks go", "  AB", "   text", "AB      ", Padded("text", 128)},
      {"only the first 8 characters of the source", "ABCDEFGHIJ", "x", "ABCDEFGH",
       Padded("x", 128)},
      {"the last 128 characters of a long text", "ZELKO", long_text.c_str(), "ZELKO   ",
       std::string(128, 'b')},
      {"null text", "ZELKO", nullptr, "ZELKO   ", std::string(128, ' ')},
      {"empty text", "ZELKO", "", "ZELKO   ", std::string(128, ' ')},
      {"null source", nullptr, "x", std::string(8, ' '), Padded("x", 128)},
  };
  // One installation serves the whole table, so each case writes over the entry of the one before.
  // The null text case follows 128 b's and passes only if the old text is blanked.
  TestInstallation lab;
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReportError(c.source, 0x80007530u, c.text);
    // The braces copy the member into a temporary, so the macro's reference parameters do not have
    // to bind to the member itself.
    EXPECT_EQ(uint16_t{error_entry.entry_type}, 5);
    EXPECT_EQ(Bytes(error_entry.source, 8), c.source_field);
    EXPECT_EQ(uint8_t{error_entry.reserved_10[0]}, 0);
    EXPECT_EQ(uint8_t{error_entry.reserved_10[1]}, 0);
    EXPECT_EQ(uint32_t{error_entry.code}, 0x80007530u);
    EXPECT_EQ(Bytes(error_entry.blanks, 4), "    ");
    EXPECT_EQ(Bytes(error_entry.text, 128), c.text_field);
  }
}

TEST(ReportError, EachCallOverwritesTheEntryAndSendsAllOfIt) {
  TestInstallation lab;
  // The first text is the longer one, so any of it left behind by the second call would show in
  // the padded comparison.
  ReportError("ZELKO", ERROR_LIBRARY_OPEN, "a much longer first text");
  ReportError("POPUP", ERROR_FORM_MISSING, "second");
  EXPECT_EQ(Bytes(error_entry.source, 8), "POPUP   ");
  EXPECT_EQ(Bytes(error_entry.text, 128), Padded("second", 128));

  const auto log = lab.error_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].source, "ZELKO");
  EXPECT_EQ(log[0].code, ERROR_LIBRARY_OPEN);
  EXPECT_EQ(log[0].text, "a much longer first text");
  EXPECT_EQ(log[1].source, "POPUP");
  EXPECT_EQ(log[1].code, ERROR_FORM_MISSING);
  EXPECT_EQ(log[1].text, "second");
  // The request block names the running application.
  EXPECT_EQ(log[1].app_name, "ZELKO");
  EXPECT_EQ(log[1].entry_type, 5);
}

TEST(ReportError, KeepsTheEndOfALongPath) {
  TestInstallation lab;
  // The path has 1 + 150 + 21 = 172 characters, so the last 128 start at position 44: 107 d's and
  // then the 21 characters that name the file.
  const std::string path = "/" + std::string(150, 'd') + "/LAB/ABNORM/ZELKO.L01";
  ReportError("ZELKO", ERROR_LIBRARY_OPEN, path.c_str());
  const auto log = lab.error_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, path.substr(path.size() - 128));
}

TEST(ShowErrorLog, ReplacesTheFileListWithTheErrorLogDisplay) {
  TestInstallation lab;
  // An entry is put on the file list first, so the test can tell replacing the list from adding to
  // it.
  zelko::services::request_program(
      zelko::services::entry_for({"USER", "GENUSER", "TEXTDISP", "old"}));
  ShowErrorLog();
  auto next = zelko::services::take_next_program();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(zelko::services::program_of(*next),
            (zelko::services::ProgramName{"USER", "ERRORLOG", "ERRORLOG", ""}));
  EXPECT_EQ(uint16_t{next->value}, 0);
  // The first take removed the entry it returned, so a second one would find "old" if it had
  // survived.
  EXPECT_FALSE(zelko::services::take_next_program().has_value());
}

}  // namespace
