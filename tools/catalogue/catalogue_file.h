// A procedure catalogue as a lab writes it down: procedures with their types, units, decimals,
// factors, confidential attribute, reference ranges by class and age, normal texts, panel
// members, and coded answers. Read from the TOML or CSV form that tools/catalogue/README.md
// documents; `zelko catalogue import` adds it to an installation's catalogue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"

namespace zelko::catalogue {

// Where an item or value stands in its file, for messages.
struct SourcePos {
  int line = 0;
  int column = 0;
};
// "SOURCE:LINE:COLUMN: ", the start of a message about that place.
std::string at(const std::string& source, const SourcePos& pos);

struct FileRange {
  std::optional<int> range_class, range_subclass;
  std::optional<int64_t> age_from, age_to;  // seconds from birth
  std::optional<double> low, high;
  std::string normal_text;  // code page 437
  SourcePos pos;
  std::map<std::string, SourcePos> at;  // position of each value, by its key
};

struct FileProcedure {
  std::string code, name, units;  // code page 437
  std::optional<int64_t> number;
  int type = 0;
  bool confidential = false;
  bool from_feed = false;  // still as a feed import made it (`zelko catalogue export` says so)
  int64_t decimals = 0;
  double factor = 1.0;
  std::vector<FileRange> ranges;
  std::vector<std::string> members;  // codes of a panel's members, in order
  std::vector<SourcePos> member_pos;
  SourcePos pos;
  std::map<std::string, SourcePos> at;
};

struct FileAnswer {
  std::string code, text;  // code page 437
  std::optional<int64_t> number;
  SourcePos pos;
  std::map<std::string, SourcePos> at;
};

struct CatalogueFile {
  std::string source;  // the file's name, for messages
  std::vector<FileProcedure> procedures;
  std::vector<FileAnswer> answers;
};

// Reads the TOML form. Errors read "SOURCE:LINE:COLUMN: what is wrong".
Result<CatalogueFile> parse_catalogue_toml(std::string_view text, const std::string& source);
// Reads the CSV form, with the same messages.
Result<CatalogueFile> parse_catalogue_csv(std::string_view text, const std::string& source);
// Reads a file, choosing the form by its extension (.toml or .csv).
Result<CatalogueFile> read_catalogue_file(const std::filesystem::path& file);

// Checks what a parser read: widths, types, numbers, ranges, members named by code. Both
// parsers call it; the messages name the value's position.
Status check_catalogue_file(const CatalogueFile& file);

// An age text: whole seconds, or a number with h (hours), d (days), w (weeks) or y (years of
// 365.25 days); nullopt when it is neither.
std::optional<int64_t> parse_age(std::string_view text);
// The age as parse_age reads it back: whole years, weeks, days or hours where they fit
// ("18y", "28d"), else nullopt (the whole seconds are the text).
std::optional<std::string> age_text(int64_t seconds);
// A range class: "any" (nullopt), "male", "female" or 0 to 255; -1 when it is none of these.
int parse_range_class(std::string_view text, bool* any);
// "male", "female" or the number, as parse_range_class reads it.
std::string range_class_text(int range_class);
// "numeric", "text", "calculated", "panel" or a type number 1 to 255: the procedure type, or 0.
int parse_procedure_type(std::string_view text);

// Text of the file (UTF-8) in code page 437; nullopt when a character has no place there.
std::optional<std::string> to_cp437_strict(std::string_view utf8);

}  // namespace zelko::catalogue
