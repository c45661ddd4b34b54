// The CSV form of a catalogue file: one row per item, the row's kind in its first field.
#include <charconv>
#include <map>

#include "tools/catalogue/catalogue_file.h"

namespace zelko::catalogue {
namespace {

// Text is stored without its outer quotes, or trimmed if it had none. The position is where the
// field began in the file, before any trimming, so for a quoted field it is the opening quote.
struct Field {
  std::string text;
  SourcePos pos;
};

// Splits the text into rows of fields: commas between fields, double quotes around a field
// that holds commas, quotes (doubled) or line breaks. Lines starting with '#' are comments.
Result<std::vector<std::vector<Field>>> split_rows(std::string_view text,
                                                   const std::string& source) {
  std::vector<std::vector<Field>> rows;
  size_t i = 0;
  int line = 1;
  size_t line_start = 0;
  // A UTF-8 byte order mark is skipped, or it would become part of the first row's kind. Moving
  // line_start as well keeps the first column at 1.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = line_start = 3;
  // Lines and columns count from 1, and columns count bytes, so a character of two bytes in UTF-8
  // moves later columns by two.
  auto pos = [&](size_t at) { return SourcePos{line, static_cast<int>(at - line_start) + 1}; };
  while (i < text.size()) {
    // This test is made only at the start of a row, so a '#' further along is plain text. A line
    // holding only spaces is not blank: it gives one empty field, which the parser refuses as an
    // unknown kind.
    if (text[i] == '#' || text[i] == '\n' || text[i] == '\r') {
      while (i < text.size() && text[i] != '\n') ++i;
      if (i < text.size()) ++i;
      ++line;
      line_start = i;
      continue;
    }
    std::vector<Field> row;
    // Each pass reads one field, so a row has at least one, and a comma at the end of the line
    // adds an empty one: "member,CBC," has three fields.
    for (;;) {
      Field f;
      f.pos = pos(i);
      // Quotes count only as the very first character. After a space, as in a, "b", the field is
      // read as unquoted and keeps its quote marks.
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) {
            // Reported at the opening quote, since the scan has by now run to the end of the text,
            // far from the mistake.
            return Status::invalid(at(source, f.pos) + "the quoted field has no end");
          }
          if (text[i] == '"') {
            // Two quotes stand for one, so "5"" tube" is read as 5" tube. This must be tested
            // before the closing quote is accepted.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              f.text.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          // The line break stays in the text, but the counters must move on or every later
          // position would be wrong.
          if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
          }
          f.text.push_back(text[i++]);
        }
        // Even a space between the closing quote and the comma is refused.
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          const SourcePos p = pos(i);
          return Status::invalid(at(source, p) +
                                 "a quoted field must end at a comma or the end of the line");
        }
      } else {
        // Only spaces are trimmed from an unquoted field; tabs stay. Quoting a field is the way to
        // keep its outer spaces.
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          f.text.push_back(text[i++]);
        }
        while (!f.text.empty() && f.text.back() == ' ') f.text.pop_back();
        size_t lead = 0;
        while (lead < f.text.size() && f.text[lead] == ' ') ++lead;
        f.text.erase(0, lead);
      }
      row.push_back(std::move(f));
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    // Accepts \r\n, \n or a lone \r as the end of a row.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    ++line;
    line_start = i;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Reads one row's fields as typed values. Each typed reader first records the field's position
// under its key, even when the field is empty, then leaves the output untouched if there is
// nothing to read, so the caller's default stands. Both the row and the source name are held by
// reference and must outlive the reader.
class RowReader {
 public:
  RowReader(const std::vector<Field>& row, const std::string& source)
      : row_(row), source_(source) {}

  // A field that is missing and one that is empty look the same to callers: both give null.
  const Field* field(size_t index) const {
    return index < row_.size() && !row_[index].text.empty() ? &row_[index] : nullptr;
  }
  // For a field beyond the end of the row, the last field's position is the nearest place to point
  // at.
  SourcePos pos(size_t index) const {
    return index < row_.size() ? row_[index].pos : row_.back().pos;
  }
  Status fail(size_t index, const std::string& text) const {
    const SourcePos p = pos(index);
    return Status::invalid(at(source_, p) + text);
  }

  // The output holds code page 437 bytes, not the UTF-8 of the file. The map parameter hides the
  // at() function here, which is why messages go through fail().
  Status text(size_t index, const char* key, std::string& out,
              std::map<std::string, SourcePos>& at) const {
    at[key] = pos(index);
    const Field* f = field(index);
    if (!f) return Status::ok();
    auto converted = to_cp437_strict(f->text);
    if (!converted)
      return fail(index, std::string(key) + " holds a character code page 437 cannot show");
    out = *converted;
    return Status::ok();
  }

