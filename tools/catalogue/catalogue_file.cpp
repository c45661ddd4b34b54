/*
 * Reads a catalogue file, checks what was parsed from it, and converts ages, classes, types and
 * text between their written and stored forms. read_catalogue_file loads the whole file and hands
 * it to the parser its extension calls for. check_catalogue_file then goes over the resulting
 * CatalogueFile and returns the first fault, with the place of the value at fault in front. The
 * conversions report bad input through their return value alone, so their callers have to turn it
 * into a message.
 */
#include "tools/catalogue/catalogue_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "host/core/cp437.h"
#include "host/services/catalogue.h"
#include "host/services/padded_text.h"
#include "platform/catalogue.h"
#include "tools/hl7/oru_mapping.h"

namespace zelko::catalogue {
namespace {

// The catalogue's own limits.
using services::kCodeMax;
using services::kDecimalsMax;
using services::kNormalTextMax;
// The message in check_catalogue_file spells this number out, so the two have to change together.
constexpr int64_t kAnswerNumberMax = 2147483647;
// 200 years of 365.25 days are 6311520000 seconds, more than 32 bits hold, hence the 64-bit ages.
constexpr double kAgeMax = 200 * 365.25 * 86400;

// Hides the overload in the enclosing namespace from ordinary lookup. The call inside still
// reaches that one through argument-dependent lookup, because SourcePos belongs to
// zelko::catalogue.
std::string at(const CatalogueFile& f, const SourcePos& pos) { return at(f.source, pos); }

// Falls back to the position of the whole item when the key has none, so a procedure without a
// name is reported where the procedure stands. The key has to be spelled as in the item's map.
template <typename Item>
SourcePos pos_of(const Item& item, const std::string& key) {
  auto it = item.at.find(key);
  return it == item.at.end() ? item.pos : it->second;
}

using core::shown;

// Sizes are counted in bytes, which equal characters because the text is already in code page 437.
// An empty text that is not required passes every test.
Status check_text(const CatalogueFile& f, const SourcePos& pos, const char* what,
                  const std::string& text, size_t max, bool required) {
  if (required && text.empty()) return Status::invalid(at(f, pos) + what + " is empty");
  if (text.size() > max) {
    return Status::invalid(at(f, pos) + what + " " + shown(text) + " has " +
                           std::to_string(text.size()) + " characters, at most " +
                           std::to_string(max));
  }
  if (services::has_control_character(text)) {
    return Status::invalid(at(f, pos) + what + " " + shown(text) + " holds a control character");
  }
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) {
    return Status::invalid(at(f, pos) + what + " " + shown(text) + " begins or ends with a blank");
  }
  return Status::ok();
}

// Looks at the values by themselves first, then at whether they suit the type of the procedure.
// Only panels and text procedures are singled out, so calculated and unnamed types follow the
// rules for numeric ones.
Status check_range(const CatalogueFile& f, const FileProcedure& p, const FileRange& r) {
  for (const auto& [key, value] :
       {std::pair{"class", r.range_class}, std::pair{"subclass", r.range_subclass}}) {
    if (value && (*value < 0 || *value > 255)) {
      return Status::invalid(at(f, pos_of(r, key)) + key + " " + std::to_string(*value) +
                             " is not between 0 and 255");
    }
  }
  // Equal ages are refused, since the span between them would be empty. Equal low and high limits
  // pass the next test.
  if (r.age_from && r.age_to && *r.age_from >= *r.age_to) {
    return Status::invalid(at(f, pos_of(r, "age_to")) + "age_to is not above age_from");
  }
  if (r.low && r.high && *r.low > *r.high) {
    return Status::invalid(at(f, pos_of(r, "low")) + "the low limit is above the high limit");
  }
  // A NaN compares false with everything and so gets past the order test above; this is the test
  // that stops it.
  for (const auto& [key, value] : {std::pair{"low", r.low}, std::pair{"high", r.high}}) {
    if (value && !std::isfinite(*value)) {
      return Status::invalid(at(f, pos_of(r, key)) + key + " is not a number");
    }
  }
  if (p.type == PROC_TYPE_PANEL) {
    return Status::invalid(at(f, r.pos) + "a panel has no reference ranges");
  }
  if (!r.normal_text.empty() && p.type != PROC_TYPE_TEXT) {
    return Status::invalid(at(f, pos_of(r, "normal")) +
                           "only text procedures have a normal text; numeric ones take low and "
                           "high");
  }
  if ((r.low || r.high) && p.type == PROC_TYPE_TEXT) {
    return Status::invalid(at(f, pos_of(r, r.low ? "low" : "high")) +
                           "a text procedure has no numeric limits; give its normal text");
  }
  return check_text(f, pos_of(r, "normal"), "normal text", r.normal_text, kNormalTextMax, false);
}

}  // namespace

