/*
 * Turns procedures and answers held in memory into one TOML text, appended line by line to a
 * single string. Text passes through toml_string, while ages, types and classes pass through
 * helpers that spell them as parse_age, parse_procedure_type and parse_range_class accept them. An
 * absent optional value writes no line. Procedures, ranges and answers come out in the order
 * given.
 */
#include "tools/catalogue/catalogue_export.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "host/core/cp437.h"
#include "platform/catalogue.h"
#include "tools/catalogue/catalogue_file.h"

namespace zelko::catalogue {
namespace {

// A TOML basic string of catalogue text (code page 437).
std::string toml_string(std::string_view cp437) {
  std::string out = "\"";
  for (char c : core::cp437_to_utf8(cp437)) {
    // Where char is signed, a UTF-8 byte of 0x80 or above would be negative and would be taken for
    // a control character below.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Ages with a unit are quoted and bare seconds are not: 2419200 becomes "4w", while 5400, no whole
// number of hours, stays 5400.
std::string age_value(int64_t seconds) {
  const std::optional<std::string> text = age_text(seconds);
  return text ? "\"" + *text + "\"" : std::to_string(seconds);
}

std::string type_value(int type) {
  const std::string_view name = services::procedure_type_name(type);
  return name.empty() ? std::to_string(type) : "\"" + std::string(name) + "\"";
}

void write_range(std::string& out, const services::ReferenceRange& r) {
  out += "\n  [[procedure.range]]\n";
  if (r.range_class) {
    const std::string name = range_class_text(*r.range_class);
    // A class without a name comes back as its own digits, which this comparison detects: 7 is
    // written bare, male in quotes.
    out +=
        "  class = " + (name == std::to_string(*r.range_class) ? name : toml_string(name)) + "\n";
  }
  if (r.range_subclass) out += "  subclass = " + std::to_string(*r.range_subclass) + "\n";
  if (r.age_from) out += "  age_from = " + age_value(*r.age_from) + "\n";
  if (r.age_to) out += "  age_to = " + age_value(*r.age_to) + "\n";
  if (r.low) out += "  low = " + number_text(*r.low) + "\n";
  if (r.high) out += "  high = " + number_text(*r.high) + "\n";
  if (!r.normal_text.empty()) out += "  normal = " + toml_string(r.normal_text) + "\n";
}

}  // namespace

// Without a format or precision, to_chars gives the shortest digits that read back exactly,
// whatever the locale: 0.1 stays 0.1, and 1.0 becomes 1.
std::string number_text(double value) {
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

std::string catalogue_toml(const std::vector<services::ProcedureInfo>& procedures,
                           const std::vector<services::AnswerDef>& answers) {
  std::map<uint16_t, const std::string*> codes;
  // Filled before the procedures are written, so that a panel can name members listed after it.
  // The pointers lead into the caller's procedures.
  for (const services::ProcedureInfo& p : procedures) codes[p.def.number] = &p.def.code;

  std::string out =
      "# The procedure catalogue, as `zelko catalogue export` wrote it. `zelko catalogue import\n"
      "# --update FILE` changes the catalogue to what this file says; tools/catalogue/README.md\n"
      "# tells every key. Limits are in the stored unit: the report prints them times the "
      "factor.\n";
  for (const services::ProcedureInfo& p : procedures) {
    const services::ProcedureDef& d = p.def;
    out += "\n[[procedure]]\n";
    out += "code = " + toml_string(d.code) + "\n";
    out += "number = " + std::to_string(d.number) + "\n";
    out += "name = " + toml_string(d.name) + "\n";
    out += "type = " + type_value(d.type) + "\n";
    if (!d.units.empty()) out += "units = " + toml_string(d.units) + "\n";
    out += "decimals = " + std::to_string(d.decimals) + "\n";
    out += "factor = " + number_text(d.factor) + "\n";
    if (d.flags & PROC_CONFIDENTIAL) out += "confidential = true\n";
    if (d.from_feed) out += "from_feed = true\n";
    if (!p.members.empty()) {
      out += "members = [";
      for (size_t i = 0; i < p.members.size(); ++i) {
        auto it = codes.find(p.members[i]);
        out += (i ? ", " : "") + toml_string(it == codes.end() ? "" : *it->second);
      }
      out += "]\n";
    }
    // Ranges come after the procedure's own keys, because in TOML a key below a
    // [[procedure.range]] header belongs to that range.
    for (const services::ReferenceRange& r : p.ranges) write_range(out, r);
  }
  for (const services::AnswerDef& a : answers) {
    out += "\n[[answer]]\n";
    out += "code = " + toml_string(a.code) + "\n";
    out += "number = " + std::to_string(a.number) + "\n";
    out += "text = " + toml_string(a.text) + "\n";
  }
  return out;
}

}  // namespace zelko::catalogue
