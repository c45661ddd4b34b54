/*
 * Turns TOML text into a Settings value that starts from the defaults and is overwritten key by
 * key. load_settings reads the file and hands its text to parse_settings, which passes the root
 * reader from section to section; a section with fixed keys gets a TableReader of its own. The
 * readers share one error string: the first problem fills it, and after that their reads change
 * nothing. A reader notes the keys it was asked for, and its finish(), called last, refuses the
 * rest. The module section has to be read before the hot keys, which are checked against it.
 */
#include "host/core/settings.h"

#include <toml++/toml.h>

#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>

#include "host/core/station_programs.h"

namespace zelko::core {
namespace {

// Builds the "source:line:column" prefix from the start of the region, so a message points at the
// first character of the offending item.
std::string where(const std::string& source, const toml::source_region& region) {
  return source + ":" + std::to_string(region.begin.line) + ":" +
         std::to_string(region.begin.column);
}

// Walks one table, reading known keys and refusing every other.
class TableReader {
 public:
  // The table and the source name are held by reference and the error by pointer, so all three
  // must outlive the reader. The path is the dotted prefix used in messages, empty for the root.
  TableReader(const toml::table& table, std::string path, const std::string& source,
              std::string* error)
      : table_(table), path_(std::move(path)), source_(source), error_(error) {}

  // A non-empty error string is the failure flag. Since nested and sibling readers share that
  // string, a failure in one stops them all.
  bool failed() const { return !error_->empty(); }

  void fail(const toml::node& node, const std::string& what) { fail_at(node.source(), what); }
  void fail_at(const toml::source_region& region, const std::string& what) {
    // Only the first error is kept; later ones may merely follow from it.
    if (error_->empty()) *error_ = where(source_, region) + ": " + what;
  }

  // With path "station" the key "number" becomes "station.number"; at the root the key stands
  // alone.
  std::string key_name(std::string_view key) const {
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }

  // Leaves out at its default when the key is absent or an error already stands. Both bounds are
  // inclusive and must fit Int, because the cast at the end does no check of its own.
  template <typename Int>
  void integer(std::string_view key, Int& out, int64_t min, int64_t max) {
    // Noted before any early return, so that finish() knows the key even when its value is absent
    // or refused.
    seen_.insert(std::string(key));
    const toml::node* node = table_.get(key);
    if (!node || failed()) return;
    auto v = node->value<int64_t>();
    // value<int64_t>() may convert from other TOML types, so the type test is what refuses a value
    // such as 2.0 or true.
    if (!node->is_integer() || !v) return fail(*node, key_name(key) + " must be a whole number");
    if (*v < min || *v > max) {
      return fail(*node, key_name(key) + " must be between " + std::to_string(min) + " and " +
                             std::to_string(max));
    }
    out = static_cast<Int>(*v);
  }

  void real(std::string_view key, double& out, double min, double max) {
    seen_.insert(std::string(key));
    const toml::node* node = table_.get(key);
    if (!node || failed()) return;
    auto v = node->value<double>();
    // A whole number is welcome here too: margin_mm = 15 reads as 15.0. The type test keeps out
    // booleans, which value() might convert.
    if (!(node->is_floating_point() || node->is_integer()) || !v) {
      return fail(*node, key_name(key) + " must be a number");
    }
    if (*v < min || *v > max) return fail(*node, key_name(key) + " is out of range");
    out = *v;
  }

  void boolean(std::string_view key, bool& out) {
    seen_.insert(std::string(key));
    const toml::node* node = table_.get(key);
    if (!node || failed()) return;
    if (!node->is_boolean()) return fail(*node, key_name(key) + " must be true or false");
    // The optional can be dereferenced unchecked because is_boolean() has just held.
    out = *node->value<bool>();
  }

  void text(std::string_view key, std::string& out, size_t max_length) {
    seen_.insert(std::string(key));
    const toml::node* node = table_.get(key);
    if (!node || failed()) return;
    if (!node->is_string()) return fail(*node, key_name(key) + " must be a text in quotes");
    std::string v = *node->value<std::string>();
    if (v.size() > max_length) {
      return fail(*node,
                  key_name(key) + " is longer than " + std::to_string(max_length) + " characters");
    }
    out = std::move(v);
  }