std::string at(const std::string& source, const SourcePos& pos) {
  return source + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.column) + ": ";
}

// Splits off the unit letter, reads the rest as a decimal number and rounds the product to whole
// seconds. "1.5d" gives 1.5 * 86400 = 129600, and "18y" gives 568036800.
std::optional<int64_t> parse_age(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  double unit = 1;
  switch (text.back()) {
    case 'h':
      unit = 3600;
      break;
    case 'd':
      unit = 86400;
      break;
    case 'w':
      unit = 7 * 86400;
      break;
    case 'y':
      unit = 365.25 * 86400;
      break;
    default:
      // Zero marks that no unit letter was found, so the last character is kept as part of the
      // number. An unknown letter, as in "5m", stays in the text and fails the character test
      // below.
      unit = 0;
      break;
  }
  if (unit != 0) text.remove_suffix(1);
  if (unit == 0) unit = 1;
  // from_chars would also take a minus sign, an exponent, "inf" or "nan"; letting only digits and
  // points through rules these out, so an age is never negative.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses "1.2.3", where reading stops at the second point. The limit is tested
  // before rounding, so the product fits the integer type.
  if (ec != std::errc() || end != text.data() + text.size() || value * unit > kAgeMax) {
    return std::nullopt;
  }
  return static_cast<int64_t>(std::llround(value * unit));
}

// Takes the largest unit that divides the age exactly. 365 days, 31536000 seconds, are neither
// whole years nor whole weeks and become "365d". Zero is turned away first, since it would divide
// by every unit.
std::optional<std::string> age_text(int64_t seconds) {
  // The year is 365.25 * 86400 seconds, as in parse_age. If the two lengths differed, an exported
  // age would read back as another one.
  static constexpr std::pair<char, int64_t> kUnits[] = {
      {'y', 31557600}, {'w', 7 * 86400}, {'d', 86400}, {'h', 3600}};
  if (seconds <= 0) return std::nullopt;
  for (const auto& [unit, length] : kUnits) {
    if (seconds % length == 0) return std::to_string(seconds / length) + unit;
  }
  return std::nullopt;
}

std::string range_class_text(int range_class) {
  if (range_class == hl7::RANGE_CLASS_MALE) return "male";
  if (range_class == hl7::RANGE_CLASS_FEMALE) return "female";
  return std::to_string(range_class);
}

// The flag has to be looked at before the result: "any" returns 0, which is also a valid class.
int parse_range_class(std::string_view text, bool* any) {
  *any = false;
  if (text == "any") {
    *any = true;
    return 0;
  }
  if (text == "male") return hl7::RANGE_CLASS_MALE;
  if (text == "female") return hl7::RANGE_CLASS_FEMALE;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > 255) {
    return -1;
  }
  return value;
}

// The 0 returned for an unknown type is also the default of FileProcedure, and
// check_catalogue_file refuses it with the list of accepted types.
int parse_procedure_type(std::string_view text) {
  for (int type : {PROC_TYPE_NUMERIC, PROC_TYPE_TEXT, PROC_TYPE_CALCULATED, PROC_TYPE_PANEL}) {
    if (text == services::procedure_type_name(type)) return type;
  }
  // Types without a name are kept by number, so that an exported catalogue reads back whole.
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > 255) {
    return 0;
  }
  return value;
}

// Decodes one character at a time and gives up at the first one it cannot convert, without putting
// a substitute in its place. For the bytes C3 A9, the lead byte gives 3, and (3 << 6) | 0x29 makes
// U+00E9.
std::optional<std::string> to_cp437_strict(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    size_t extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      extra = 3;
    } else {
      return std::nullopt;
    }
    // Tested before the following bytes are read, so that a character cut off at the end of the
    // text does not lead past it.
    if (i + extra >= utf8.size() && extra > 0) return std::nullopt;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3F);
    }
    i += extra + 1;
    const auto b = core::unicode_to_cp437(cp);
    if (!b) return std::nullopt;
    out.push_back(static_cast<char>(*b));
  }
  return out;
}

