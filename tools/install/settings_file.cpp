/*
 * Writes the settings of an installation as commented TOML text. settings_file_text sets out the
 * tables in a fixed order, and the small helpers above it turn each value into its TOML form:
 * bytes as hex, reals with a point, lists in brackets and strings through toml_quoted. Nothing
 * here checks ranges or touches a file; create_installation parses the text back before it stores
 * it. The order of the output matters, because a TOML key belongs to the last table header above
 * it.
 */
#include "tools/install/settings_file.h"

#include <cstdio>
#include <sstream>

namespace zelko::install {
namespace {

// Two digits with leading zero, as TOML hex integers: 30 becomes 0x1E and 7 becomes 0x07.
std::string hex_byte(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// A TOML float: always with a decimal point, so that the file reads as intended.
std::string real(double value) {
  char text[32];
  // %g keeps six significant digits and drops zeros at the end, so 12.0 comes out as "12" and 10.5
  // as "10.5".
  std::snprintf(text, sizeof text, "%g", value);
  std::string s = text;
  // "12" becomes "12.0", since a bare 12 would be a TOML integer. Text with a point or an exponent
  // is a float already, and the "n" covers "inf" and "nan", which must not get ".0" added.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// A stream writes a bool as 1 or 0 by default, which TOML would read as an integer.
std::string boolean(bool value) { return value ? "true" : "false"; }

// Each item is quoted by itself, so a command's arguments stay apart even when one holds blanks or
// commas. An empty list gives "[]".
std::string text_list(const std::vector<std::string>& items) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += ", ";
    s += toml_quoted(items[i]);
  }
  return s + "]";
}

// For control sequences, which may hold bytes that do not belong in a TOML string: the two bytes
// 0x1B and 0x45 become [0x1B, 0x45].
std::string byte_list(const std::string& bytes) {
  std::string s = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ", ";
    s += hex_byte(static_cast<uint8_t>(bytes[i]));
  }
  return s + "]";
}

// Uses each range's own text form, so what is written here has to be a form the settings parser
// accepts.
std::string address_list(const std::vector<core::AddressRange>& ranges) {
  std::vector<std::string> texts;
  for (const core::AddressRange& r : ranges) texts.push_back(r.text());
  return text_list(texts);
}

// The words must be the ones the settings parser knows. With no default in the switch, a compiler
// can warn about an enumerator that has no case; a value without one would be written as "pdf".
const char* format_text(core::PrintFormat format) {
  switch (format) {
    case core::PrintFormat::kText:
      return "text";
    case core::PrintFormat::kRaw:
      return "raw";
    case core::PrintFormat::kPdf:
      break;
  }
  return "pdf";
}

// Whatever is not kNewPage is written as "nothing", so a third kind of start needs its own branch
// here.
const char* heading_start_text(core::HeadingStart start) {
  return start == core::HeadingStart::kNewPage ? "new_page" : "nothing";
}

// As in format_text, the last case leaves the switch and shares its answer with values that have
// no case: both give "MDY".
const char* date_order_text(core::DateOrder order) {
  switch (order) {
    case core::DateOrder::kDayMonthYear:
      return "DMY";
    case core::DateOrder::kYearMonthDay:
      return "YMD";
    case core::DateOrder::kMonthDayYear:
      break;
  }
  return "MDY";
}

}  // namespace

// Gives a TOML basic string, quotes included. Quotes and backslashes have to be escaped, or the
// string would end early or be read as another escape: C:\lab is written as "C:\\lab".
std::string toml_quoted(std::string_view text) {
  std::string s = "\"";
  // Read as unsigned, so that bytes of 0x80 and up, as in UTF-8 letters, are not taken for
  // negative numbers and escaped as control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        s += "\\\"";
        break;
      case '\\':
        s += "\\\\";
        break;
      case '\n':
        s += "\\n";
        break;
      case '\t':
        s += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04X", c);
          s += code;
        } else {
          // UTF-8 sequences pass through byte by byte, so the result is valid TOML only when the
          // text given is valid UTF-8.
          s += static_cast<char>(c);
        }
    }
  }
  return s + "\"";
}