  void text_list(std::string_view key, std::vector<std::string>& out) {
    seen_.insert(std::string(key));
    const toml::node* node = table_.get(key);
    if (!node || failed()) return;
    const toml::array* array = node->as_array();
    if (!array) return fail(*node, key_name(key) + " must be a list of texts");
    // Gathered in a local list so that out changes only when each item has passed. The new list
    // then replaces the default as a whole; nothing is appended to it.
    std::vector<std::string> values;
    for (const toml::node& item : *array) {
      if (!item.is_string()) return fail(item, key_name(key) + " must hold texts only");
      values.push_back(*item.value<std::string>());
    }
    out = std::move(values);
  }

  // A list of byte values, 0 to 255, kept as the bytes themselves.
  void byte_list(std::string_view key, std::string& out) {
    seen_.insert(std::string(key));
    const toml::node* node = table_.get(key);
    if (!node || failed()) return;
    const toml::array* array = node->as_array();
    if (!array) return fail(*node, key_name(key) + " must be a list of byte values");
    std::string bytes;
    for (const toml::node& item : *array) {
      auto v = item.value<int64_t>();
      // The range test comes before the cast to char, which would otherwise fold 256 to 0. A 0 in
      // the list is kept, as std::string carries its own length: [27, 0] gives two bytes.
      if (!item.is_integer() || !v || *v < 0 || *v > 255) {
        return fail(item, key_name(key) + " must hold byte values from 0 to 255");
      }
      bytes.push_back(static_cast<char>(*v));
    }
    out = std::move(bytes);
  }

  // A list of address ranges in CIDR notation; an empty list takes no connection at all.
  void address_ranges(std::string_view key, std::vector<AddressRange>& out) {
    seen_.insert(std::string(key));
    const toml::node* node = table_.get(key);
    if (!node || failed()) return;
    const toml::array* array = node->as_array();
    if (!array) return fail(*node, key_name(key) + " must be a list of address ranges");
    // As with the other lists, the parsed ranges replace the default set, so a file that lists its
    // own senders must name loopback again if it is still wanted.
    std::vector<AddressRange> ranges;
    for (const toml::node& item : *array) {
      if (!item.is_string()) return fail(item, key_name(key) + " must hold texts only");
      auto range = AddressRange::parse(*item.value<std::string>());
      // The parser's own message is appended, and the position is that of the item, not of the
      // whole list.
      if (!range) return fail(item, key_name(key) + ": " + range.message());
      ranges.push_back(*range);
    }
    out = std::move(ranges);
  }

  // One of a fixed set of words; returns its index, or -1 when the key is absent.
  int choice(std::string_view key, std::initializer_list<const char*> words) {
    // Callers turn the index into an enum value, so the order of the words must match the order of
    // the enumerators. -1 also comes back after an error, which lets a caller skip the assignment
    // with one test.
    seen_.insert(std::string(key));
    const toml::node* node = table_.get(key);
    if (!node || failed()) return -1;
    std::string allowed;
    for (const char* w : words)
      allowed += (allowed.empty() ? "\"" : ", \"") + std::string(w) + "\"";
    // A value that is not a string falls through to the same message as an unknown word, since the
    // list of allowed words answers both mistakes.
    if (node->is_string()) {
      const std::string v = *node->value<std::string>();
      int index = 0;
      for (const char* w : words) {
        if (v == w) return index;
        ++index;
      }
    }
    fail(*node, key_name(key) + " must be one of " + allowed);
    return -1;
  }

  // Looks a key up without noting it as seen and without regard to earlier errors. The section
  // readers use it after the normal read, to learn whether the file sets a key and where to point
  // a message.
  const toml::node* node(std::string_view key) const { return table_.get(key); }

