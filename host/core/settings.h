// Installation and station settings, read from the installation's zelko.toml. Every key is
// checked: an unknown key, a wrong type or a value out of range is an error naming file, line
// and column.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/core/address_range.h"
#include "host/core/status.h"

namespace zelko::core {

enum class DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };

struct Colours {
  uint8_t form_background = 0x17;
  uint8_t form_border = 0x1F;
  uint8_t field = 0x70;
  uint8_t selected = 0x1E;
  uint8_t counter = 0x1B;
  uint8_t popup_background = 0x70;
  uint8_t popup_border = 0x74;
  uint8_t popup_field = 0x70;
  uint8_t popup_selected = 0x1F;
};

struct StationSettings {
  long number = 1;
  int default_library = 1;
  uint32_t signon_timeout = 600;   // seconds; 0 = no limit
  std::string heading_name;        // at most 20 characters
  std::string app_name = "ZELKO";  // the host application's name, at most 8 characters
  bool tone1 = true;
  int tone1_pitch = 880;
  bool tone2 = true;
  int tone2_pitch = 440;
  Colours colours;
};

struct ModuleSettings {
  std::string group = "LAB";  // directory levels below the root holding the module
  std::string application = "ABNORM";
  std::string name = "ZELKO";     // file name of its screen library and menu, error source
  std::string file = "ZELKO.so";  // the shared library, in the module's directory
};

struct SpoolSettings {
  int max_attempts = 5;
  int retry_seconds = 60;     // first back-off; doubles with each attempt
  int poll_seconds = 2;       // how often a waiting runner looks for new jobs
  int command_timeout = 120;  // seconds a print or FAX command may run
  int reclaim_seconds = 900;  // a job left delivering this long is queued again
  // A job still undelivered this long after it was queued is logged and counted on the
  // stations' status line; a critical report's sooner.
  int alert_minutes = 30;
  int critical_alert_minutes = 10;
  // Files in TEMP that no job refers to are removed once they are this old.
  int orphan_hours = 24;
  // Argument vectors; {queue}, {title}, {file} and {job} are filled in per job.
  std::vector<std::string> print_command = {"lp", "-d", "{queue}", "-t", "{title}", "--", "{file}"};
  // {number}, {title}, {pdf} and {job}; empty: FAX jobs stay queued.
  std::vector<std::string> fax_command;
  bool delete_finished_reports = false;
};

// What a printer site's queue receives.
enum class PrintFormat { kPdf, kText, kRaw };
// What the control sequence that starts each page heading does.
enum class HeadingStart { kNothing, kNewPage };

struct PrintSettings {
  std::string page_size = "A4";  // A4 or Letter
  double margin_mm = 15;
  double font_size = 9;  // the largest size; smaller when a page would not fit
  // A monospaced TrueType font; empty or missing: the PDF's built-in Courier.
  std::string font_file = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  PrintFormat format = PrintFormat::kPdf;
  // The printer set-up: how the report file's control bytes are honoured.
  HeadingStart heading_start = HeadingStart::kNothing;
  std::string raw_reset;    // bytes a raw printer receives for control 132
  std::string raw_heading;  // bytes a raw printer receives for control 133 and its parameters
};

// Where the installation's data is kept: DATA/lab.db unless a server is named.
struct DatabaseSettings {
  std::string url;            // postgresql://HOST/DATABASE, never with a password
  std::string password_file;  // absolute; empty: PGPASSFILE or libpq's default
  // How long an import or a listener keeps writing a batch again while the server is away (a
  // restart, a failover) before it gives the batch up as not stored.
  int reconnect_seconds = 120;
};

// The results listener (`zelko import hl7 --listen`).
struct ListenerSettings {
  // The senders it takes connections from; loopback unless the file lists others.
  std::vector<AddressRange> allow = loopback_ranges();
  int max_connections = 32;  // more are closed at once, with a log line
  int idle_seconds = 600;    // a connection that sends nothing this long is closed
  // MLLP over TLS when both are set (PEM files, relative to the installation's directory);
  // with tls_client_ca, senders must show a certificate that CA signed.
  std::string tls_certificate;
  std::string tls_key;
  std::string tls_client_ca;
};

struct Settings {
  std::string lab_name = "Laboratory";
  DateOrder date_order = DateOrder::kMonthDayYear;
  StationSettings station;
  ModuleSettings module;
  std::map<int, std::string> hotkeys;  // hot key 0-19 to a program name
  SpoolSettings spool;
  PrintSettings printing;
  DatabaseSettings database;
  ListenerSettings listener;
};

// Reads and checks the file. Errors read "FILE:LINE:COLUMN: what is wrong".
Result<Settings> load_settings(const std::filesystem::path& file);
Result<Settings> parse_settings(std::string_view text, const std::string& source_name);

}  // namespace zelko::core
