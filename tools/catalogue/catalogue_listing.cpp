/*
 * Builds the listing as a grid of text cells and hands it to core::table_lines for layout.
 * catalogue_listing gives a procedure one row of eight cells, gathers what belongs in the ninth
 * column (ranges, members), puts the first of it on that row and the rest on rows of their own.
 * The helpers above it turn single values into cell text. Codes, names and units are converted
 * from code page 437 to UTF-8 on their way into a cell.
 */
#include "tools/catalogue/catalogue_listing.h"

#include <cstdio>
#include <map>

#include "host/core/cp437.h"
#include "host/core/text_table.h"
#include "platform/catalogue.h"
#include "tools/catalogue/catalogue_export.h"
#include "tools/catalogue/catalogue_file.h"

namespace zelko::catalogue {
namespace {

using core::cp437_to_utf8;

// The report's own bounds: a limit beyond them prints as none.
constexpr double kLowestLimit = -999999;
constexpr double kHighestLimit = 999999;
constexpr size_t kMembersPerRow = 8;
// Index of the last column, and so the number of empty cells that more() puts before a continued
// range. It has to follow the header row if a column is added or removed.
constexpr size_t kRangeColumn = 8;

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Falls back to plain seconds, such as "90 s", for an age that age_text gives no text for.
std::string age(int64_t seconds) {
  const std::optional<std::string> text = age_text(seconds);
  return text ? *text : std::to_string(seconds) + " s";
}

// Whom the range is for: "male, 18y-65y", "under 18y", ...; empty for everyone.
std::string range_condition(const services::ReferenceRange& r) {
  std::vector<std::string> parts;
  if (r.range_class) {
    const std::string c = range_class_text(*r.range_class);
    // A class whose text is a bare number gets the word "class" before it, since "7, 18y-65y"
    // would not say what the 7 is.
    parts.push_back(c.front() >= '0' && c.front() <= '9' ? "class " + c : c);
  }
  if (r.range_subclass) parts.push_back("subclass " + std::to_string(*r.range_subclass));
  if (r.age_from && r.age_to) {
    parts.push_back(age(*r.age_from) + "-" + age(*r.age_to));
  } else if (r.age_from) {
    parts.push_back(age(*r.age_from) + " and over");
  } else if (r.age_to) {
    parts.push_back("under " + age(*r.age_to));
  }
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
  return text;
}

std::string type_cell(int type) {
  const std::string_view name = services::procedure_type_name(type);
  return name.empty() ? "type " + std::to_string(type) : std::string(name);
}

std::string flags_cell(const services::ProcedureDef& d) {
  std::string flags = (d.flags & PROC_CONFIDENTIAL) ? "confidential" : "";
  if (d.from_feed) flags += flags.empty() ? "feed" : ", feed";
  return flags;
}

}  // namespace

// The normal text wins over limits, even when both are set. Otherwise the limits are multiplied by
// the factor and then rounded: low 0.5 and high 1.25 with factor 10 and one decimal give "5.0 -
// 12.5".
std::string printed_range(const services::ProcedureDef& d, const services::ReferenceRange& r) {
  if (!r.normal_text.empty()) return cp437_to_utf8(r.normal_text);
  // The bounds are compared with the stored limit, before the factor is applied, and are
  // inclusive: exactly 999999 still prints.
  const bool low = r.low && *r.low >= kLowestLimit;
  const bool high = r.high && *r.high <= kHighestLimit;
  if (low && high) {
    return fixed(*r.low * d.factor, d.decimals) + " - " + fixed(*r.high * d.factor, d.decimals);
  }
  if (high) return "<= " + fixed(*r.high * d.factor, d.decimals);
  if (low) return ">= " + fixed(*r.low * d.factor, d.decimals);
  return "no limits";
}

std::vector<std::string> catalogue_listing(const std::vector<const services::ProcedureInfo*>& shown,
                                           const std::vector<services::ProcedureInfo>& all,
                                           const std::vector<services::AnswerDef>& answers) {
  // Built from the whole catalogue, not from the shown procedures, so that a panel listed alone
  // can still name its members.
  std::map<uint16_t, std::string> codes;
  for (const services::ProcedureInfo& p : all) codes[p.def.number] = cp437_to_utf8(p.def.code);

  std::vector<std::vector<std::string>> rows = {{"Number", "Code", "Name", "Type", "Units",
                                                 "Decimals", "Factor", "Flags",
                                                 "Reference ranges as printed"}};
  bool any_text = false, any_feed = false;
  auto more = [&](std::string cell) {
    std::vector<std::string> row(kRangeColumn);
    row.push_back(std::move(cell));
    rows.push_back(std::move(row));
  };
  for (const services::ProcedureInfo* p : shown) {
    const services::ProcedureDef& d = p->def;
    any_text |= d.type == PROC_TYPE_TEXT;
    any_feed |= d.from_feed;
    // Eight cells, one short of the header; the first range or member cell is appended below,
    // which must happen before more() adds another row.
    rows.push_back({std::to_string(d.number), cp437_to_utf8(d.code), cp437_to_utf8(d.name),
                    type_cell(d.type), cp437_to_utf8(d.units), std::to_string(d.decimals),
                    number_text(d.factor), flags_cell(d)});
    std::vector<std::string> cells;
    for (const services::ReferenceRange& r : p->ranges) {
      const std::string condition = range_condition(r);
      cells.push_back((condition.empty() ? "" : condition + ": ") + printed_range(d, r));
    }
    // Twenty members make cells of 8, 8 and 4 codes. Later cells are indented by the width of
    // "members ", and a cell with more to follow ends in a comma.
    for (size_t i = 0; i < p->members.size(); i += kMembersPerRow) {
      std::string cell = i == 0 ? "members " : "        ";
      for (size_t k = i; k < std::min(p->members.size(), i + kMembersPerRow); ++k) {
        cell += (k == i ? "" : ", ") + codes[p->members[k]];
      }
      cells.push_back(cell + (i + kMembersPerRow < p->members.size() ? "," : ""));
    }
    if (d.type == PROC_TYPE_PANEL && p->members.empty()) cells.push_back("no members");
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i == 0) {
        rows.back().push_back(cells[0]);
      } else {
        more(cells[i]);
      }
    }
  }
  // Columns 0 and 5 are Number and Decimals; the indexes must move with the header.
  std::vector<std::string> lines = core::table_lines(rows, {0, 5});
  if (any_feed) {
    lines.push_back("");
    lines.push_back(
        "feed: made by an HL7 import; --add-procedures still changes it until a "
        "person sets it");
  }
  // One text procedure among those shown is enough to list all the answers passed in; they are not
  // filtered by procedure.
  if (any_text) {
    lines.push_back("");
    lines.push_back("Coded answers, the values of text procedures:");
    if (answers.empty()) lines.push_back("(none)");
    std::vector<std::vector<std::string>> answer_rows = {{"Number", "Code", "Text"}};
    for (const services::AnswerDef& a : answers) {
      answer_rows.push_back(
          {std::to_string(a.number), cp437_to_utf8(a.code), cp437_to_utf8(a.text)});
    }
    if (!answers.empty()) {
      for (std::string& line : core::table_lines(answer_rows, {0})) lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace zelko::catalogue
