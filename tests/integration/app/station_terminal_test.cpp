// The station at terminals that cannot show the form, on a pseudo-terminal of its own: refused
// at the start with the terminal type named and nothing sent to the terminal; and a terminal
// without an alternate screen (vt100) cleared when the station ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/paths.h"
#include "tests/support/terminal_run.h"
#include "tests/support/test_installation.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zelko::testing::run_on_terminal;
using zelko::testing::TerminalRun;
using zelko::testing::TestInstallation;
using zelko::testing::TestInstallationOptions;
using zelko::testing::zelko_program;

// The station run with TERM set (or unset) as given; TERM is put back afterwards.
TerminalRun station_at(const TestInstallation& lab, const std::optional<std::string>& term,
                       const std::vector<zelko::testing::Exchange>& exchanges = {}) {
  const char* old = std::getenv("TERM");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  if (term) {
    setenv("TERM", term->c_str(), 1);
  } else {
    unsetenv("TERM");
  }
  TerminalRun run = run_on_terminal(zelko_program(), {"--install", lab.root().string()}, exchanges);
  if (saved) {
    setenv("TERM", saved->c_str(), 1);
  } else {
    unsetenv("TERM");
  }
  return run;
}

TestInstallationOptions with_module() {
  TestInstallationOptions options;
  options.copy_module = true;
  return options;
}

TEST(StationTerminal, TerminalsThatCannotShowTheFormAreRefusedByName) {
  const TestInstallation lab(with_module());
  struct Case {
    std::optional<std::string> term;
    const char* says;
  } cases[] = {
      {"dumb", "zelko: the terminal type \"dumb\" cannot show the report form, as it cannot move "
               "the cursor: set TERM to the terminal's real type"},
      {"no-such-terminal", "zelko: the terminal type \"no-such-terminal\" is not known to this "
                           "system: set TERM to the terminal's real type"},
      {"", "zelko: the terminal type is not set: set TERM"},
      {std::nullopt, "zelko: the terminal type is not set: set TERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term.value_or("(unset)"));
    const TerminalRun run = station_at(lab, c.term);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(run.transcript, HasSubstr(c.says));
    EXPECT_THAT(run.transcript, HasSubstr("such as xterm-256color or vt100"));
    // Nothing but the message reached the terminal, and it echoes as before.
    EXPECT_THAT(run.transcript, Not(HasSubstr("\x1b")));
    EXPECT_TRUE(run.echo_after);
  }
}

// The pseudo-terminal is smaller than 80 x 25, so the station shows its notice; Q ends it.
constexpr const char* kSmallNotice = "needs a terminal of at least 80 x 25";
constexpr const char* kVt100Clear = "\x1b[H\x1b[J";

TEST(StationTerminal, APlainTerminalIsClearedWhenTheStationEnds) {
  const TestInstallation lab(with_module());
  const TerminalRun plain = station_at(lab, "vt100", {{kSmallNotice, "q"}});
  EXPECT_EQ(plain.exit_status, 0);
  const size_t notice = plain.transcript.rfind(kSmallNotice);
  ASSERT_NE(notice, std::string::npos) << plain.transcript;
  EXPECT_NE(plain.transcript.find(kVt100Clear, notice), std::string::npos)
      << "the screen was not cleared after the station: " << plain.transcript.substr(notice);
  EXPECT_TRUE(plain.echo_after);

  // A terminal with an alternate screen gets its own screen back instead.
  const TerminalRun alternate = station_at(lab, "xterm-256color", {{kSmallNotice, "q"}});
  EXPECT_EQ(alternate.exit_status, 0);
  const size_t shown = alternate.transcript.rfind(kSmallNotice);
  ASSERT_NE(shown, std::string::npos) << alternate.transcript;
  EXPECT_NE(alternate.transcript.find("\x1b[?1049l", shown), std::string::npos);
  EXPECT_EQ(alternate.transcript.find("\x1b[H\x1b[2J", shown), std::string::npos);
}

}  // namespace
