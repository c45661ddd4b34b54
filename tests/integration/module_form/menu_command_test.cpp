// The report form's menu commands while the form runs: which leave, which ask first, and in
// what order the DOS command asks.
#include "module/form/menu_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/programs/help_viewer.h"
#include "host/screen/keys.h"
#include "host/services/file_list.h"
#include "host/services/sites.h"
#include "host/services/technologists.h"
#include "module/entry/module_state.h"
#include "platform/platform.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/lab_fixtures.h"
#include "tests/support/test_installation.h"

using ::testing::HasSubstr;
using zelko::services::ProgramName;
using zelko::testing::IdleSteps;
using zelko::testing::TestInstallation;

namespace {

// These are the numbers MenuCommand takes. The enum is unscoped so that its names convert to the
// int parameter; the hot key tests pass 80 to 99 as plain numbers.
enum {
  RUN = 2,
  MAIN_MENU = 3,
  HELP = 4,
  SIGN_ON = 5,
  SIGN_OFF = 6,
  DOS = 7,
  PRINTER = 8,
  LOOKUP = 11,
  BACK = 18,
  SCREEN_SITE = 19,
  FAX_SITE = 24
};

// Messages are numbered from 1 here and from 0 in get_message, so Message(lab, 12) asks for 11.
// The buffer starts zeroed and reads as an empty string if nothing is written to it.
std::string Message(TestInstallation& lab, int number) {
  char text[41] = {};
  lab.context()->get_message(number - 1, text, 41);
  return text;
}

class MenuCommandTest : public ::testing::Test {
 protected:
  // Adds the technologist whose name and password the sign-on steps type, with the DOS right that
  // the DOS command asks for. A constructor cannot hold ASSERT macros, so a failure is only
  // recorded and the test goes on.
  MenuCommandTest() {
    auto added = zelko::services::add_technologist(
        lab_.db(), {"ANN", "ann", "Ann Archer", RIGHT_DOS_SHELL, 1}, "annpw1");
    EXPECT_TRUE(added) << added.message();
  }

  // The form's first step gives the command; the popups it opens are answered by the steps
  // added after it. The step then queues a key so that a form still running reaches the
  // last step of Finish.
  void GiveCommand(int command, const std::function<void()>& before = {}) {
    steps_.then([this, command, before] {
      // The preparation runs inside the step, when the form is already up, directly ahead of the
      // command.
      if (before) before();
      // The call returns only after its popups are closed. The steps that answer them therefore
      // run nested inside it, and the key queued below is left for the form.
      MenuCommand(command);
      lab_.screen().push_key(KEY_HOME);
    });
  }

  // Runs the form with a command and no popups; whether the form was still running after it.
  bool Command(int command, const std::function<void()>& before = {}) {
    GiveCommand(command, before);
    return Finish();
  }

  // Runs the form through its steps; whether it was still running after them.
  bool Finish() {
    bool stayed = false;
    // This step must be the last one added. It runs only if something still waits for a key after
    // the others, so a form that has ended leaves the flag false. Any popup nobody answers would
    // also reach it and count as staying. Since it is appended here, call Finish once per test,
    // after all other steps.
    steps_.then([&stayed] { stayed = true; });
    lab_.run_module();
    return stayed;
  }

  // A step that records the popup it sees and answers it.
  void Answer(std::initializer_list<int> keys, std::string* seen = nullptr) {
    // The keys are copied because the array behind an initializer_list does not outlive the call,
    // while the step runs later, inside Finish.
    std::vector<int> queued(keys);
    steps_.then([this, queued, seen] {
      // The pointer is used when the step runs, so the caller's string has to live until the form
      // has ended.
      if (seen) *seen = lab_.screen().text();
      // One screen is added for each step that runs, so the size counts the popups answered and
      // the index gives their order.
      seen_order_.push_back(lab_.screen().text());
      for (int key : queued) lab_.screen().push_key(key);
    });
  }

