// The DOS shell at the station: the report's command 7 hands the terminal to the user's shell
// (a script here) in the installation's directory with a notice, and the station shows the
// report form again when the shell ends; the station is proof against the terminal's Ctrl-C
// meanwhile, the shell is not; a shell that cannot start is said and logged.
#include "host/programs/dos_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "host/core/error_codes.h"
#include "platform/keys.h"
#include "tests/integration/programs/program_fixture.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zelko::core::kShellFault;
using zelko::programs::ProgramEnd;
using zelko::programs::run_dos_shell;
using zelko::programs::user_shell;
using zelko::testing::IdleSteps;
using zelko::testing::kForm;
using zelko::testing::kShiftF8;
using zelko::testing::kShiftF9;

// An environment variable set (or unset) for one test and put back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DosShellTest : public zelko::testing::StationTest {
 protected:
  // A shell script of the test, outside the installation.
  std::string script(const std::string& body) {
    const fs::path file = lab_.root().parent_path() / "test-shell";
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all);
    return file.string();
  }
  fs::path noted() const { return lab_.root().parent_path() / "shell.noted"; }
};

TEST_F(DosShellTest, TheCommandGivesAShellInTheInstallationAndThenTheFormAgain) {
  const ScopedVariable shell(
      "SHELL", script("{ pwd; echo \"$ZELKO_INSTALL\"; } > '" + noted().string() + "'\n"));
  IdleSteps steps(lab_.screen());
  steps.then(on("Sign-on name", [&] { sign_on_as("NIGHT"); }))
      .then(on(kForm, [&] { key(kShiftF9); }))
      .then(on("Leave to the DOS shell?", [&] { key(KEY_ENTER); }))
      .then(on(kForm,
               [&] {
                 // The shell has come and gone: the module's form is shown again.
                 EXPECT_EQ(appstart_calls(), 2);
                 EXPECT_FALSE(lab_.screen().suspended());
                 EXPECT_EQ(lab_.screen().resumes(), 1);
                 key(kShiftF8);
               }))
      .then(on("Sign-on name", [&] { key(KEY_ESC); }));
  EXPECT_EQ(run(), zelko::programs::StationEnd::kLeft);
  EXPECT_EQ(steps.ran(), steps.size());

  const std::string root = fs::canonical(lab_.root()).string();
  EXPECT_EQ(read_text(noted()), root + "\n" + root + "\n");
  ASSERT_EQ(lab_.screen().notices().size(), 1u);
  EXPECT_EQ(lab_.screen().notices()[0], "Zelko DOS shell: " + std::string(std::getenv("SHELL")) +
                                            " in " + lab_.root().string() +
                                            "\nType exit to return to the report form.");
  EXPECT_TRUE(lab_.error_log().empty());
}

// Bits of /proc's SigIgn mask: signal n is bit n - 1.
bool ignores(const std::string& status, int signal_number) {
  const size_t at = status.find("SigIgn:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
  return (mask >> (signal_number - 1)) & 1u;
}

TEST_F(DosShellTest, TheStationIgnoresTheTerminalsSignalsWhileTheShellRunsAndTheShellDoesNot) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  // The shell reads its own dispositions, then interrupts the station as Ctrl-C would.
  const ScopedVariable shell("SHELL", script("grep SigIgn /proc/$$/status > '" + noted().string() +
                                             "'\nkill -INT $PPID\nkill -QUIT $PPID\n"));
  EXPECT_EQ(run_dos_shell(""), ProgramEnd::kDone);
  const std::string status = read_text(noted());
  ASSERT_THAT(status, HasSubstr("SigIgn:"));
  for (int s : {SIGINT, SIGQUIT, SIGPIPE}) EXPECT_FALSE(ignores(status, s)) << s;
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(DosShellTest, ShellIsTheUsersElseBinSh) {
  {
    const ScopedVariable shell("SHELL", std::nullopt);
    EXPECT_EQ(user_shell(), "/bin/sh");
  }
  {
    const ScopedVariable shell("SHELL", "");
    EXPECT_EQ(user_shell(), "/bin/sh");
  }
  const ScopedVariable shell("SHELL", "/usr/bin/zsh");
  EXPECT_EQ(user_shell(), "/usr/bin/zsh");
}

TEST_F(DosShellTest, AShellThatCannotStartIsSaidAndLogged) {
  const ScopedVariable shell("SHELL", "/nonexistent/shell");
  std::string shown;
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    shown = screen_text();
    key(KEY_ESC);
  });
  EXPECT_EQ(run_dos_shell(""), ProgramEnd::kDone);
  EXPECT_EQ(steps.ran(), 1u);
  EXPECT_EQ(lab_.screen().resumes(), 1);  // the terminal was taken back before saying so
  EXPECT_THAT(shown, HasSubstr("The DOS shell /nonexistent/shell could not be started"));
  EXPECT_THAT(shown, HasSubstr("Esc goes back to the report."));
  const auto log = lab_.error_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].source, "STATION");
  EXPECT_EQ(log[0].code, kShellFault.code);
  EXPECT_THAT(log[0].text, HasSubstr("/nonexistent/shell"));
  EXPECT_THAT(log[0].text, HasSubstr("No such file or directory"));
}

}  // namespace
