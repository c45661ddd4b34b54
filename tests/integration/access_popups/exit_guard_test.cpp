// The confirmation popups of the installation: their answers, their tone, and what a missing
// popup library does to the guarded commands.
#include "module/access/exit_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/services/file_list.h"
#include "module/entry/module_state.h"
#include "module/form/error_report.h"
#include "module/form/menu_command.h"
#include "platform/platform.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/test_installation.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zelko::testing::IdleSteps;
using zelko::testing::TestInstallation;

namespace {

// Gives each test its own installation and points the module's global host_context at it, so the
// popup functions can be called directly.
class ExitGuardTest : public ::testing::Test {
 protected:
  ExitGuardTest() { host_context = lab_.context(); }
  // Both are globals that outlive the fixture: without the reset, the next user would find a
  // pointer into the destroyed lab_ or a form still marked as changed.
  ~ExitGuardTest() override {
    host_context = nullptr;
    form_dirty = false;
  }

  fs::path PopupLibrary(const char* base, int number) {
    // CHKEXIT with number 1 becomes CHKEXIT.L01.
    char name[32];
    std::snprintf(name, sizeof name, "%s.L%02d", base, number);
    return lab_.root() / "SCREENS" / name;
  }

  // The path without its extension: RunConfirmPopup adds the .Lnn itself, as the logged paths
  // below show.
  std::string Base(const char* name) { return (lab_.root() / "SCREENS" / name).string(); }

  TestInstallation lab_;
};

// The keys pushed while the popup is open, and the number RunConfirmPopup must then return.
struct AnswerCase {
  const char* name;
  std::vector<int> keys;
  int result;
};

TEST_F(ExitGuardTest, PopupAnswers) {
  const AnswerCase cases[] = {
      {"Enter on the first choice confirms", {KEY_ENTER}, 1},
      {"the other choice refuses", {KEY_TAB, KEY_ENTER}, 0},
      {"ESC refuses", {KEY_ESC}, 0},
  };
  for (const char* popup : {"CHKEXIT", "CHKDOS"}) {
    for (const AnswerCase& c : cases) {
      SCOPED_TRACE(std::string(popup) + ": " + c.name);
      std::string screen;
      IdleSteps steps(lab_.screen());
      steps.then([&] {
        // Read before the keys are pushed, while the popup is still up. The later check for a
        // question mark shows that an answer came from a popup that was really drawn.
        screen = lab_.screen().text();
        for (int key : c.keys) lab_.screen().push_key(key);
      });
      EXPECT_EQ(RunConfirmPopup(Base(popup).c_str(), 0), c.result);
      EXPECT_THAT(screen, HasSubstr("?"));
    }
  }
}

TEST_F(ExitGuardTest, ConfirmExitAndConfirmDosAskTheirOwnPopups) {
  std::string exit_screen, dos_screen;
  // The steps run in the order they were added, so the first answers ConfirmExit and the second
  // ConfirmDos; the calls below must keep that order.
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    exit_screen = lab_.screen().text();
    lab_.screen().push_key(KEY_ENTER);
  });
  steps.then([&] {
    dos_screen = lab_.screen().text();
    lab_.screen().push_key(KEY_ESC);
  });
  EXPECT_TRUE(ConfirmExit());
  EXPECT_FALSE(ConfirmDos());
  EXPECT_THAT(exit_screen, HasSubstr("abnormal results report"));
  EXPECT_THAT(dos_screen, HasSubstr("DOS"));
}

