// Damaged screen libraries and menu bar files on a real installation: a clean failure, a
// precise message, and an entry in the installation's error log; a missing file logs nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/core/error_codes.h"
#include "host/screen/screen_library.h"
#include "host/screen/toolkit.h"
#include "platform/menubar.h"
#include "platform/screen.h"
#include "tests/integration/screen/screen_fixture.h"
#include "tests/support/test_installation.h"

namespace zelko::screen::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Tests place a file under the installation's root with write(), pass its path to screen_lib_open
// or menubar_open, and compare the return value, the last error text and the installation's error
// log. Where the log matters, its size is taken before the call, so entries already there do not
// disturb the result. lab_ is a fixture member, so every test starts with its own installation,
// built before any open call can log a fault to it.
class LibraryErrorsTest : public ::testing::Test {
 protected:
  std::string write(const std::string& relative, const std::string& text) {
    const auto path = lab_.root() / relative;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller opens it by the returned path. Binary mode keeps each newline as one
    // byte.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  ::zelko::testing::TestInstallation lab_;
};

TEST_F(LibraryErrorsTest, ADamagedLibraryIsLoggedWithFileAndLine) {
  const std::string path = write("LAB/ABNORM/ZELKO.L02",
                                 "[[screen]]\nname = \"screen\"\nrow = 2\ncolumn = 1\n"
                                 "width = 78\nheight = 21\nborder = \"bd_prompt\"\n"
                                 "window_class = \"sedwin_Class\"\n[[screen.field]]\nrow = 1\n"
                                 "column = 30\nwidth = 8\nfuncs = \"my_strng_funcs\"\n");
  const size_t before = lab_.error_log().size();
  EXPECT_EQ(screen_lib_open(path.c_str(), kMainSymbols), 0u);
  const std::string expected =
      path + ":13: field 0 of screen \"screen\": \"my_strng_funcs\" is not in the symbol list";
  EXPECT_THAT(last_library_error(), StartsWith(expected));
  const auto log = lab_.error_log();
  // One damaged file must give exactly one entry. The assertion is fatal because back() below
  // needs a log that is not empty.
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().source, "SCREEN");
  EXPECT_EQ(log.back().code, core::kLibraryFault.code);
  EXPECT_THAT(log.back().text, StartsWith(expected));
}

TEST_F(LibraryErrorsTest, AMissingLibraryFailsWithoutALogEntry) {
  const size_t before = lab_.error_log().size();
  const std::string path = (lab_.root() / "LAB/ABNORM/ZELKO.L09").string();
  EXPECT_EQ(screen_lib_open(path.c_str(), kMainSymbols), 0u);
  EXPECT_THAT(last_library_error(), HasSubstr("No such file"));
  EXPECT_EQ(lab_.error_log().size(), before);
}

TEST_F(LibraryErrorsTest, TheModulesBackslashesFindTheFile) {
  const std::string path = write("SCREENS/GETPASS.L04",
                                 "[[screen]]\nname = \"getpass_screen\"\nrow = 9\ncolumn = 15\n"
                                 "width = 50\nheight = 6\nborder = \"bd_prompt\"\n"
                                 "window_class = \"sedwin_Class\"\n");
  // Only the part below the root uses backslashes, so the path mixes both separators and must
  // still lead to the file just written.
  std::string dos = lab_.root().string() + "\\SCREENS\\GETPASS.L04";
  const ScreenLib library = screen_lib_open(dos.c_str(), kSignOnSymbols);
  EXPECT_NE(library, 0u) << last_library_error();
  EXPECT_NE(screen_load(library, "getpass_screen", 0), 0u);
  EXPECT_EQ(screen_load(library, "screen", 0), 0u);
  EXPECT_THAT(last_library_error(), HasSubstr("the library has no screen named \"screen\""));
  screen_lib_close(library);
  EXPECT_EQ(screen_load(library, "getpass_screen", 0), 0u);  // closed
}

TEST_F(LibraryErrorsTest, ADamagedMenuFileIsLoggedWithFileAndLine) {
  const std::string path = write("LAB/ABNORM/ZELKO",
                                 "[[menu]]\ntitle = \"~Report\"\n[[menu.item]]\nlabel = \"Run\"\n"
                                 "key = \"F10\"\ncommand = 2\n");
  const size_t before = lab_.error_log().size();
  EXPECT_EQ(menubar_open(path.c_str(), [](int) {}), 0);
  const std::string expected = path + ":5: item 1 of menu \"Report\": \"F10\" opens the menu bar";
  EXPECT_THAT(last_menubar_error(), StartsWith(expected));
  const auto log = lab_.error_log();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().source, "MENUBAR");
  EXPECT_EQ(log.back().code, core::kMenuFault.code);
  EXPECT_THAT(log.back().text, StartsWith(expected));
  // A failed open leaves no bar behind, so the key comes back as 0, not handled.
  EXPECT_EQ(menubar_key(KEY_F2), 0);
}

TEST_F(LibraryErrorsTest, AFileTooLargeOrNotAFileIsRefused) {
  // One byte over the limit is enough to be refused.
  const std::string big = write("SCREENS/BIG.L01", std::string(kMaxLibraryBytes + 1, '#'));
  EXPECT_EQ(screen_lib_open(big.c_str(), kMainSymbols), 0u);
  EXPECT_THAT(last_library_error(), HasSubstr("larger than"));
  EXPECT_EQ(screen_lib_open(lab_.root().string().c_str(), kMainSymbols), 0u);
  EXPECT_THAT(last_library_error(), HasSubstr("not a regular file"));
}

}  // namespace
}  // namespace zelko::screen::testing