  Status yes_no(size_t index, const char* key, bool& out,
                std::map<std::string, SourcePos>& at) const {
    at[key] = pos(index);
    const Field* f = field(index);
    if (!f) return Status::ok();
    // The match is exact, so "Yes" or "1" is an error rather than a silent no.
    if (f->text != "yes" && f->text != "no") {
      return fail(index, std::string(key) + " must be yes, no or empty");
    }
    out = f->text == "yes";
    return Status::ok();
  }

  Status integer(size_t index, const char* key, std::optional<int64_t>& out,
                 std::map<std::string, SourcePos>& at) const {
    at[key] = pos(index);
    const Field* f = field(index);
    if (!f) return Status::ok();
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(f->text.data(), f->text.data() + f->text.size(), value);
    // The whole field must be used up: "12a" and "1.0" stop early and fail, and a value too large
    // for 64 bits fails through ec.
    if (ec != std::errc() || end != f->text.data() + f->text.size()) {
      return fail(index, std::string(key) + " \"" + f->text + "\" is not a whole number");
    }
    out = value;
    return Status::ok();
  }

  Status number(size_t index, const char* key, std::optional<double>& out,
                std::map<std::string, SourcePos>& at) const {
    at[key] = pos(index);
    const Field* f = field(index);
    if (!f) return Status::ok();
    double value = 0;
    // from_chars takes no leading plus sign, so it is stepped over. The fixed format stops at an
    // exponent, which makes "1e3" an error.
    const char* begin = f->text.data() + (f->text[0] == '+' ? 1 : 0);
    const auto [end, ec] =
        std::from_chars(begin, f->text.data() + f->text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != f->text.data() + f->text.size()) {
      return fail(index, std::string(key) + " \"" + f->text + "\" is not a number");
    }
    out = value;
    return Status::ok();
  }

  Status age(size_t index, const char* key, std::optional<int64_t>& out,
             std::map<std::string, SourcePos>& at) const {
    at[key] = pos(index);
    const Field* f = field(index);
    if (!f) return Status::ok();
    out = parse_age(f->text);
    if (!out) {
      return fail(index, std::string(key) + " \"" + f->text +
                             "\" must be seconds or a number with h, d, w or y, such as 18y");
    }
    return Status::ok();
  }

  // The count includes the kind itself, so 10 for a procedure means nine values. Empty fields
  // count too, so surplus trailing commas are refused.
  Status expect_at_most(size_t count, const char* kind) const {
    if (row_.size() <= count) return Status::ok();
    return fail(count,
                std::string("a ") + kind + " row has at most " + std::to_string(count) + " fields");
  }

 private:
  const std::vector<Field>& row_;
  const std::string& source_;
};

}  // namespace

