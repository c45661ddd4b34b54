#include "tools/install/settings_file.h"

#include <gtest/gtest.h>

#include "tools/install/report_heading.h"

namespace {

using zelko::core::parse_settings;
using zelko::core::Settings;
using zelko::install::settings_file_text;

// Every setting changed from its default, so that a value the writer drops or garbles shows.
Settings unusual_settings() {
  Settings s;
  s.lab_name = "St. Mary's \"North\" Lab\\Annex";
  s.date_order = zelko::core::DateOrder::kDayMonthYear;
  s.station.number = 42;
  s.station.default_library = 3;
  s.station.signon_timeout = 0;
  s.station.heading_name = "North Lab";
  s.station.app_name = "LABSYS";
  s.station.tone1 = false;
  s.station.tone1_pitch = 1000;
  s.station.tone2 = false;
  s.station.tone2_pitch = 300;
  s.station.colours.form_background = 0x01;
  s.station.colours.form_border = 0x02;
  s.station.colours.field = 0x03;
  s.station.colours.selected = 0x04;
  s.station.colours.counter = 0x05;
  s.station.colours.popup_background = 0x06;
  s.station.colours.popup_border = 0x07;
  s.station.colours.popup_field = 0x08;
  s.station.colours.popup_selected = 0xFF;
  s.module.group = "GRP";
  s.module.application = "APP";
  s.module.name = "MOD";
  s.module.file = "MOD.so";
  s.hotkeys[0] = "USER ERRORLOG ERRORLOG";
  s.hotkeys[19] = "USER SIGNON SIGNON";
  s.spool.max_attempts = 9;
  s.spool.retry_seconds = 30;
  s.spool.poll_seconds = 7;
  s.spool.command_timeout = 45;
  s.spool.reclaim_seconds = 600;
  s.spool.print_command = {"lpr", "-P", "{queue}", "-T", "{title}", "{file}"};
  s.spool.fax_command = {"/usr/local/bin/send-fax", "--to", "{number}", "{pdf}"};
  s.spool.delete_finished_reports = true;
  s.spool.alert_minutes = 45;
  s.spool.critical_alert_minutes = 5;
  s.spool.orphan_hours = 48;
  s.printing.page_size = "Letter";
  s.printing.margin_mm = 12.5;
  s.printing.font_size = 10;
  s.printing.font_file = "";
  s.printing.format = zelko::core::PrintFormat::kRaw;
  s.printing.heading_start = zelko::core::HeadingStart::kNewPage;
  s.printing.raw_reset = std::string("\x1B@", 2);
  s.printing.raw_heading = std::string("\x0C\x00\xFF", 3);
  s.listener.allow = {*zelko::core::AddressRange::parse("10.20.0.0/16"),
                      *zelko::core::AddressRange::parse("fd00::/8")};
  s.listener.max_connections = 4;
  s.listener.idle_seconds = 30;
  s.listener.tls_certificate = "tls/listener.pem";
  s.listener.tls_key = "tls/listener.key";
  s.listener.tls_client_ca = "/etc/zelko/engines.pem";
  s.database.url = "postgresql://db1,db2/lab?target_session_attrs=read-write";
  s.database.password_file = "/etc/zelko/pgpass";
  s.database.reconnect_seconds = 15;
  return s;
}

TEST(SettingsFile, ReadsBackEveryValue) {
  const Settings want = unusual_settings();
  const std::string text = settings_file_text(want);
  auto got = parse_settings(text, "zelko.toml");
  ASSERT_TRUE(got) << got.message() << "\n" << text;
  EXPECT_EQ(got->lab_name, want.lab_name);
  EXPECT_EQ(got->date_order, want.date_order);
  const auto& gs = got->station;
  const auto& ws = want.station;
  EXPECT_EQ(gs.number, ws.number);
  EXPECT_EQ(gs.default_library, ws.default_library);
  EXPECT_EQ(gs.signon_timeout, ws.signon_timeout);
  EXPECT_EQ(gs.heading_name, ws.heading_name);
  EXPECT_EQ(gs.app_name, ws.app_name);
  EXPECT_EQ(gs.tone1, ws.tone1);
  EXPECT_EQ(gs.tone1_pitch, ws.tone1_pitch);
  EXPECT_EQ(gs.tone2, ws.tone2);
  EXPECT_EQ(gs.tone2_pitch, ws.tone2_pitch);
  EXPECT_EQ(gs.colours.form_background, ws.colours.form_background);
  EXPECT_EQ(gs.colours.form_border, ws.colours.form_border);
  EXPECT_EQ(gs.colours.field, ws.colours.field);
  EXPECT_EQ(gs.colours.selected, ws.colours.selected);
  EXPECT_EQ(gs.colours.counter, ws.colours.counter);
  EXPECT_EQ(gs.colours.popup_background, ws.colours.popup_background);
  EXPECT_EQ(gs.colours.popup_border, ws.colours.popup_border);
  EXPECT_EQ(gs.colours.popup_field, ws.colours.popup_field);
  EXPECT_EQ(gs.colours.popup_selected, ws.colours.popup_selected);
  EXPECT_EQ(got->module.group, want.module.group);
  EXPECT_EQ(got->module.application, want.module.application);
  EXPECT_EQ(got->module.name, want.module.name);
  EXPECT_EQ(got->module.file, want.module.file);
  EXPECT_EQ(got->hotkeys, want.hotkeys);
  EXPECT_EQ(got->spool.max_attempts, want.spool.max_attempts);
  EXPECT_EQ(got->spool.retry_seconds, want.spool.retry_seconds);
  EXPECT_EQ(got->spool.poll_seconds, want.spool.poll_seconds);
  EXPECT_EQ(got->spool.command_timeout, want.spool.command_timeout);
  EXPECT_EQ(got->spool.reclaim_seconds, want.spool.reclaim_seconds);
  EXPECT_EQ(got->spool.print_command, want.spool.print_command);
  EXPECT_EQ(got->spool.fax_command, want.spool.fax_command);
  EXPECT_EQ(got->spool.delete_finished_reports, want.spool.delete_finished_reports);
  EXPECT_EQ(got->spool.alert_minutes, want.spool.alert_minutes);
  EXPECT_EQ(got->spool.critical_alert_minutes, want.spool.critical_alert_minutes);
  EXPECT_EQ(got->spool.orphan_hours, want.spool.orphan_hours);
  EXPECT_EQ(got->printing.page_size, want.printing.page_size);
  EXPECT_DOUBLE_EQ(got->printing.margin_mm, want.printing.margin_mm);
  EXPECT_DOUBLE_EQ(got->printing.font_size, want.printing.font_size);
  EXPECT_EQ(got->printing.font_file, want.printing.font_file);
  EXPECT_EQ(got->printing.format, want.printing.format);
  EXPECT_EQ(got->printing.heading_start, want.printing.heading_start);
  EXPECT_EQ(got->printing.raw_reset, want.printing.raw_reset);
  EXPECT_EQ(got->printing.raw_heading, want.printing.raw_heading);
  EXPECT_EQ(got->listener.allow, want.listener.allow);
  EXPECT_EQ(got->listener.max_connections, want.listener.max_connections);
  EXPECT_EQ(got->listener.idle_seconds, want.listener.idle_seconds);
  EXPECT_EQ(got->listener.tls_certificate, want.listener.tls_certificate);
  EXPECT_EQ(got->listener.tls_key, want.listener.tls_key);
  EXPECT_EQ(got->listener.tls_client_ca, want.listener.tls_client_ca);
  EXPECT_EQ(got->database.url, want.database.url);
  EXPECT_EQ(got->database.password_file, want.database.password_file);
  EXPECT_EQ(got->database.reconnect_seconds, want.database.reconnect_seconds);
}

TEST(SettingsFile, DefaultsReadBackAsDefaults) {
  auto got = parse_settings(settings_file_text(Settings{}), "zelko.toml");
  ASSERT_TRUE(got) << got.message();
  EXPECT_EQ(got->station.number, 1);
  EXPECT_EQ(got->module.file, "ZELKO.so");
  EXPECT_TRUE(got->hotkeys.empty());
  EXPECT_EQ(got->listener.allow, zelko::core::loopback_ranges());
}

TEST(SettingsFile, EverySectionIsExplained) {
  const std::string text = settings_file_text(Settings{});
  for (const char* section : {"[installation]", "[station]", "[station.tones]", "[station.colours]",
                              "[module]", "[hotkeys]", "[spool]", "[printing]", "[listener]"}) {
    const size_t at = text.find(std::string("\n") + section + "\n");
    ASSERT_NE(at, std::string::npos) << section;
    const size_t next_line = text.find('\n', at + 1) + 1;
    EXPECT_EQ(text[next_line], '#') << section << " has no comment under it";
  }
}

TEST(TomlQuoted, EscapesWhatTomlNeeds) {
  struct Case {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\there", "\"tab\\there\""},
      {"bell\x07", "\"bell\\u0007\""},
  };
  for (const Case& c : cases) EXPECT_EQ(zelko::install::toml_quoted(c.text), c.quoted) << c.text;
}

