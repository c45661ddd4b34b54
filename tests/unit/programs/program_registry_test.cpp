/*
 * Checks how names are resolved to the programs a station can run. The module's entry takes its
 * name from the settings, and lookups work on that list. A hot key's text goes through
 * parse_program_choice, which is stricter than find_program: it refuses programs that exist but
 * cannot be started from a key. Reading the settings file applies the same rule, and the key
 * titles come from the same texts.
 */
#include "host/programs/program_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "host/core/settings.h"
#include "host/core/station_programs.h"

namespace {

using zelko::core::ModuleSettings;
using zelko::programs::find_program;
using zelko::programs::installation_programs;
using zelko::programs::kDosShellProgram;
using zelko::programs::kErrorLogProgram;
using zelko::programs::kSignOnProgram;
using zelko::programs::kSpoolQueueProgram;
using zelko::programs::kViewerProgram;
using zelko::programs::parse_program_choice;
using zelko::programs::ProgramName;

// Without an installation the module has its default names.
const ProgramName kModule{"LAB", "ABNORM", "ZELKO", ""};

// The module stands first in the list and is the one entry marked as a module, whatever names the
// settings give it.
TEST(ProgramRegistry, TheModuleIsAProgramNamedByItsSettings) {
  ModuleSettings module;
  module.group = "CHEM";
  module.application = "CRIT";
  module.name = "REPORT";
  const auto programs = installation_programs(module);
  // front() on an empty vector is undefined, so the test stops here if there is none.
  ASSERT_FALSE(programs.empty());
  EXPECT_EQ(programs.front().name, (ProgramName{"CHEM", "CRIT", "REPORT", ""}));
  EXPECT_TRUE(programs.front().is_module());
  for (size_t i = 1; i < programs.size(); ++i) EXPECT_FALSE(programs[i].is_module());
}

// A filled argument part does not hinder the match, as the TEXTDISP row shows. The three names
// must match together: USER SIGNON SIGNOFF shares two of them with no success.
TEST(ProgramRegistry, FindsEveryProgramByItsNamesInEitherCase) {
  struct Case {
    ProgramName name;
    bool found;
    bool module;
  } cases[] = {
      {kModule, true, true},
      {{"lab", "abnorm", "zelko", ""}, true, true},
      {kViewerProgram, true, false},
      {{"USER", "GENUSER", "TEXTDISP", "0000002A 4 /x \"t\""}, true, false},
      {kErrorLogProgram, true, false},
      {kSpoolQueueProgram, true, false},
      {kSignOnProgram, true, false},
      {kDosShellProgram, true, false},
      {{"USER", "SIGNON", "SIGNOFF", ""}, false, false},
      {{"", "", "", ""}, false, false},
  };
  for (const Case& c : cases) {
    // No settings are passed, so the module is looked up under its default names.
    auto info = find_program(c.name);
    EXPECT_EQ(info.has_value(), c.found) << c.name.program;
    if (info) {
      EXPECT_EQ(info->is_module(), c.module) << c.name.program;
    }
  }
}

// A single word is taken as a short name and three words as the full name, in either case and with
// extra blanks between or around them. "report" stands for the module.
TEST(ProgramChoice, ShortNamesAndThreeNames) {
  struct Case {
    const char* text;
    bool leave;
    ProgramName program;
  } cases[] = {
      {"errorlog", false, kErrorLogProgram},
      {"ErrorLog", false, kErrorLogProgram},
      {"  spool ", false, kSpoolQueueProgram},
      {"signon", false, kSignOnProgram},
      {"report", false, kModule},
      {"leave", true, {}},
      {"LEAVE", true, {}},
      {"USER ERRORLOG ERRORLOG", false, kErrorLogProgram},
      {"user   spool spoolq", false, kSpoolQueueProgram},
      {"LAB ABNORM ZELKO", false, kModule},
  };
  for (const Case& c : cases) {
    auto choice = parse_program_choice(c.text);
    ASSERT_TRUE(choice) << c.text << ": " << choice.message();
    EXPECT_EQ(choice->leave, c.leave) << c.text;
    // Leaving the station runs no program, so there is nothing to compare.
    if (!c.leave) {
      EXPECT_EQ(choice->program, c.program) << c.text;
    }
  }
}

// The text viewer and the DOS shell are found by find_program in the test above, yet are refused
// here because a key cannot start them on their own. Two or four words are neither form, and
// USERGROUPS has 10 characters where 8 are allowed.
TEST(ProgramChoice, TextsThatNameNoProgram) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "names no program"},
      {"   ", "names no program"},
      {"print", "\"print\" is no program of this station"},
      {"USER ERRORLOG", "neither a short name nor three names"},
      {"A B C D", "neither a short name nor three names"},
      {"USER FOO BAR", "is no program of this station"},
      {"USERGROUPS ERRORLOG ERRORLOG", "at most 8 characters"},
      {"USER GENUSER TEXTDISP", "cannot be started on its own"},
      {"user dos shell", "(dos shell) cannot be started on its own from a hot key"},
  };
  for (const Case& c : cases) {
    auto choice = parse_program_choice(c.text);
    ASSERT_FALSE(choice) << c.text;
    // Part of the message is enough here, as the rows give just the telling words.
    EXPECT_NE(choice.message().find(c.says), std::string::npos)
        << c.text << ": " << choice.message();
  }
}

