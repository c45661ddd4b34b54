// The spool and printing keys of zelko.toml: command templates, the printer set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/settings.h"

namespace {

using zelko::core::HeadingStart;
using zelko::core::parse_settings;
using zelko::core::PrintFormat;

TEST(SpoolSettings, DefaultsPrintWithLp) {
  auto s = parse_settings("", "zelko.toml");
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(s->spool.print_command,
            (std::vector<std::string>{"lp", "-d", "{queue}", "-t", "{title}", "--", "{file}"}));
  EXPECT_TRUE(s->spool.fax_command.empty());
  EXPECT_EQ(s->printing.format, PrintFormat::kPdf);
  EXPECT_EQ(s->printing.heading_start, HeadingStart::kNothing);
}

TEST(SpoolSettings, ReadsCommandsAndPrinterSetUp) {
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
  EXPECT_EQ(s->spool.fax_command[1], "--to={number}");
  EXPECT_EQ(s->spool.print_command.front(), "lpr");
  EXPECT_EQ(s->spool.command_timeout, 30);
  EXPECT_EQ(s->spool.reclaim_seconds, 120);
  EXPECT_EQ(s->printing.format, PrintFormat::kRaw);
  EXPECT_EQ(s->printing.heading_start, HeadingStart::kNewPage);
  EXPECT_EQ(s->printing.raw_reset, "\x1B@");
  EXPECT_EQ(s->printing.raw_heading, "\x1B\x0F");
}

TEST(SpoolSettings, FaultsNameFileLineAndWhat) {
  struct Case {
    std::string text;
    std::string message;
  };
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
       "zelko.toml: spool.reclaim_seconds must be longer than spool.command_timeout"},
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
    EXPECT_EQ(s.message(), c.message) << c.text;
  }
}

}  // namespace
