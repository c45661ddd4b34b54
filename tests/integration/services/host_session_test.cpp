// The host session and the host core services: the HostContext built from the installation's
// settings, its callbacks, the signed-on technologist, and the paths and names the module asks
// the host for.
#include "host/services/host_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host/core/clock.h"
#include "host/services/technologists.h"
#include "platform/host_core.h"
#include "platform/record_manager.h"
#include "tests/support/scratch_installation.h"

namespace {

using zelko::services::HostSession;
using zelko::testing::ScratchInstallation;

// Neighbouring settings have different values, so a setting copied into the wrong field shows. The
// heading has a letter outside ASCII to test the conversion to the module's character set.
constexpr const char* kStation = R"(
[installation]
name = "Main Lab"

[station]
number = 12
default_library = 4
signon_timeout = 900
heading_name = "Clinic Ré"
app_name = "LABHOST"

[station.tones]
tone1 = false
tone1_pitch = 1000
tone2 = true
tone2_pitch = 300

[station.colours]
form_background = 0x11
form_border = 0x12
field = 0x13
selected = 0x14
counter = 0x1B
popup_background = 0x1C
popup_border = 0x1D
popup_field = 0x1E
popup_selected = 0x1F

[module]
group = "LAB"
application = "ABNORM"
name = "ZELKO"
)";

class Session : public ::testing::Test {
 protected:
  // The environment variable and the fake clock belong to the process and not to the fixture, so
  // they are cleared even when a test stops early.
  void TearDown() override {
    unsetenv("ZELKO_TRACE");
    zelko::core::set_fake_clock(std::nullopt);
  }
  ScratchInstallation install{kStation};
};

TEST_F(Session, ContextComesFromTheSettings) {
  HostSession session;
  ASSERT_TRUE(session.status()) << session.status().message();
  HostContext* c = session.context();
  // The context points at the session's own profile, not at a copy, so it can be used only while
  // the session lives.
  ASSERT_EQ(c->station, &session.station());
  const StationProfile& p = *c->station;
  // The plus makes a temporary copy of the value, so the macro binds its reference to that copy
  // and not to the field inside the record.
  EXPECT_EQ(+p.signon_timeout, 900u);
  EXPECT_EQ(p.tone1_enabled, 0);
  EXPECT_EQ(+p.tone1_pitch, 1000);
  EXPECT_EQ(p.tone2_enabled, 1);
  EXPECT_EQ(+p.tone2_pitch, 300);
  EXPECT_EQ(p.form_background, 0x11);
  EXPECT_EQ(p.form_border, 0x12);
  EXPECT_EQ(p.field_colour, 0x13);
  EXPECT_EQ(p.selected_colour, 0x14);
  EXPECT_EQ(p.counter_colour, 0x1B);
  EXPECT_EQ(p.popup_background, 0x1C);
  EXPECT_EQ(p.popup_border, 0x1D);
  EXPECT_EQ(p.popup_field, 0x1E);
  EXPECT_EQ(p.popup_selected, 0x1F);
  // The field is 20 bytes without a terminator: 9 characters and 11 blanks. The two UTF-8 bytes of
  // é become the single byte 0x82 of code page 437.
  EXPECT_EQ(std::string(p.heading_name, 20), std::string("Clinic R\x82") + std::string(11, ' '));
  EXPECT_EQ(+p.default_library, 4);

  EXPECT_STREQ(c->names->group_dir, "LAB");
  EXPECT_STREQ(c->names->app_dir, "ABNORM");
  EXPECT_STREQ(c->names->module_name, "ZELKO");
  // The directory ends in a slash, so a file name can be appended directly.
  EXPECT_EQ(std::string(c->screens_dir), (install.root() / "SCREENS").string() + "/");
  EXPECT_EQ(c->options->trace_level, 0);
  EXPECT_EQ(c->exit_code, 0);
  EXPECT_EQ(c->form_state, 0);
  ASSERT_NE(c->technologist, nullptr);
  EXPECT_FALSE(session.signed_on());
  EXPECT_EQ(std::string(c->technologist->tech_code, 4), "    ");
  EXPECT_EQ(+c->technologist->library_number, 4) << "nobody signed on: the station's library";
  // The session makes itself the current one as it is built.
  EXPECT_EQ(zelko::services::current_session(), &session);
}

