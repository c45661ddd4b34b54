// The spool and printing keys of zelko.toml (command templates, the printer set-up, alerts and
// clean-up), and the other choices whose faults name their place: date order and module files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/settings.h"

namespace {

using zelko::core::HeadingStart;
using zelko::core::parse_settings;
using zelko::core::PrintFormat;

TEST(SpoolSettings, DefaultsPrintWithLp) {
  // An empty text is a valid settings file, so what comes back is the defaults alone.
  auto s = parse_settings("", "zelko.toml");
  ASSERT_TRUE(s) << s.message();
  // The "--" ends lp's options, so a file name that starts with a dash is still taken as a file.
  EXPECT_EQ(s->spool.print_command,
            (std::vector<std::string>{"lp", "-d", "{queue}", "-t", "{title}", "--", "{file}"}));
  // Faxing has no default program, and an empty list stands for that.
  EXPECT_TRUE(s->spool.fax_command.empty());
  EXPECT_EQ(s->printing.format, PrintFormat::kPdf);
  EXPECT_EQ(s->printing.heading_start, HeadingStart::kNothing);
}

TEST(SpoolSettings, ReadsCommandsAndPrinterSetUp) {
  // The timeout of 30 with a reclaim time of 120 keeps the rule that reclaim_seconds is the longer
  // of the two.
  auto s = parse_settings(
      "[spool]\n"
      "fax_command = [\"faxsend\", \"--to={number}\", \"--subject\", \"{title}\", \"{pdf}\"]\n"
      "print_command = [\"lpr\", \"-P\", \"{queue}\", \"{file}\"]\n"
      "command_timeout = 30\n"
      "reclaim_seconds = 120\n"
      "[printing]\n"
      "format = \"raw\"\n"
      "heading_start = \"new_page\"\n"
      "raw_reset = [27, 64]\n"
      "raw_heading = [27, 15]\n",
      "zelko.toml");
  ASSERT_TRUE(s) << s.message();
  // Parsing checks the placeholders but leaves them in the text, and one may be just a part of an
  // argument.
  EXPECT_EQ(s->spool.fax_command[1], "--to={number}");
  EXPECT_EQ(s->spool.print_command.front(), "lpr");
  EXPECT_EQ(s->spool.command_timeout, 30);
  EXPECT_EQ(s->spool.reclaim_seconds, 120);
  EXPECT_EQ(s->printing.format, PrintFormat::kRaw);
  EXPECT_EQ(s->printing.heading_start, HeadingStart::kNewPage);
  // The byte list becomes a string with one character per number: 27 is the escape character and
  // 64 is "@".
  EXPECT_EQ(s->printing.raw_reset, "\x1B@");
  EXPECT_EQ(s->printing.raw_heading, "\x1B\x0F");
}

TEST(SpoolSettings, AlertsAndCleanUpHaveDefaults) {
  auto s = parse_settings("", "zelko.toml");
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(s->spool.alert_minutes, 30);
  EXPECT_EQ(s->spool.critical_alert_minutes, 10);
  EXPECT_EQ(s->spool.orphan_hours, 24);
  // The second parse replaces the first result, so these values come from the text alone and not
  // from the defaults checked above.
  s = parse_settings("[spool]\nalert_minutes = 60\ncritical_alert_minutes = 5\norphan_hours = 2\n",
                     "zelko.toml");
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(s->spool.alert_minutes, 60);
  EXPECT_EQ(s->spool.critical_alert_minutes, 5);
  EXPECT_EQ(s->spool.orphan_hours, 2);
}

// Each fault gives the file name passed to parse_settings, then line and column counted from 1,
// then the key and what is wrong. The column is where the value starts, not the key:
// "print_command = " is 16 characters long, so its list begins at column 17.
TEST(SpoolSettings, FaultsNameFileLineAndWhat) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The two commands know different placeholders: {file} is for printing, {pdf} and {number} for
  // faxing, and an unclosed brace counts as unknown. A timeout of 900 clashes with the default
  // reclaim time, so the fault points at the timeout, the only key written. When both keys are
  // written it points at reclaim_seconds, and equal values are refused too. The upper limits are a
  // week in minutes, 7 * 1440 = 10080, and a year in hours, 365 * 24 = 8760.
  const std::vector<Case> cases = {
      {"[spool]\nprint_command = [\"lp\", \"{printer}\", \"{file}\"]\n",
       "zelko.toml:2:17: spool.print_command: unknown placeholder in \"{printer}\" (known: "
       "{queue}, "
       "{title}, {file}, {job})"},
      {"[spool]\nprint_command = [\"lp\", \"-d\", \"{queue}\"]\n",
       "zelko.toml:2:17: spool.print_command must pass {file} to the program"},
      {"[spool]\nprint_command = []\n",
       "zelko.toml:2:17: spool.print_command must start with the program to run"},
      {"[spool]\nfax_command = [\"faxsend\", \"{pdf}\"]\n",
       "zelko.toml:2:15: spool.fax_command must pass {number} to the program"},
      {"[spool]\nfax_command = [\"faxsend\", \"{number}\", \"{file}\"]\n",
       "zelko.toml:2:15: spool.fax_command: unknown placeholder in \"{file}\" (known: {number}, "
       "{title}, {pdf}, {job})"},
      {"[spool]\nfax_command = [\"faxsend\", \"{number\", \"{pdf}\"]\n",
       "zelko.toml:2:15: spool.fax_command: unknown placeholder in \"{number\" (known: {number}, "
       "{title}, {pdf}, {job})"},
      {"[spool]\ncommand_timeout = 900\n",
       "zelko.toml:2:19: spool.reclaim_seconds must be longer than spool.command_timeout"},
      {"[spool]\ncommand_timeout = 60\nreclaim_seconds = 60\n",
       "zelko.toml:3:19: spool.reclaim_seconds must be longer than spool.command_timeout"},
      {"[spool]\nalert_minutes = 0\n",
       "zelko.toml:2:17: spool.alert_minutes must be between 1 and 10080"},
      {"[spool]\ncritical_alert_minutes = \"soon\"\n",
       "zelko.toml:2:26: spool.critical_alert_minutes must be a whole number"},
      {"[spool]\norphan_hours = -1\n",
       "zelko.toml:2:16: spool.orphan_hours must be between 1 and 8760"},
      {"[printing]\npage_size = \"A5\"\n",
       "zelko.toml:2:13: printing.page_size must be one of \"A4\", \"Letter\""},
      {"[installation]\nname = \"Lab\"\ndate_order = \"DDMMYY\"\n",
       "zelko.toml:3:14: installation.date_order must be one of \"MDY\", \"DMY\", \"YMD\""},
      {"[module]\nfile = \"../ZELKO.so\"\n",
       "zelko.toml:2:8: module.file must be a plain file name, not \"../ZELKO.so\""},
      {"[module]\ngroup = \"LAB\"\nname = \"\"\n",
       "zelko.toml:3:8: module.name must be a plain file name, not \"\""},
      {"[printing]\nformat = \"postscript\"\n",
       "zelko.toml:2:10: printing.format must be one of \"pdf\", \"text\", \"raw\""},
      {"[printing]\nheading_start = 1\n",
       "zelko.toml:2:17: printing.heading_start must be one of \"nothing\", \"new_page\""},
      {"[printing]\nraw_reset = [27, 256]\n",
       "zelko.toml:2:18: printing.raw_reset must hold byte values from 0 to 255"},
      {"[printing]\nraw_heading = \"ESC\"\n",
       "zelko.toml:2:15: printing.raw_heading must be a list of byte values"},
  };
  for (const Case& c : cases) {
    auto s = parse_settings(c.text, "zelko.toml");
    ASSERT_FALSE(s) << c.text;
    // The whole message is compared, so a change to its wording, to the order of the known names
    // or to a limit has to be made in the table as well.
    EXPECT_EQ(s.message(), c.message) << c.text;
  }
}

}  // namespace