// Writes every table except [database] whatever the settings hold, default values included, so the
// finished file shows an administrator each key with its explanation. A key added here must also
// be known to the parser, which refuses unknown ones, and its explanation should agree with the
// range the parser checks.
std::string settings_file_text(const core::Settings& settings) {
  const core::StationSettings& st = settings.station;
  const core::Colours& co = st.colours;
  const core::ModuleSettings& mo = settings.module;
  const core::SpoolSettings& sp = settings.spool;
  const core::PrintSettings& pr = settings.printing;
  const core::ListenerSettings& li = settings.listener;
  std::ostringstream out;
  // The explanations are part of the output. Each line of them needs its own "#" and line end:
  // without the "\n" the key that follows would become part of the comment. The keys of [station]
  // come before [station.tones] and [station.colours], as they would otherwise land in those
  // tables.
  out << "# Settings of this Zelko installation and of its stations, read when a station or an\n"
         "# administration command starts. Every key is checked: a misspelt key, a wrong type or\n"
         "# a value out of range stops the program with the file, line and column of the fault.\n"
         "# A station started with `zelko --station N` uses N in place of station.number.\n"
         "\n"
         "[installation]\n"
         "# The laboratory's name (at most 60 characters).\n"
      << "name = " << toml_quoted(settings.lab_name) << "\n"
      << "# How dates are typed and shown: \"MDY\" (12/23/26), \"DMY\" (23/12/26) or \"YMD\".\n"
      << "date_order = \"" << date_order_text(settings.date_order) << "\"\n"
      << "\n"
         "[station]\n"
         "# This station's number (0 to 9999). Stored choices such as a report's last\n"
         "# destination are kept per station under it.\n"
      << "number = " << st.number << "\n"
      << "# Screen library number used when the signed-on technologist's own library is\n"
         "# missing: library 1 is the file ending in .L01.\n"
      << "default_library = " << st.default_library << "\n"
      << "# Seconds a sign-on stays confirmed for commands that need a right; 0 = no limit.\n"
      << "signon_timeout = " << st.signon_timeout << "\n"
      << "# Name printed in the date line of every report page (at most 20 characters).\n"
      << "heading_name = " << toml_quoted(st.heading_name) << "\n"
      << "# The host application's name (at most 8 characters), recorded in error-log entries\n"
         "# and print jobs.\n"
      << "app_name = " << toml_quoted(st.app_name) << "\n"
      << "\n"
         "[station.tones]\n"
         "# Tone 1 marks good news (a report queued), tone 2 a refusal or an error.\n"
         "# Pitches in hertz, 20 to 20000.\n"
      << "tone1 = " << boolean(st.tone1) << "\n"
      << "tone1_pitch = " << st.tone1_pitch << "\n"
      << "tone2 = " << boolean(st.tone2) << "\n"
      << "tone2_pitch = " << st.tone2_pitch << "\n"
      << "\n"
         "[station.colours]\n"
         "# Text attributes of one byte: foreground colour in the low 4 bits (8 and up are the\n"
         "# bright colours), background in the next 3 bits. Colours: 0 black, 1 blue, 2 green,\n"
         "# 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey; 0x1E is yellow on blue.\n"
      << "form_background = " << hex_byte(co.form_background) << "  # the report form\n"
      << "form_border = " << hex_byte(co.form_border) << "\n"
      << "field = " << hex_byte(co.field) << "  # fields of the report form and of sign-on\n"
      << "selected = " << hex_byte(co.selected) << "  # the field holding the cursor\n"
      << "counter = " << hex_byte(co.counter) << "  # the report's progress counters\n"
      << "popup_background = " << hex_byte(co.popup_background) << "  # popups and pick lists\n"
      << "popup_border = " << hex_byte(co.popup_border) << "\n"
      << "popup_field = " << hex_byte(co.popup_field) << "\n"
      << "popup_selected = " << hex_byte(co.popup_selected) << "\n"
      << "\n"
         "[module]\n"
         "# The report module: its files lie in GROUP/APPLICATION below the installation\n"
         "# directory; NAME names its screen library (NAME.L01), its menu bar file (NAME) and\n"
         "# its error-log entries; FILE is the shared library the station loads.\n"
      << "group = " << toml_quoted(mo.group) << "\n"
      << "application = " << toml_quoted(mo.application) << "\n"
      << "name = " << toml_quoted(mo.name) << "\n"
      << "file = " << toml_quoted(mo.file) << "\n"
      << "\n"
         "[hotkeys]\n"
         "# Host hot keys 0 to 19 (menu commands 80 to 99 of the module), each naming the program\n"
         "# it starts by its three names or by a short name: \"report\", \"errorlog\", \"spool\",\n"
         "# \"signon\", or \"leave\" to leave the station. For example:\n"
         "#   0 = \"USER ERRORLOG ERRORLOG\"\n"
         "#   1 = \"spool\"\n";
  // Has to stay directly behind the [hotkeys] header, before the next table begins. Each entry
  // becomes a line such as 1 = "spool"; with no hot keys the table is left empty but for its
  // explanation.
  for (const auto& [number, program] : settings.hotkeys) {
    out << number << " = " << toml_quoted(program) << "\n";
  }
  // Starts with an empty line, which parts [spool] from the hot keys or, when there are none, from
  // the examples above. Whole numbers go straight to the stream, while the two page measures pass
  // through real so that they are read back as floats.
  out << "\n"
         "[spool]\n"
         "# The print spooler: how often a failed delivery is tried again, the first wait\n"
         "# between tries in seconds (it doubles each time), how often a waiting spool runner\n"
         "# looks for new jobs, how long a print or FAX command may run, and after how long a\n"
         "# job left half-delivered (its runner stopped) is queued again.\n"
      << "max_attempts = " << sp.max_attempts << "\n"
      << "retry_seconds = " << sp.retry_seconds << "\n"
      << "poll_seconds = " << sp.poll_seconds << "\n"
      << "command_timeout = " << sp.command_timeout << "\n"
      << "reclaim_seconds = " << sp.reclaim_seconds << "\n"
      << "# The program and arguments that print a job on a printer site's queue, run without a\n"
         "# shell; {queue}, {title}, {file} and {job} are filled in for each job.\n"
      << "print_command = " << text_list(sp.print_command) << "\n"
      << "# The program that sends a FAX job, with {number}, {title}, {pdf} and {job}; empty\n"
         "# keeps FAX jobs queued.\n"
      << "fax_command = " << text_list(sp.fax_command) << "\n"
      << "# Whether a report file is deleted once its job is finished for good (done, or\n"
         "# failed after its last attempt).\n"
      << "delete_finished_reports = " << boolean(sp.delete_finished_reports) << "\n"
      << "# Minutes a job may wait undelivered (still queued, or failed) before an error-log\n"
         "# entry is written for it and the stations' status line counts it as not delivered;\n"
         "# critical_alert_minutes for a Critical Results Report.\n"
      << "alert_minutes = " << sp.alert_minutes << "\n"
      << "critical_alert_minutes = " << sp.critical_alert_minutes << "\n"
      << "# Hours after which a file in DATA/TEMP that no job refers to (left by a report or a\n"
         "# runner that was stopped) is removed by `zelko spool purge` and by the spool runner.\n"
      << "orphan_hours = " << sp.orphan_hours << "\n"
      << "\n"
         "[printing]\n"
         "# What printer queues receive: \"pdf\" pages, UTF-8 \"text\" with form feeds, or\n"
         "# \"raw\" code page 437 text with CR LF and form feeds, for a line printer's raw queue.\n"
      << "format = \"" << format_text(pr.format) << "\"\n"
      << "# PDF pages: \"A4\" or \"Letter\", margins in millimetres, the largest font size in\n"
         "# points (smaller when a page would not fit) and a monospaced TrueType font (empty:\n"
         "# the PDF's own Courier; a font that is missing or unusable is said once by the spool\n"
         "# runner, which uses Courier).\n"
      << "page_size = " << toml_quoted(pr.page_size) << "\n"
      << "margin_mm = " << real(pr.margin_mm) << "\n"
      << "font_size = " << real(pr.font_size) << "\n"
      << "font_file = " << toml_quoted(pr.font_file) << "\n"
      << "# The control that starts each page heading: \"nothing\", or \"new_page\" to begin a\n"
         "# new sheet; the bytes a raw printer receives for the report's reset control and\n"
         "# for its heading control (byte values 0 to 255).\n"
      << "heading_start = \"" << heading_start_text(pr.heading_start) << "\"\n"
      << "raw_reset = " << byte_list(pr.raw_reset) << "\n"
      << "raw_heading = " << byte_list(pr.raw_heading) << "\n"
      << "\n"
         "[listener]\n"
         "# The results listener, `zelko import hl7 --listen PORT`: the senders it takes\n"
         "# connections from (address ranges such as \"10.20.0.0/16\" or \"fd00::/8\"; others are\n"
         "# closed at once and logged), how many connections it serves at once, and after how\n"
         "# many seconds without a byte a connection is closed.\n"
      << "allow = " << address_list(settings.listener.allow) << "\n"
      << "max_connections = " << li.max_connections << "\n"
      << "idle_seconds = " << li.idle_seconds << "\n"
      << "# MLLP over TLS: the listener's certificate (with its chain) and key, PEM files that\n"
         "# other users cannot read (chmod 0600 or 0640), relative to this directory or absolute;\n"
         "# empty: plain TCP. With tls_client_ca, a sender must show a certificate signed by one\n"
         "# of the CAs in that file.\n"
      << "tls_certificate = " << toml_quoted(li.tls_certificate) << "\n"
      << "tls_key = " << toml_quoted(li.tls_key) << "\n"
      << "tls_client_ca = " << toml_quoted(li.tls_client_ca) << "\n";
  // Left out when there is no URL, so that the installation uses its own database file. It comes
  // last in the file; reconnect_seconds must follow the table text directly to belong to
  // [database].
  if (!settings.database.url.empty()) {
    out << "\n"
        << database_table_text(settings.database)
        << "# How long an import or a listener writes a batch again while the server is away (a\n"
           "# restart, a failover) before it gives the batch up as not stored.\n"
        << "reconnect_seconds = " << settings.database.reconnect_seconds << "\n";
  }
  return out.str();
}

// Gives only the header, the URL and, if set, the password file, so a caller that wants further
// keys of this table adds them right behind the text, as settings_file_text does.
std::string database_table_text(const core::DatabaseSettings& db) {
  std::string text =
      "[database]\n"
      "# The PostgreSQL database that holds this installation's data in place of\n"
      "# DATA/lab.db. Never with a password: libpq reads it from password_file (a file\n"
      "# private to its owner, in libpq's format), else from PGPASSFILE or ~/.pgpass.\n"
      "url = " +
      toml_quoted(db.url) + "\n";
  // The key is left out when empty, which leaves libpq to its usual places for a password.
  if (!db.password_file.empty()) text += "password_file = " + toml_quoted(db.password_file) + "\n";
  return text;
}

}  // namespace zelko::install