TEST_F(Session, TraceLevelFromTheEnvironment) {
  struct Case {
    const char* value;
    int level;
  };
  // Only a whole number from 0 to 127 counts. Anything else, such as 128, -1 or 2x, gives level 0
  // and doesn't stop the session from being built.
  for (const Case& c : {Case{"2", 2}, Case{"0", 0}, Case{"127", 127}, Case{"128", 0}, Case{"-1", 0},
                        Case{"2x", 0}, Case{"", 0}}) {
    SCOPED_TRACE(c.value);
    // Set before the session is built, and each case builds a new one, so no level carries over.
    setenv("ZELKO_TRACE", c.value, 1);
    HostSession session;
    EXPECT_EQ(session.context()->options->trace_level, c.level);
  }
}

TEST_F(Session, GetMessageCopiesCutToSize) {
  // The file must be written before the session is created, because creation reads it. The stream
  // is a temporary that closes at the end of the statement, so the text is complete by then.
  std::ofstream(install.data_dir() / "messages.toml")
      << "[messages]\n10 = \"No such technologist here, try again\"\n";
  HostSession session;
  ASSERT_TRUE(session.status()) << session.status().message();
  char buffer[41];
  // The module counts messages from 0 and the file from 1, so message 9 here is key 10 in the
  // file.
  session.context()->get_message(9, buffer, 41);
  EXPECT_STREQ(buffer, "No such technologist here, try again");
  // The size includes the terminator: 8 leaves room for the 7 characters of "No such".
  session.context()->get_message(9, buffer, 8);
  EXPECT_STREQ(buffer, "No such");
  // The file gives no text for this number, so the built-in one is used. A number with neither
  // gives an empty string.
  session.context()->get_message(11, buffer, 41);
  EXPECT_STREQ(buffer, "Enter name and password, F10 to sign on") << "the built-in text";
  session.context()->get_message(99, buffer, 41);
  EXPECT_STREQ(buffer, "");
}

TEST_F(Session, DamagedMessagesFileIsNamedWithItsLine) {
  std::ofstream(install.data_dir() / "messages.toml")
      << "[messages]\n1 = \"fine\"\n2 = \"far too long for the prompt line of any form!\"\n";
  // create returns the failure in place of a session, where the constructor leaves it in status().
  auto session = HostSession::create();
  ASSERT_FALSE(session);
  const std::string file = (install.data_dir() / "messages.toml").string();
  EXPECT_EQ(session.message(), file + ":3:5: message 2 is 45 characters long, at most 40 fit");
  // A session that failed to start must not remain the current one.
  EXPECT_EQ(zelko::services::current_session(), nullptr);

  // A table without entries is valid, and the earlier failure doesn't stop a new session.
  std::ofstream(install.data_dir() / "messages.toml", std::ios::trunc) << "[messages]\n";
  auto good = HostSession::create();
  ASSERT_TRUE(good) << good.message();
}

TEST_F(Session, LibraryChangeIsRecorded) {
  HostSession session;
  // Starts at 0, not at the station's default library 4, until the module reports a change.
  EXPECT_EQ(session.library_number(), 0);
  session.context()->on_library_change(7);
  EXPECT_EQ(session.library_number(), 7);
}