// zelko.toml is refused when it is read if a hot key names no program the station can start
// from a key, with the file, line and column of the value.
TEST(HotKeySettings, AKeyThatNamesNoProgramIsRefusedWithFileAndLine) {
  struct Case {
    const char* value;
    const char* says;
  } cases[] = {
      {"printer", "zelko.toml:4:5: hotkeys.5: \"printer\" is no program of this station"},
      {"USER FOO BAR", "zelko.toml:4:5: hotkeys.5: \"USER FOO BAR\" is no program"},
      {"", "zelko.toml:4:5: hotkeys.5: names no program"},
      {"USER GENUSER TEXTDISP", "zelko.toml:4:5: hotkeys.5: \"USER GENUSER TEXTDISP\" (report"},
      {"USER DOS SHELL", "zelko.toml:4:5: hotkeys.5: \"USER DOS SHELL\" (dos shell) cannot"},
      // The module is named by [module]: its default names are no program here.
      {"LAB ABNORM ZELKO", "zelko.toml:4:5: hotkeys.5: \"LAB ABNORM ZELKO\" is no program"},
  };
  for (const Case& c : cases) {
    // The key under test stands on the fourth line, and in 5 = "..." the opening quote is the
    // fifth character, hence 4:5 in the messages. [module] comes after [hotkeys], so the keys can
    // be judged only once the module's name is known.
    const std::string text = std::string("[hotkeys]\n0 = \"errorlog\"\n19 = \"Leave\"\n5 = \"") +
                             c.value + "\"\n[module]\nname = \"REPORT\"\n";
    auto settings = zelko::core::parse_settings(text, "zelko.toml");
    ASSERT_FALSE(settings) << c.value;
    // rfind with position 0 matches at the very start, so the message must begin with the place of
    // the fault.
    EXPECT_EQ(settings.message().rfind(c.says, 0), 0u) << settings.message();
  }
  // Only the module's name is set, so LAB and ABNORM remain from the defaults and "LAB ABNORM
  // REPORT" is the full name. The short name works whatever the module is called.
  const std::string good =
      "[hotkeys]\n0 = \"errorlog\"\n1 = \"user spool spoolq\"\n2 = \"LAB ABNORM REPORT\"\n"
      "3 = \"Report\"\n19 = \"leave\"\n[module]\nname = \"REPORT\"\n";
  auto settings = zelko::core::parse_settings(good, "zelko.toml");
  ASSERT_TRUE(settings) << settings.message();
  EXPECT_EQ(settings->hotkeys.size(), 5u);
}

TEST(HotKeySettings, TheTitleOfWhatAKeyRuns) {
  // The keys are filled in by hand without parse_settings, so hot_key_title has to make sense of
  // the raw texts itself.
  zelko::core::Settings settings;
  settings.hotkeys = {
      {0, "errorlog"}, {1, "USER SPOOL SPOOLQ"}, {2, "report"}, {3, "LEAVE"}, {4, "signon"}};
  const std::pair<int, std::string> expected[] = {
      {0, "Error log"},
      {1, "Spool queue"},
      {2, "Abnormal and critical results report"},
      {3, "Leave the station"},
      {4, "Sign on"},
      {5, ""},
      {19, ""},
  };
  // Keys 5 and 19 have no setting and get an empty title.
  for (const auto& [number, title] : expected) {
    EXPECT_EQ(zelko::core::hot_key_title(settings, number), title) << number;
  }
}

}  // namespace