TEST_F(ExitGuardTest, OnlyAnAnswerOfOneConfirms) {
  // A popup whose first choice answers 2.
  std::string library = TestInstallation::read_file(PopupLibrary("CHKEXIT", 1));
  const std::string yes = "value = 1";
  const size_t at = library.find(yes);
  ASSERT_NE(at, std::string::npos);
  // Replaces only the first match, which belongs to the choice that Enter picks.
  library.replace(at, yes.size(), "value = 2");
  std::ofstream(PopupLibrary("CHKEXIT", 1), std::ios::trunc) << library;

  // One Enter for each of the two calls. The first shows that the popup's 2 is returned unchanged,
  // the second that ConfirmExit takes anything but 1 as a refusal, not just 0.
  IdleSteps steps(lab_.screen());
  steps.keys({KEY_ENTER});
  steps.keys({KEY_ENTER});
  EXPECT_EQ(RunConfirmPopup(Base("CHKEXIT").c_str(), 0), 2);
  EXPECT_FALSE(ConfirmExit());
}

TEST_F(ExitGuardTest, SoundsTone2UnlessTheStationSilencesIt) {
  for (bool tone : {true, false}) {
    SCOPED_TRACE(tone);
    lab_.session().station().tone2_enabled = tone ? 1 : 0;
    // The tone list keeps growing across both rounds, so each round compares with its own starting
    // size.
    const size_t before = lab_.screen().tones().size();
    IdleSteps steps(lab_.screen());
    steps.keys({KEY_ESC});
    ConfirmExit();
    const auto& tones = lab_.screen().tones();
    if (tone) {
      ASSERT_EQ(tones.size(), before + 1);
      EXPECT_EQ(tones.back(), int{lab_.session().station().tone2_pitch});
    } else {
      EXPECT_EQ(tones.size(), before);
    }
  }
}

TEST_F(ExitGuardTest, ExitAllowedAsksOnlyAfterAPickedCode) {
  bool asked = false;
  // A single step serves both calls. The first must return without a popup and leave the step
  // waiting; the second uses it, and its ESC refuses the exit.
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    asked = true;
    lab_.screen().push_key(KEY_ESC);
  });
  form_dirty = false;
  EXPECT_TRUE(ExitAllowed());
  EXPECT_FALSE(asked);
  form_dirty = true;
  EXPECT_FALSE(ExitAllowed());
  EXPECT_TRUE(asked);
}

TEST_F(ExitGuardTest, MissingPopupLibraryRefusesAndIsLogged) {
  fs::remove(PopupLibrary("CHKEXIT", 1));
  // With 6 set here, the log must still name the .L01 library, not .L06.
  lab_.session().technologist().library_number = 6;
  // A popup that cannot be opened gives -1, distinct from the 0 of a refusal. ExitAllowed makes a
  // refusal of it too, so a changed form is not left unasked. No steps are needed, since no popup
  // appears.
  EXPECT_EQ(RunConfirmPopup(Base("CHKEXIT").c_str(), 0), -1);
  form_dirty = true;
  EXPECT_FALSE(ExitAllowed());
  const auto log = lab_.error_log();
  ASSERT_EQ(log.size(), 2u);  // every refusal writes its own entry
  for (const auto& entry : log) {
    EXPECT_EQ(entry.code, ERROR_LIBRARY_OPEN);
    EXPECT_EQ(entry.text, PopupLibrary("CHKEXIT", 1).string());
    EXPECT_EQ(entry.source, "ZELKO");
  }
}

TEST_F(ExitGuardTest, MissingPopupScreenIsLogged) {
  std::string library = TestInstallation::read_file(PopupLibrary("CHKDOS", 1));
  const std::string named = "name = \"popup\"";
  const size_t at = library.find(named);
  ASSERT_NE(at, std::string::npos);
  // The library stays readable but no longer has the screen looked for, so the entry must carry
  // ERROR_FORM_MISSING instead of ERROR_LIBRARY_OPEN.
  library.replace(at, named.size(), "name = \"question\"");
  std::ofstream(PopupLibrary("CHKDOS", 1), std::ios::trunc) << library;
  EXPECT_FALSE(ConfirmDos());
  const auto log = lab_.error_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].code, ERROR_FORM_MISSING);
  EXPECT_EQ(log[0].text, PopupLibrary("CHKDOS", 1).string());
}

}  // namespace