TEST(ReportHeading, EightPaddedLinesAfterTheCount) {
  auto bytes = zelko::install::report_heading_bytes({"Riverside Lab", "", "Phone 555-0100"});
  ASSERT_TRUE(bytes) << bytes.message();
  ASSERT_EQ(bytes->size(), 2u + 8 * 80);
  EXPECT_EQ(bytes->substr(0, 2), std::string("\x03\x00", 2));
  EXPECT_EQ(bytes->substr(2, 80), "Riverside Lab" + std::string(67, ' '));
  EXPECT_EQ(bytes->substr(82, 80), std::string(80, ' '));
  EXPECT_EQ(bytes->substr(162, 80), "Phone 555-0100" + std::string(66, ' '));
  EXPECT_EQ(bytes->substr(242), std::string(5 * 80, ' '));
}

TEST(ReportHeading, RefusesWhatDoesNotFit) {
  auto wide = zelko::install::report_heading_bytes({std::string(81, 'x')});
  ASSERT_FALSE(wide);
  EXPECT_NE(wide.message().find("line 1 is 81 characters"), std::string::npos) << wide.message();
  auto many = zelko::install::report_heading_bytes(std::vector<std::string>(9, "x"));
  ASSERT_FALSE(many);
  EXPECT_NE(many.message().find("at most 8 lines"), std::string::npos) << many.message();
}

}  // namespace