// Works in two passes: procedures and answers are stored as they come, then ranges and members are
// attached to their procedures. The first error ends the parse and no partial file is returned.
Result<CatalogueFile> parse_catalogue_csv(std::string_view text, const std::string& source) {
  auto rows = split_rows(text, source);
  if (!rows) return rows.status();
  CatalogueFile file;
  file.source = source;
  std::map<std::string, size_t> index;  // procedure code to its place in the file

  // Holds a copy of the row, which lets a range or member stand above its procedure in the file.
  // Rows are attached in file order.
  struct Pending {
    std::vector<Field> row;
    bool is_range;
  };
  std::vector<Pending> later;  // ranges and members, once every procedure is known

  for (const auto& row : *rows) {
    const RowReader rd(row, source);
    const std::string kind = row[0].text;
    if (kind == "procedure") {
      if (Status s = rd.expect_at_most(10, "procedure"); !s) return s;
      FileProcedure p;
      p.pos = row[0].pos;
      if (!rd.field(1)) return rd.fail(1, "the procedure has no code");
      if (Status s = rd.text(1, "code", p.code, p.at); !s) return s;
      if (Status s = rd.text(2, "name", p.name, p.at); !s) return s;
      std::string type;
      if (Status s = rd.text(3, "type", type, p.at); !s) return s;
      p.type = parse_procedure_type(type);
      if (Status s = rd.text(4, "units", p.units, p.at); !s) return s;
      std::optional<int64_t> decimals;
      if (Status s = rd.integer(5, "decimals", decimals, p.at); !s) return s;
      // Empty decimals become 0 and an empty factor 1.0, whereas an empty number stays unset.
      p.decimals = decimals.value_or(0);
      std::optional<double> factor;
      if (Status s = rd.number(6, "factor", factor, p.at); !s) return s;
      p.factor = factor.value_or(1.0);
      if (Status s = rd.yes_no(7, "confidential", p.confidential, p.at); !s) return s;
      if (Status s = rd.integer(8, "number", p.number, p.at); !s) return s;
      if (Status s = rd.yes_no(9, "from_feed", p.from_feed, p.at); !s) return s;
      // Must come before the push and the move: size() is then the place p will take, and p.code
      // is still intact. If a code occurs twice, emplace keeps the first, which gets all the
      // ranges and members.
      index.emplace(p.code, file.procedures.size());
      file.procedures.push_back(std::move(p));
    } else if (kind == "range" || kind == "member") {
      later.push_back({row, kind == "range"});
    } else if (kind == "answer") {
      if (Status s = rd.expect_at_most(4, "answer"); !s) return s;
      FileAnswer a;
      a.pos = row[0].pos;
      if (!rd.field(1)) return rd.fail(1, "the answer has no code");
      if (Status s = rd.text(1, "code", a.code, a.at); !s) return s;
      if (Status s = rd.text(2, "text", a.text, a.at); !s) return s;
      if (Status s = rd.integer(3, "number", a.number, a.at); !s) return s;
      file.answers.push_back(std::move(a));
    } else {
      // A heading row of column names ends up here too, unless it starts with '#'.
      return rd.fail(0, "\"" + kind + "\" is not a row kind: procedure, range, member or answer");
    }
  }

  for (const Pending& item : later) {
    const RowReader rd(item.row, source);
    const char* kind = item.is_range ? "range" : "member";
    const Field* code = rd.field(1);
    if (!code) return rd.fail(1, std::string("the ") + kind + " names no procedure");
    auto it = index.find(code->text);
    if (it == index.end()) {
      return rd.fail(1, std::string("the ") + kind + "'s procedure \"" + code->text +
                            "\" is not a procedure of this file");
    }
    // The reference holds because this pass adds no procedures, so the vector does not move.
    FileProcedure& p = file.procedures[it->second];
    if (!item.is_range) {
      if (Status s = rd.expect_at_most(3, "member"); !s) return s;
      const Field* member = rd.field(2);
      if (!member) return rd.fail(2, "the member row names no member");
      auto converted = to_cp437_strict(member->text);
      if (!converted)
        return rd.fail(2, "the member's code holds a character code page 437 cannot show");
      // The "members" key marks the first member only; member_pos runs parallel to members and has
      // a position for each.
      if (p.members.empty()) p.at["members"] = rd.pos(2);
      p.members.push_back(*converted);
      p.member_pos.push_back(rd.pos(2));
      continue;
    }
    if (Status s = rd.expect_at_most(9, "range"); !s) return s;
    FileRange r;
    r.pos = item.row[0].pos;
    r.at["class"] = rd.pos(2);
    if (const Field* f = rd.field(2)) {
      // The flag separates "any" from a real class number. "any" leaves range_class unset, just as
      // an empty field does.
      bool any = false;
      const int value = parse_range_class(f->text, &any);
      if (value < 0) return rd.fail(2, "class must be any, male, female or a number 0 to 255");
      if (!any) r.range_class = value;
    }
    std::optional<int64_t> subclass;
    if (Status s = rd.integer(3, "subclass", subclass, r.at); !s) return s;
    if (subclass) {
      // Checked on the 64-bit value before narrowing, since 4294967296 cast to int would pass as
      // 0.
      if (*subclass < 0 || *subclass > 255) return rd.fail(3, "subclass must be a number 0 to 255");
      r.range_subclass = static_cast<int>(*subclass);
    }
    if (Status s = rd.age(4, "age_from", r.age_from, r.at); !s) return s;
    if (Status s = rd.age(5, "age_to", r.age_to, r.at); !s) return s;
    if (Status s = rd.number(6, "low", r.low, r.at); !s) return s;
    if (Status s = rd.number(7, "high", r.high, r.at); !s) return s;
    if (Status s = rd.text(8, "normal", r.normal_text, r.at); !s) return s;
    p.ranges.push_back(std::move(r));
  }
  // Runs last, because only now does each procedure have its ranges and members.
  if (Status s = check_catalogue_file(file); !s) return s;
  return file;
}

}  // namespace zelko::catalogue