// Procedures are gone through twice. The first pass checks each one and fills by_code; the second
// checks members and needs that map complete, since a panel may name a procedure listed after it.
Status check_catalogue_file(const CatalogueFile& f) {
  std::map<std::string, const FileProcedure*> by_code;
  std::set<int64_t> numbers;
  for (const FileProcedure& p : f.procedures) {
    if (Status s = check_text(f, pos_of(p, "code"), "code", p.code, kCodeMax, true); !s) return s;
    if (!by_code.emplace(p.code, &p).second) {
      return Status::invalid(at(f, pos_of(p, "code")) + "procedure " + shown(p.code) +
                             " is listed twice");
    }
    if (Status s = check_text(f, pos_of(p, "name"), "name", p.name, PROC_NAME_LENGTH, true); !s) {
      return s;
    }
    if (Status s = check_text(f, pos_of(p, "units"), "units", p.units, PROC_UNITS_LENGTH, false);
        !s) {
      return s;
    }
    if (p.type == 0) {
      return Status::invalid(
          at(f, pos_of(p, "type")) +
          "type must be numeric, text, calculated, panel or a type number 1 to 255");
    }
    // import_catalogue narrows this number to 16 bits without a further test; 65536 would become 0
    // there.
    if (p.number && (*p.number < 1 || *p.number > 65535)) {
      return Status::invalid(at(f, pos_of(p, "number")) + "procedure number " +
                             std::to_string(*p.number) + " is not between 1 and 65535");
    }
    if (p.number && !numbers.insert(*p.number).second) {
      return Status::invalid(at(f, pos_of(p, "number")) + "procedure number " +
                             std::to_string(*p.number) + " is given twice");
    }
    if (p.decimals < 0 || p.decimals > kDecimalsMax) {
      return Status::invalid(at(f, pos_of(p, "decimals")) + "decimals must be 0 to 9");
    }
    // The report prints limits times the factor, so a factor of 0 would turn every limit into 0.
    if (!std::isfinite(p.factor) || p.factor == 0) {
      return Status::invalid(at(f, pos_of(p, "factor")) +
                             "the factor must be a number other than 0");
    }
    for (const FileRange& r : p.ranges) {
      if (Status s = check_range(f, p, r); !s) return s;
    }
    if (!p.members.empty() && p.type != PROC_TYPE_PANEL) {
      return Status::invalid(at(f, pos_of(p, "members")) + "only a panel has members");
    }
  }
  for (const FileProcedure& p : f.procedures) {
    std::set<std::string> seen;
    for (size_t i = 0; i < p.members.size(); ++i) {
      const std::string& m = p.members[i];
      const SourcePos mp = i < p.member_pos.size() ? p.member_pos[i] : pos_of(p, "members");
      if (m == p.code) return Status::invalid(at(f, mp) + "a panel cannot be its own member");
      if (!seen.insert(m).second) {
        return Status::invalid(at(f, mp) + "member " + shown(m) + " is listed twice");
      }
      // A member the file does not list is no fault here. It may be in the catalogue, where
      // import_catalogue looks for it.
      auto it = by_code.find(m);
      if (it != by_code.end() && it->second->type == PROC_TYPE_PANEL) {
        return Status::invalid(at(f, mp) + "member " + shown(m) + " is a panel itself");
      }
    }
  }
  // Answers have their own sets, so an answer may share its code or number with a procedure.
  // Unlike a procedure, it may have the number 0.
  std::set<std::string> answer_codes;
  std::set<int64_t> answer_numbers;
  for (const FileAnswer& a : f.answers) {
    if (Status s = check_text(f, pos_of(a, "code"), "answer code", a.code, kCodeMax, true); !s) {
      return s;
    }
    if (!answer_codes.insert(a.code).second) {
      return Status::invalid(at(f, pos_of(a, "code")) + "answer " + shown(a.code) +
                             " is listed twice");
    }
    if (Status s =
            check_text(f, pos_of(a, "text"), "answer text", a.text, PROC_ANSWER_LENGTH, true);
        !s) {
      return s;
    }
    if (a.number && (*a.number < 0 || *a.number > kAnswerNumberMax)) {
      return Status::invalid(at(f, pos_of(a, "number")) + "answer number " +
                             std::to_string(*a.number) + " is not between 0 and 2147483647");
    }
    if (a.number && !answer_numbers.insert(*a.number).second) {
      return Status::invalid(at(f, pos_of(a, "number")) + "answer number " +
                             std::to_string(*a.number) + " is given twice");
    }
  }
  return Status::ok();
}

// The extension is compared exactly, so ".TOML" is refused. Opening in binary mode hands the
// parser the bytes as they are in the file.
Result<CatalogueFile> read_catalogue_file(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  if (ext != ".toml" && ext != ".csv") {
    return Status::invalid(file.string() +
                           ": a catalogue file ends in .toml or .csv, which tells its form");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return Status::io_error(file.string() + ": cannot be read");
  std::ostringstream text;
  // For an empty file this sets the fail bit of text and not of in, so an empty string goes on to
  // the parser.
  text << in.rdbuf();
  if (in.bad()) return Status::io_error(file.string() + ": cannot be read");
  return ext == ".toml" ? parse_catalogue_toml(text.str(), file.string())
                        : parse_catalogue_csv(text.str(), file.string());
}

}  // namespace zelko::catalogue