  // Answers a sign-on popup: name, Tab to the password, F10 to send both. It records the screen
  // first, as Answer does, so sign-on takes its place in seen_order_.
  void SignOnAs(const std::string& name, const std::string& password) {
    steps_.then([this, name, password] {
      seen_order_.push_back(lab_.screen().text());
      lab_.screen().type_text(name);
      lab_.screen().push_key(KEY_TAB);
      lab_.screen().type_text(password);
      lab_.screen().push_key(KEY_F10);
    });
  }

  // Sets the flag directly, which spares a test the doctor and the picker it would need to get
  // there by keys.
  static void Dirty() { form_dirty = true; }

  TestInstallation lab_;
  // Must stay declared after lab_: it takes the screen from it when built, and it is destroyed
  // first, so its destructor can still detach the idle handler from a living screen.
  IdleSteps steps_{lab_.screen()};
  std::vector<std::string> seen_order_;
};

// No step answers a popup here. If the command asked a question, the last step of Finish would run
// in it and the test would see the form as still running.
TEST_F(MenuCommandTest, SignOffLeavesForTheSignOnProgram) {
  EXPECT_FALSE(Command(SIGN_OFF));
  auto next = zelko::services::take_next_program();
  ASSERT_TRUE(next);
  EXPECT_EQ(zelko::services::program_of(*next), (ProgramName{"USER", "SIGNON", "SIGNON", ""}));
  EXPECT_EQ(uint16_t{next->value}, 0);
}

TEST_F(MenuCommandTest, SignOffAfterAPickedCodeAsksFirst) {
  std::string question;
  GiveCommand(SIGN_OFF, Dirty);
  // Enter alone accepts this question, as the DOS test does; Tab first moves to the other choice.
  Answer({KEY_TAB, KEY_ENTER}, &question);  // "no"
  EXPECT_TRUE(Finish());
  EXPECT_THAT(question, HasSubstr("abnormal results report"));
  EXPECT_FALSE(zelko::services::take_next_program());
}

TEST_F(MenuCommandTest, MissingExitPopupKeepsTheUserOnTheForm) {
  // Without its screen file the question cannot be shown. The command must then be refused, not
  // carried out unasked.
  std::filesystem::remove(lab_.root() / "SCREENS" / "CHKEXIT.L01");
  steps_.then([this] {
    form_dirty = true;
    // Both commands run in the same step, since neither opens a popup that would need a step of
    // its own.
    MenuCommand(SIGN_OFF);
    MenuCommand(BACK);
    lab_.screen().push_key(KEY_HOME);
  });
  EXPECT_TRUE(Finish());
  EXPECT_FALSE(zelko::services::take_next_program());
  // Each refused command wrote its own entry.
  EXPECT_EQ(lab_.error_log().size(), 2u);
}

TEST_F(MenuCommandTest, DosCommandAsksSignOnThenExitThenDos) {
  // With no rights the current technologist cannot open DOS, which is what brings up the sign-on
  // popup before the other two.
  lab_.session().technologist().rights = 0;  // must sign on with the DOS right first
  GiveCommand(DOS, Dirty);
  SignOnAs("ann", "annpw1");
  Answer({KEY_ENTER});  // leave the report: yes
  Answer({KEY_ENTER});  // DOS shell: yes
  // Waits on the file list before the form runs, so that the last check can show the DOS command
  // dropped it.
  zelko::services::request_program(
      zelko::services::entry_for({"USER", "GENUSER", "TEXTDISP", "x"}));
  EXPECT_FALSE(Finish());
  ASSERT_EQ(seen_order_.size(), 3u);
  // Message 12 is the text by which these tests recognize the sign-on popup.
  EXPECT_THAT(seen_order_[0], HasSubstr(Message(lab_, 12)));
  EXPECT_THAT(seen_order_[1], HasSubstr("abnormal results report"));
  EXPECT_THAT(seen_order_[2], HasSubstr("DOS"));
  // The host's DOS shell runs next, and nothing that was on the file list before it.
  auto next = zelko::services::take_next_program();
  ASSERT_TRUE(next);
  EXPECT_EQ(zelko::services::program_of(*next), (ProgramName{"USER", "DOS", "SHELL", ""}));
  EXPECT_EQ(uint16_t{next->value}, 0);
  EXPECT_FALSE(zelko::services::take_next_program());
}

TEST_F(MenuCommandTest, DosCommandWithoutAPickedCodeAsksOnlyForDos) {
  // A timeout of 0 together with the DOS right means no sign-on is asked, and with no picked code
  // there is no exit question, so one popup remains.
  lab_.session().station().signon_timeout = 0;
  lab_.session().technologist().rights = RIGHT_DOS_SHELL;
  GiveCommand(DOS);
  Answer({KEY_ENTER});
  EXPECT_FALSE(Finish());
  ASSERT_EQ(seen_order_.size(), 1u);
  EXPECT_THAT(seen_order_[0], HasSubstr("DOS"));
}

struct RefusalCase {
  const char* name;
  // Also gives the number of popups to expect, which is one more: a refusal at 1 comes after an
  // accepted sign-on, so two popups are seen.
  int refused_at;  // 0 sign-on, 1 exit confirmation, 2 DOS confirmation
};

// Each case builds its own installation in place of the fixture, so neither the session rights
// changed by a sign-on nor the steps carry over to the next.
TEST(MenuCommandDos, EachRefusalKeepsTheUserOnTheForm) {
  for (const RefusalCase& c : {RefusalCase{"sign-on left", 0}, RefusalCase{"exit refused", 1},
                               RefusalCase{"DOS refused", 2}}) {
    SCOPED_TRACE(c.name);
    TestInstallation lab;
    ASSERT_TRUE(zelko::services::add_technologist(
        lab.db(), {"ANN", "ann", "Ann Archer", RIGHT_DOS_SHELL, 1}, "annpw1"));
    lab.session().technologist().rights = 0;
    // Tells the later steps where they run: true means nested inside MenuCommand, in a popup;
    // false means the command has returned and the form itself is waiting.
    bool in_command = false;
    int popups = 0;
    bool stayed = false;
    IdleSteps steps(lab.screen());
    steps.then([&] {
      form_dirty = true;
      in_command = true;
      MenuCommand(DOS);
      in_command = false;
      lab.screen().push_key(KEY_HOME);
    });
    // Popups answered in turn: the sign-on, the exit question, the DOS question. Steps left
    // over when the command has ended run on the report form and only move on.
    steps.then([&] {
      // For a refusal at 0, the second and third steps find the flag false. They must not count as
      // popups, but they still queue a key so that the form comes back to wait and the next step
      // gets its turn.
      if (!in_command) return lab.screen().push_key(KEY_HOME);
      ++popups;
      if (c.refused_at == 0) return lab.screen().push_key(KEY_ESC);
      lab.screen().type_text("ann");
      lab.screen().push_key(KEY_TAB);
      lab.screen().type_text("annpw1");
      lab.screen().push_key(KEY_F10);
    });
    steps.then([&] {
      if (!in_command) return lab.screen().push_key(KEY_HOME);
      ++popups;
      // Case 1 refuses the exit question with ESC; case 2 accepts it with Enter and goes on to the
      // DOS question.
      lab.screen().push_key(c.refused_at == 1 ? KEY_ESC : KEY_ENTER);
    });
    steps.then([&] {
      if (!in_command) return lab.screen().push_key(KEY_HOME);
      ++popups;
      // Only case 2 gets this far inside the command, so the answer is always a refusal.
      lab.screen().push_key(KEY_ESC);
    });
    steps.then([&] { stayed = true; });
    lab.run_module();
    // The form ran on to its last step, after exactly the popups up to the refusal.
    EXPECT_TRUE(stayed);
    EXPECT_EQ(popups, c.refused_at + 1);
    EXPECT_FALSE(zelko::services::take_next_program());
  }
}

TEST_F(MenuCommandTest, BackWithoutAnEarlierProgramStays) { EXPECT_TRUE(Command(BACK)); }

TEST_F(MenuCommandTest, BackReturnsToTheEarlierProgram) {
  const auto menu = zelko::services::entry_for({"LAB", "MENU", "MAINMENU", ""});
  // The order matters: the report is recorded last, as the program now running, and Back has to go
  // past it to the menu recorded before.
  zelko::services::record_program_run(menu);
  zelko::services::record_program_run(zelko::services::entry_for({"LAB", "ABNORM", "ZELKO", ""}));
  EXPECT_FALSE(Command(BACK));
  auto next = zelko::services::take_next_program();
  ASSERT_TRUE(next);
  EXPECT_EQ(zelko::services::program_of(*next), zelko::services::program_of(menu));
}

TEST_F(MenuCommandTest, BackAfterAPickedCodeAsksFirst) {
  // With an earlier program on record Back has somewhere to go, so staying on the form can only
  // come from the refused question.
  zelko::services::record_program_run(zelko::services::entry_for({"LAB", "MENU", "MAINMENU", ""}));
  zelko::services::record_program_run(zelko::services::entry_for({"LAB", "ABNORM", "ZELKO", ""}));
  std::string question;
  GiveCommand(BACK, Dirty);
  Answer({KEY_ESC}, &question);
  EXPECT_TRUE(Finish());
  EXPECT_THAT(question, HasSubstr("abnormal results report"));
}

TEST_F(MenuCommandTest, SignOnCommandAlwaysShowsThePopup) {
  // The timeout of 0 and the full set of rights are what let the DOS command skip sign-on. The
  // sign-on command must show its popup all the same.
  lab_.session().station().signon_timeout = 0;
  lab_.session().technologist().rights = 0xFFFFFFFFu;
  GiveCommand(SIGN_ON);
  Answer({KEY_ESC});
  EXPECT_TRUE(Finish());
  ASSERT_EQ(seen_order_.size(), 1u);
  EXPECT_THAT(seen_order_[0], HasSubstr(Message(lab_, 12)));
}

TEST_F(MenuCommandTest, SiteCommandPutsTheChosenNameIntoTheField) {
  zelko::services::SiteFields fields;
  fields.name = "Only printer";
  fields.print_queue = "lp0";
  ASSERT_TRUE(zelko::services::add_site(fields));
  std::string site;
  steps_.then([&] {
    MenuCommand(PRINTER);  // a single printer: no list
    // The field is read in the same step because, with no list to answer, the command has already
    // returned with the name in place.
    site = field_get_text(report_form, FIELD_SITE);
  });
  lab_.run_module();
  EXPECT_EQ(site.substr(0, 12), "Only printer");
}

TEST_F(MenuCommandTest, AbandonedFaxSiteLeavesTheDestination) {
  std::string site, list;
  steps_.then([&] {
    // The field gets a known text first, so the test can tell an untouched destination from one
    // that was blanked.
    field_set_text(report_form, "Typed destination", FIELD_SITE);
    MenuCommand(FAX_SITE);
    site = field_get_text(report_form, FIELD_SITE);
    lab_.screen().push_key(KEY_HOME);
  });
  // Both popups open within the one FAX_SITE call: Enter on the list leads to the number popup,
  // and ESC there abandons the whole choice.
  Answer({KEY_ENTER}, &list);  // the list holds only the create entry
  Answer({KEY_ESC});           // the FAX number popup, left without a number
  EXPECT_TRUE(Finish());
  EXPECT_THAT(list, HasSubstr("---- create new FAX site ----"));
  EXPECT_EQ(site.substr(0, 17), "Typed destination");
}

TEST_F(MenuCommandTest, LookupOnTheSiteFieldShowsTheList) {
  std::string site, list;
  steps_.then([&] {
    // The look-up depends on the field the cursor is in, so the form has to be moved to the
    // destination before the command is given.
    form_goto_field(report_form, FIELD_SITE);
    field_set_text(report_form, "typed", FIELD_SITE);
    MenuCommand(LOOKUP);
    site = field_get_text(report_form, FIELD_SITE);
  });
  Answer({KEY_ENTER}, &list);  // "Screen" is first in the walk
  lab_.run_module();
  EXPECT_THAT(list, HasSubstr("Screen"));
  EXPECT_EQ(site.substr(0, 6), "Screen");
}

TEST_F(MenuCommandTest, LookupElsewhereAndUnknownCommandsDoNothing) {
  std::string before, after;
  steps_.then([&] {
    form_goto_field(report_form, FIELD_START_DATE);
    before = field_get_text(report_form, FIELD_START_DATE);
    // 79 and 100 lie just outside the hot key range of 80 to 99. The braces around LOOKUP make it
    // an int, since the list needs a single element type.
    for (int command : {int{LOOKUP}, 9, 100, 79, 1}) MenuCommand(command);
    after = field_get_text(report_form, FIELD_START_DATE);
    lab_.screen().push_key(KEY_HOME);
  });
  EXPECT_TRUE(Finish());
  EXPECT_EQ(after, before);
  EXPECT_EQ(seen_order_.size(), 0u);
  EXPECT_FALSE(zelko::services::take_next_program());
}

TEST_F(MenuCommandTest, MainMenuChoiceEndsTheForm) {
  std::string menu;
  GiveCommand(MAIN_MENU);
  // End goes to the bottom of the menu, so this step does not depend on how many choices stand
  // above.
  Answer({KEY_END, KEY_ENTER}, &menu);  // the last choice leaves the station
  EXPECT_FALSE(Finish());
  EXPECT_THAT(menu, HasSubstr("Leave the station"));
  // Leaving the station ends the form without asking for a program to follow it.
  EXPECT_FALSE(zelko::services::take_next_program());
}

TEST_F(MenuCommandTest, MainMenuLeftWithEscKeepsTheForm) {
  GiveCommand(MAIN_MENU);
  Answer({KEY_ESC});
  EXPECT_TRUE(Finish());
  EXPECT_EQ(seen_order_.size(), 1u);
}

TEST_F(MenuCommandTest, MainMenuAfterAPickedCodeAsksFirst) {
  std::string question;
  GiveCommand(MAIN_MENU, Dirty);
  // The question comes before the menu opens. If the menu came up after the refusal, the keys
  // meant for the form would go to it.
  Answer({KEY_ESC}, &question);  // stay: the main menu never opens
  EXPECT_TRUE(Finish());
  EXPECT_EQ(seen_order_.size(), 1u);
  EXPECT_THAT(question, HasSubstr("abnormal results report"));
}

struct HotKeyCase {
  int command;
  bool leaves;
  // Null when the form stays; it is then never compared, because the check below runs only if a
  // program was found.
  const char* program;  // next on the file list, when it leaves
};

TEST(MenuCommandHotKeys, CommandsEightyToNinetyNineAreHotKeysZeroToNineteen) {
  // The hot key is the command less 80: 80 is key 0 and 99 is key 19. 85 is key 5, which has no
  // program in these settings, and 100 is past the range.
  const HotKeyCase cases[] = {
      {80, true, "ERRORLOG"}, {99, true, "SPOOLQ"}, {85, false, nullptr}, {100, false, nullptr}};
  for (const HotKeyCase& c : cases) {
    SCOPED_TRACE(c.command);
    zelko::testing::TestInstallationOptions options;
    options.settings = [](zelko::core::Settings& s) {
      // Only the first and the last key get a program, so an offset that is wrong by one finds an
      // empty key.
      s.hotkeys = {{0, "errorlog"}, {19, "spool"}};
    };
    TestInstallation lab(options);
    bool stayed = false;
    IdleSteps steps(lab.screen());
    steps.then([&] {
      MenuCommand(c.command);
      lab.screen().push_key(KEY_HOME);
    });
    steps.then([&] { stayed = true; });
    lab.run_module();
    EXPECT_EQ(stayed, !c.leaves);
    auto next = zelko::services::take_next_program();
    // Stops here if the list and the case disagree.
    ASSERT_EQ(next.has_value(), c.leaves);
    if (next) {
      EXPECT_EQ(zelko::services::program_of(*next).program, c.program);
    }
  }
}

TEST(MenuCommandHotKeys, TheHotKeyMenuShowsWhatEachKeyRuns) {
  zelko::testing::TestInstallationOptions options;
  options.settings = [](zelko::core::Settings& s) {
    // Mixes the ways a key can be set: a short name, the three parts of a program name, the leave
    // action and the report itself. Key 2 is left out to show the text of an empty key.
    s.hotkeys = {{0, "errorlog"}, {1, "USER SPOOL SPOOLQ"}, {4, "leave"}, {19, "report"}};
  };
  TestInstallation lab(options);
  std::string menu;
  IdleSteps steps(lab.screen());
  // The menu is opened by its key at the running form, so the path from the keyboard is tested
  // too.
  steps.keys({zelko::screen::alt_key_for_char('K')});
  steps.then([&] {
    menu = lab.screen().text();
    lab.screen().push_key(KEY_ESC);
  });
  lab.run_module();
  // Without this check a menu that never opened would show up only as empty lines in the
  // comparisons below.
  ASSERT_EQ(steps.ran(), 2u);
  using zelko::testing::LineWith;
  EXPECT_THAT(LineWith(menu, "Hot key 0 "), HasSubstr("Hot key 0   Error log"));
  EXPECT_THAT(LineWith(menu, "Hot key 0 "), HasSubstr("Ctrl-F1"));
  // The blank after the number matters: without it "Hot key 1" would also match the lines of keys
  // 10 to 19.
  EXPECT_THAT(LineWith(menu, "Hot key 1 "), HasSubstr("Hot key 1   Spool queue"));
  EXPECT_THAT(LineWith(menu, "Hot key 2 "), HasSubstr("Hot key 2   no program on this key"));
  EXPECT_THAT(LineWith(menu, "Hot key 4 "), HasSubstr("Hot key 4   Leave the station"));
  EXPECT_THAT(LineWith(menu, "Hot key 19"),
              HasSubstr("Hot key 19  Abnormal and critical results report   Alt-F10"));
}

TEST_F(MenuCommandTest, HotKeyAfterAPickedCodeAsksFirst) {
  std::string question;
  GiveCommand(80, Dirty);
  Answer({KEY_ESC}, &question);
  EXPECT_TRUE(Finish());
  EXPECT_THAT(question, HasSubstr("abnormal results report"));
}

TEST_F(MenuCommandTest, HelpShowsTheTopicOfTheField) {
  const std::string help = (lab_.root() / "LAB/ABNORM/HELP").string();
  struct Case {
    int field;
    uint16_t context;
  };
  const Case cases[] = {{FIELD_CODE, 1101}, {FIELD_SITE, 1106}};
  std::vector<std::string> shown;
  // Each field adds two steps, the command and the ESC that closes the help, and they run in that
  // order. The case is captured by value because the steps run later.
  for (const Case& c : cases) {
    steps_.then([this, c] {
      form_goto_field(report_form, c.field);
      MenuCommand(HELP);
      // Brings the form back to waiting once the help is closed, so that the next field's step
      // runs on the form.
      lab_.screen().push_key(KEY_HOME);
    });
    Answer({KEY_ESC});
  }
  EXPECT_TRUE(Finish());
  ASSERT_EQ(seen_order_.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The expected title is read from the help file itself, so the test does not depend on the
    // wording of the topics.
    const auto page =
        zelko::programs::help_page(help, cases[i].context, zelko::programs::kHelpWidth);
    ASSERT_TRUE(page.topic_shown);
    EXPECT_THAT(seen_order_[i], HasSubstr(page.title)) << cases[i].context;
  }
  // If both topics had the same title, the loop above would pass even with one topic shown for
  // both fields.
  EXPECT_NE(zelko::programs::help_page(help, 1101, zelko::programs::kHelpWidth).title,
            zelko::programs::help_page(help, 1106, zelko::programs::kHelpWidth).title);
}

// What the form holds after the picker on field 0.
struct Picked {
  std::string code;
  // -1 matches no field, so the checks fail if the step that fills this in never ran.
  int field = -1;
  bool dirty = false;
};

TEST_F(MenuCommandTest, PickerPutsTheCodeIntoTheFirstField) {
  zelko::testing::add_doctor("ADAMS", "Adams", "Anna");
  Picked picked;
  // F3 is the menu bar's look-up key: the command comes as it does from the keyboard.
  steps_.then([this] {
    form_goto_field(report_form, FIELD_CODE);
    // The key is only queued here. The form reads it after the step returns, so the picker's
    // answer has to be a step of its own.
    lab_.screen().push_key(KEY_F3);
  });
  Answer({KEY_ENTER});  // the picker's first entry
  steps_.then([&] {
    picked = {field_get_text(report_form, FIELD_CODE), form_current_field(report_form), form_dirty};
    lab_.screen().push_key(KEY_HOME);
  });
  EXPECT_TRUE(Finish());
  EXPECT_THAT(seen_order_.at(0), HasSubstr("Adams"));
  // The five letters come back padded with blanks to the eight places of the field.
  EXPECT_EQ(picked.code, "ADAMS   ");
  EXPECT_TRUE(picked.dirty);
  // The form moved on to the next field as after Enter.
  EXPECT_EQ(picked.field, FIELD_START_DATE);
}

TEST_F(MenuCommandTest, CancelledPickerChangesNothing) {
  zelko::testing::add_doctor("ADAMS", "Adams", "Anna");
  Picked picked;
  steps_.then([this] {
    // Typed text marks the field, so the test can see that the cancelled picker neither replaced
    // nor cleared it.
    lab_.screen().type_text("ZZ");
    lab_.screen().push_key(KEY_F3);
  });
  Answer({KEY_ESC});
  steps_.then([&] {
    picked = {field_get_text(report_form, FIELD_CODE), form_current_field(report_form), form_dirty};
    lab_.screen().push_key(KEY_HOME);
  });
  EXPECT_TRUE(Finish());
  EXPECT_EQ(picked.code.substr(0, 2), "ZZ");
  EXPECT_NE(picked.code.substr(0, 5), "ADAMS");
  EXPECT_FALSE(picked.dirty);
  EXPECT_EQ(picked.field, FIELD_CODE);
}

TEST_F(MenuCommandTest, LeavingAfterAPickedCodeAsksFirst) {
  zelko::testing::add_doctor("ADAMS", "Adams", "Anna");
  std::string question;
  // Here the flag is set by a real pick, not by Dirty, which ties the picker to the question. No
  // move is needed because the form starts on the code field.
  steps_.then([this] { lab_.screen().push_key(KEY_F3); });
  Answer({KEY_ENTER});
  GiveCommand(SIGN_OFF);
  Answer({KEY_ESC}, &question);
  EXPECT_TRUE(Finish());
  EXPECT_THAT(question, HasSubstr("abnormal results report"));
  EXPECT_FALSE(zelko::services::take_next_program());
}

TEST_F(MenuCommandTest, RunCommitsTheFieldBeingEdited) {
  std::string screen;
  // Typing has a step of its own so that the form has taken the letters before the command is
  // given. Six letters do not fill the eight places, so the cursor is still in the field.
  steps_.then([&] { lab_.screen().type_text("NOSUCH"); });
  steps_.then([&] {
    MenuCommand(RUN);
    lab_.screen().push_key(KEY_HOME);
  });
  steps_.then([&] {
    // The screen is read one step later, when the form is waiting again and the message is on it.
    screen = lab_.screen().text();
    lab_.screen().push_key(KEY_HOME);
  });
  EXPECT_TRUE(Finish());
  // The code as typed was checked: it names no doctor or location.
  EXPECT_THAT(screen, HasSubstr(Message(lab_, 8)));
}

}  // namespace