  // Returns null for an absent table, for a value that is no table and after any earlier error.
  // Callers return at once on null, which leaves their defaults in place.
  const toml::table* subtable(std::string_view key) {
    seen_.insert(std::string(key));
    const toml::node* node = table_.get(key);
    if (!node || failed()) return nullptr;
    if (!node->is_table()) {
      fail(*node, key_name(key) + " must be a table");
      return nullptr;
    }
    return node->as_table();
  }

  // Refuses keys that no reader asked for.
  void finish() {
    // Must run after the last read of this table, because a key not yet asked for would count as
    // unknown. An earlier error is left to stand.
    if (failed()) return;
    for (const auto& [key, node] : table_) {
      if (!seen_.count(std::string(key.str()))) {
        // Points at the key itself rather than its value, as the name is what is wrong.
        return fail_at(key.source(), "unknown setting " + key_name(key.str()));
      }
    }
  }

 private:
  const toml::table& table_;
  std::string path_;
  const std::string& source_;
  std::string* error_;
  // Keys asked for so far, whether or not the table holds them.
  std::set<std::string> seen_;
};

// Takes the station's reader as parent, so that "colours" counts as a known key there. The limit
// of 255 is what a uint8_t field can hold.
void read_colours(TableReader& parent, Colours& c, const std::string& source, std::string* error) {
  const toml::table* t = parent.subtable("colours");
  if (!t) return;
  TableReader r(*t, "station.colours", source, error);
  r.integer("form_background", c.form_background, 0, 255);
  r.integer("form_border", c.form_border, 0, 255);
  r.integer("field", c.field, 0, 255);
  r.integer("selected", c.selected, 0, 255);
  r.integer("counter", c.counter, 0, 255);
  r.integer("popup_background", c.popup_background, 0, 255);
  r.integer("popup_border", c.popup_border, 0, 255);
  r.integer("popup_field", c.popup_field, 0, 255);
  r.integer("popup_selected", c.popup_selected, 0, 255);
  r.finish();
}

void read_station(TableReader& root, StationSettings& s, const std::string& source,
                  std::string* error) {
  const toml::table* t = root.subtable("station");
  if (!t) return;
  TableReader r(*t, "station", source, error);
  r.integer("number", s.number, 0, 9999);
  r.integer("default_library", s.default_library, 0, 999);
  // The upper limit is 365 days, 31,536,000 seconds, which fits the uint32_t field.
  r.integer("signon_timeout", s.signon_timeout, 0, 86400 * 365);
  r.text("heading_name", s.heading_name, 20);
  r.text("app_name", s.app_name, 8);
  // The tones have a table of their own in the file but are stored flat in StationSettings. Their
  // reader needs its own finish(), as the station's only checks the key "tones".
  if (const toml::table* tones = r.subtable("tones")) {
    TableReader tr(*tones, "station.tones", source, error);
    tr.boolean("tone1", s.tone1);
    tr.integer("tone1_pitch", s.tone1_pitch, 20, 20000);
    tr.boolean("tone2", s.tone2);
    tr.integer("tone2_pitch", s.tone2_pitch, 20, 20000);
    tr.finish();
  }
  read_colours(r, s.colours, source, error);
  r.finish();
}

void read_module(TableReader& root, ModuleSettings& m, const std::string& source,
                 std::string* error) {
  const toml::table* t = root.subtable("module");
  if (!t) return;
  TableReader r(*t, "module", source, error);
  r.text("group", m.group, 8);
  r.text("application", m.application, 8);
  r.text("name", m.name, 8);
  r.text("file", m.file, 255);
  // Pairs each key with a reference to the value just read, so one loop can check all four.
  struct Part {
    const char* key;
    const std::string& value;
  };
  for (const Part& part : {Part{"group", m.group}, Part{"application", m.application},
                           Part{"name", m.name}, Part{"file", m.file}}) {
    const std::string& v = part.value;
    const toml::node* node = r.node(part.key);
    // Only keys present in the file are checked. A slash, an empty text, "." or ".." is refused so
    // that each value stays a single path component: "LAB/X" fails, "LAB" passes.
    if (node && (v.empty() || v.find('/') != std::string::npos || v == "." || v == "..")) {
      r.fail(*node, r.key_name(part.key) + " must be a plain file name, not \"" + v + "\"");
    }
  }
  r.finish();
}

// A hot key must name a program of this station (the module as [module] names it), so that a
// slip in the file is found when it is read and not when the key is pressed.
void read_hotkeys(TableReader& root, std::map<int, std::string>& hotkeys,
                  const ModuleSettings& module, const std::string& source, std::string* error) {
  const toml::table* t = root.subtable("hotkeys");
  if (!t) return;
  // The keys here are numbers, not a fixed set of names, so the loop checks each one itself and no
  // TableReader or finish() is needed.
  for (const auto& [key, node] : *t) {
    int number = -1;
    std::istringstream in{std::string(key.str())};
    in >> number;
    // The whole key has to be consumed: "7" ends at the end of the stream and passes, while "7x"
    // stops before the x and is refused. An empty key sets the fail bit.
    if (!in.eof() || in.fail() || number < 0 || number > 19) {
      *error = where(source, node.source()) + ": hot key numbers run from 0 to 19";
      return;
    }
    if (!node.is_string()) {
      *error = where(source, node.source()) + ": hotkeys." + std::string(key.str()) +
               " must name a program in quotes";
      return;
    }
    const std::string text = *node.value<std::string>();
    // Resolved against the module settings already read, so "report" and the module's own three
    // names both work.
    if (auto choice = parse_program_choice(text, module); !choice) {
      *error = where(source, node.source()) + ": hotkeys." + std::string(key.str()) + ": " +
               choice.message();
      return;
    }
    // The text is stored as written, not as the resolved program; hot_key_title parses it again
    // when a title is needed.
    hotkeys[number] = text;
  }
}

// A command template: a program and its arguments, with placeholders in braces that each job
// fills in. Unknown placeholders and templates missing a required one are refused.
void check_command(TableReader& r, std::string_view key, const std::vector<std::string>& argv,
                   std::initializer_list<const char*> known,
                   std::initializer_list<const char*> required) {
  const toml::node* node = r.node(key);
  // A command left at its default is not checked. After an error argv may still hold the default,
  // so judging it against this node would mislead.
  if (!node || r.failed()) return;
  if (argv.empty() || argv.front().empty()) {
    return r.fail(*node, r.key_name(key) + " must start with the program to run");
  }
  std::set<std::string> used;
  for (const std::string& arg : argv) {
    // One argument may hold several placeholders. In "{title}-{job}" the first brace is at 0 and
    // gives "{title}"; the search goes on from 1, finds the next at 8 and gives "{job}".
    for (size_t at = arg.find('{'); at != std::string::npos; at = arg.find('{', at + 1)) {
      const size_t end = arg.find('}', at);
      // The name keeps its braces, as the lists of known names do. An unclosed brace gives an
      // empty name, which matches nothing and is refused.
      const std::string name = end == std::string::npos ? "" : arg.substr(at, end - at + 1);
      bool ok = false;
      for (const char* k : known) ok = ok || name == k;
      if (!ok) {
        std::string list;
        for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
        return r.fail(*node, r.key_name(key) + ": unknown placeholder in \"" + arg +
                                 "\" (known: " + list + ")");
      }
      used.insert(name);
    }
  }
  for (const char* req : required) {
    // It is enough that a required placeholder occurs once, in whichever argument.
    if (!used.count(req)) {
      return r.fail(*node, r.key_name(key) + " must pass " + std::string(req) + " to the program");
    }
  }
}

void read_spool(TableReader& root, SpoolSettings& s, const std::string& source,
                std::string* error) {
  const toml::table* t = root.subtable("spool");
  if (!t) return;
  TableReader r(*t, "spool", source, error);
  r.integer("max_attempts", s.max_attempts, 1, 100);
  r.integer("retry_seconds", s.retry_seconds, 1, 86400);
  r.integer("poll_seconds", s.poll_seconds, 1, 3600);
  r.integer("command_timeout", s.command_timeout, 1, 86400);
  r.integer("reclaim_seconds", s.reclaim_seconds, 60, 7 * 86400);
  r.text_list("print_command", s.print_command);
  check_command(r, "print_command", s.print_command, {"{queue}", "{title}", "{file}", "{job}"},
                {"{file}"});
  r.text_list("fax_command", s.fax_command);
  // An empty FAX command is a valid setting, but check_command refuses an empty list, so it is
  // called only when there is something to check. The print command has no such exception.
  if (!s.fax_command.empty()) {
    check_command(r, "fax_command", s.fax_command, {"{number}", "{title}", "{pdf}", "{job}"},
                  {"{number}", "{pdf}"});
  }
  r.boolean("delete_finished_reports", s.delete_finished_reports);
  // Both alert limits run up to one week, 10,080 minutes.
  r.integer("alert_minutes", s.alert_minutes, 1, 7 * 24 * 60);
  r.integer("critical_alert_minutes", s.critical_alert_minutes, 1, 7 * 24 * 60);
  r.integer("orphan_hours", s.orphan_hours, 1, 24 * 365);
  // A live runner must never lose its job to another: the give-back time-out outlasts the
  // longest command.
  if (s.reclaim_seconds <= s.command_timeout) {
    const toml::node* node = r.node("reclaim_seconds");
    // The clash can come from either key, so the message points at reclaim_seconds if the file
    // sets it and otherwise at command_timeout. With neither in the file there is no position to
    // give, only the file name.
    if (!node) node = r.node("command_timeout");
    if (node) {
      r.fail(*node, "spool.reclaim_seconds must be longer than spool.command_timeout");
    } else if (error->empty()) {
      *error = source + ": spool.reclaim_seconds must be longer than spool.command_timeout";
    }
  }
  r.finish();
}

void read_printing(TableReader& root, PrintSettings& p, const std::string& source,
                   std::string* error) {
  const toml::table* t = root.subtable("printing");
  if (!t) return;
  TableReader r(*t, "printing", source, error);
  // A negative index means the key is absent or refused, and the default stays.
  if (int size = r.choice("page_size", {"A4", "Letter"}); size >= 0) {
    p.page_size = size == 0 ? "A4" : "Letter";
  }
  r.real("margin_mm", p.margin_mm, 0, 100);
  r.real("font_size", p.font_size, 4, 30);
  r.text("font_file", p.font_file, 4096);
  if (int f = r.choice("format", {"pdf", "text", "raw"}); f >= 0) {
    // The words are listed in the order of PrintFormat: "raw" has index 2 and becomes kRaw. A new
    // format must be added at the same place in both.
    p.format = static_cast<PrintFormat>(f);
  }
  if (int h = r.choice("heading_start", {"nothing", "new_page"}); h >= 0) {
    // The same pairing by position holds for HeadingStart: "nothing" is 0, "new_page" is 1.
    p.heading_start = static_cast<HeadingStart>(h);
  }
  r.byte_list("raw_reset", p.raw_reset);
  r.byte_list("raw_heading", p.raw_heading);
  r.finish();
}

// The server is only named here; its URL and password file are checked when the installation
// opens, by the database seam.
void read_database(TableReader& root, DatabaseSettings& d, const std::string& source,
                   std::string* error) {
  const toml::table* t = root.subtable("database");
  if (!t) return;
  TableReader r(*t, "database", source, error);
  r.text("url", d.url, 1024);
  r.text("password_file", d.password_file, 4096);
  r.integer("reconnect_seconds", d.reconnect_seconds, 1, 86400);
  // An absent url is fine and leaves the text empty, which means the local database file. Only a
  // url written out as empty is refused.
  if (const toml::node* node = r.node("url"); node && d.url.empty()) {
    r.fail(*node, "database.url must name the server (postgresql://HOST/DATABASE)");
  }
  // A password file has no use without a server, so this is refused even when the url key is
  // missing altogether.
  if (const toml::node* node = r.node("password_file"); node && d.url.empty()) {
    r.fail(*node, "database.password_file needs database.url");
  }
  r.finish();
}

void read_listener(TableReader& root, ListenerSettings& l, const std::string& source,
                   std::string* error) {
  const toml::table* t = root.subtable("listener");
  if (!t) return;
  TableReader r(*t, "listener", source, error);
  r.address_ranges("allow", l.allow);
  r.integer("max_connections", l.max_connections, 1, 10000);
  r.integer("idle_seconds", l.idle_seconds, 1, 86400);
  r.text("tls_certificate", l.tls_certificate, 4096);
  r.text("tls_key", l.tls_key, 4096);
  r.text("tls_client_ca", l.tls_client_ca, 4096);
  // TLS needs both halves; a CA for client certificates means nothing without TLS.
  const toml::node* cert = r.node("tls_certificate");
  const toml::node* key = r.node("tls_key");
  // True when exactly one of the two is set; an empty text in the file counts as not set.
  if (l.tls_certificate.empty() != l.tls_key.empty()) {
    // Points at the half that was given. Both default to empty, so a non-empty one came from the
    // file and its node cannot be null.
    const toml::node* given = l.tls_certificate.empty() ? key : cert;
    r.fail(*given, "listener.tls_certificate and listener.tls_key are set together, or neither");
  } else if (!l.tls_client_ca.empty() && l.tls_certificate.empty()) {
    // The node exists for the same reason: tls_client_ca is non-empty only if the file sets it.
    r.fail(*r.node("tls_client_ca"),
           "listener.tls_client_ca needs listener.tls_certificate and listener.tls_key");
  }
  r.finish();
}

}  // namespace

// Works on text alone, without touching the file system; source_name is used only in messages. An
// empty text is valid and gives the defaults throughout.
Result<Settings> parse_settings(std::string_view text, const std::string& source_name) {
  toml::table root;
  try {
    // toml::parse reports bad syntax by throwing here. The exception is turned into a Status with
    // the same position prefix as the other errors, so callers see one kind of failure.
    root = toml::parse(text, source_name);
  } catch (const toml::parse_error& e) {
    return Status::invalid(where(source_name, e.source()) + ": " + std::string(e.description()));
  }
  Settings settings;
  std::string error;
  // The readers refer into root and write to error, so both are declared first and live until the
  // end of the function.
  TableReader r(root, "", source_name, &error);
  if (const toml::table* t = r.subtable("installation")) {
    TableReader ir(*t, "installation", source_name, &error);
    ir.text("name", settings.lab_name, 60);
    if (int order = ir.choice("date_order", {"MDY", "DMY", "YMD"}); order >= 0) {
      // The words follow the order of DateOrder: "YMD" has index 2 and becomes kYearMonthDay.
      settings.date_order = static_cast<DateOrder>(order);
    }
    ir.finish();
  }
  read_station(r, settings.station, source_name, &error);
  read_module(r, settings.module, source_name, &error);
  // Needs the module section to be read and valid. read_hotkeys also assigns the error string
  // directly, without the first-error rule, so it must not run once an error stands.
  if (error.empty()) read_hotkeys(r, settings.hotkeys, settings.module, source_name, &error);
  read_spool(r, settings.spool, source_name, &error);
  read_printing(r, settings.printing, source_name, &error);
  read_database(r, settings.database, source_name, &error);
  read_listener(r, settings.listener, source_name, &error);
  // Comes after all sections, since each one notes its own name in the root reader; a misspelt
  // section name is caught here.
  r.finish();
  if (!error.empty()) return Status::invalid(error);
  return settings;
}

Result<Settings> load_settings(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code overload does not throw. A missing file passes both tests below and is reported
  // by the failed open.
  const std::filesystem::file_status st = std::filesystem::status(file, ec);
  // Tested before opening, because on some platforms a directory can be opened as a stream and
  // fails only when read.
  if (std::filesystem::is_directory(st)) {
    return Status::invalid(file.string() + ": is a directory, not a settings file");
  }
  // Keeps out FIFOs and devices, where opening or reading might block. status() follows symbolic
  // links, so a link to a plain file is accepted.
  if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
    return Status::invalid(file.string() + ": is not a plain file");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return Status::io_error(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Status::io_error(file.string() + ": cannot be read");
  return parse_settings(text.str(), file.string());
}

}  // namespace zelko::core