TEST_F(Session, SignOnKeepsNoPassword) {
  HostSession session;
  zelko::services::Technologist ann{"AN", "ann", "Ann Archer", RIGHT_DOS_SHELL, 9};
  TechnologistRecord record = zelko::services::signed_on_record(ann, 5000);
  // Puts a password into the record by hand, so the blanks found later can only come from sign_on.
  std::memcpy(record.signon_password, "secret  ", 8);
  session.sign_on(record);
  EXPECT_TRUE(session.signed_on());
  // This reference is read again after sign_off, which works because the session changes the
  // record in place and doesn't point the context at another one.
  const TechnologistRecord& t = *session.context()->technologist;
  EXPECT_EQ(std::string(t.short_name, 4), "ann ");
  EXPECT_EQ(std::string(t.signon_password, 8), "        ");
  EXPECT_EQ(std::string(t.tech_code, 4), "AN  ");
  EXPECT_EQ(+t.rights, RIGHT_DOS_SHELL);
  EXPECT_EQ(+t.library_number, 9);
  EXPECT_EQ(+t.last_activity, 5000u);
  session.sign_off();
  EXPECT_FALSE(session.signed_on());
  EXPECT_EQ(+t.rights, 0u);
  EXPECT_EQ(std::string(t.tech_code, 4), "    ");
}

TEST_F(Session, HoldsThePasswordsFileOpenForTheModuleToBorrow) {
  // The entry is made before the session opens the passwords file, and the lookup below has to
  // find it.
  ASSERT_TRUE(zelko::services::add_technologist(
      install.db(), {"AN", "ann", "Ann Archer", RIGHT_CONFIDENTIAL, 3}, "secret"));
  {
    HostSession session;
    // Fetches the buffer that the host has bound, so it can be put back after the borrowed call.
    void* host_buffer = nullptr;
    passwds_bound(&host_buffer);
    ASSERT_NE(host_buffer, nullptr);

    // What the module's confidentiality check does with the file the host holds open.
    TechPasswordRecord mine{};
    // The call delivers its record into whichever buffer is bound, so the test binds its own first
    // and restores the host's afterwards. Without the restore the file would stay bound to a local
    // that is about to go out of scope.
    passwds_bind(&mine);
    // The key is the four-byte code padded with blanks, without a terminator.
    char code[4] = {'A', 'N', ' ', ' '};
    ASSERT_EQ(passwds_call(RM_GET_EQUAL, code, 1), RM_OK);
    passwds_bind(host_buffer);
    EXPECT_EQ(+mine.rights, RIGHT_CONFIDENTIAL);
  }
  // The inner block has ended and the session with it, so the same call must now find the file
  // closed.
  char code[4] = {'A', 'N', ' ', ' '};
  TechPasswordRecord after{};
  passwds_bind(&after);
  EXPECT_EQ(passwds_call(RM_GET_EQUAL, code, 1), RM_NOT_OPEN) << "the session closed it";
  // Unbinds the local record before it goes out of scope.
  passwds_bind(nullptr);
}

TEST_F(Session, HostCoreAnswersFromTheInstallation) {
  EXPECT_EQ(std::string(host_root_path()), install.root().string() + "/");
  EXPECT_EQ(std::string(host_data_path()), install.data_dir().string() + "/");
  EXPECT_EQ(host_station_number(), 12);
  const char* name = host_app_name();
  ASSERT_NE(name, nullptr);
  // Comparing 9 bytes checks the blank that pads the name to 8 characters and the terminator after
  // it.
  EXPECT_EQ(std::string(name, 9), std::string("LABHOST \0", 9));
  zelko::core::set_fake_clock(86400u * 3 + 5);
  EXPECT_EQ(host_now(), 86400u * 3 + 5);
  EXPECT_EQ(host_end_module(), 0);

  // Opening with a number overrides the 12 from the settings.
  install.open(3);
  EXPECT_EQ(host_station_number(), 3);
  // Without an installation the two paths are empty strings, but the app name is a null pointer,
  // so its callers must check before they read it.
  zelko::db::set_current_installation(nullptr);
  EXPECT_STREQ(host_root_path(), "");
  EXPECT_STREQ(host_data_path(), "");
  EXPECT_EQ(host_app_name(), nullptr);
  EXPECT_EQ(host_station_number(), 0);
}

}  // namespace
