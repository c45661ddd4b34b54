// The TOML form of a catalogue file.
#include <toml++/toml.h>

#include <set>

#include "tools/catalogue/catalogue_file.h"

namespace zelko::catalogue {
namespace {

SourcePos pos_of(const toml::node& node) {
  return {static_cast<int>(node.source().begin.line), static_cast<int>(node.source().begin.column)};
}

// Reads one table, refusing keys it does not know and values of the wrong kind.
class TableReader {
 public:
  // Keeps references to the table and the source name, so both must outlive the reader; what is
  // copied.
  TableReader(const toml::table& table, const std::string& source, const char* what)
      : table_(table), source_(source), what_(what) {}

  // Stops at the first unknown key met. The table is walked in the order of its keys, not of the
  // file, so with two misspelt keys the one reported need not be the upper one.
  Status check_keys(const std::set<std::string>& known) const {
    for (const auto& [key, node] : table_) {
      if (!known.count(std::string(key.str()))) {
        return fail(node, "unknown key \"" + std::string(key.str()) + "\" in " + what_);
      }
    }
    return Status::ok();
  }

  const toml::node* get(const char* key) const { return table_.get(key); }

  // Puts the position in front of the message. The value readers below go through here also
  // because their parameter named at hides the function at().
  Status fail(const toml::node& node, const std::string& text) const {
    const SourcePos p = pos_of(node);
    return Status::invalid(at(source_, p) + text);
  }

  // A text value in code page 437, or an error.
  Status text(const char* key, std::string& out, std::map<std::string, SourcePos>& at) const {
    // A missing key is no error in any of these readers: out keeps what the caller put there, and
    // at gets no entry. That entry is what tells units = "" from units left out.
    const toml::node* n = get(key);
    if (!n) return Status::ok();
    at[key] = pos_of(*n);
    if (!n->is_string()) return fail(*n, std::string(key) + " must be a text in quotes");
    auto converted = to_cp437_strict(*n->value<std::string>());
    if (!converted) {
      return fail(*n, std::string(key) + " holds a character code page 437 cannot show");
    }
    out = *converted;
    return Status::ok();
  }

  Status integer(const char* key, std::optional<int64_t>& out,
                 std::map<std::string, SourcePos>& at) const {
    const toml::node* n = get(key);
    if (!n) return Status::ok();
    at[key] = pos_of(*n);
    // The kind is tested strictly: 2.0 is a float in TOML and is refused here, though number()
    // takes both 2 and 2.0.
    if (!n->is_integer()) return fail(*n, std::string(key) + " must be a whole number");
    out = *n->value<int64_t>();
    return Status::ok();
  }

  Status number(const char* key, std::optional<double>& out,
                std::map<std::string, SourcePos>& at) const {
    const toml::node* n = get(key);
    if (!n) return Status::ok();
    at[key] = pos_of(*n);
    if (!n->is_number()) return fail(*n, std::string(key) + " must be a number");
    out = *n->value<double>();
    return Status::ok();
  }

  Status boolean(const char* key, bool& out, std::map<std::string, SourcePos>& at) const {
    const toml::node* n = get(key);
    if (!n) return Status::ok();
    at[key] = pos_of(*n);
    if (!n->is_boolean()) return fail(*n, std::string(key) + " must be true or false");
    out = *n->value<bool>();
    return Status::ok();
  }

  // An age: whole seconds, or a text such as "18y", "6w", "30d", "12h".
  Status age(const char* key, std::optional<int64_t>& out,
             std::map<std::string, SourcePos>& at) const {
    const toml::node* n = get(key);
    if (!n) return Status::ok();
    at[key] = pos_of(*n);
    // A negative number fails this test, is no text either, and so ends at the message below.
    if (n->is_integer() && *n->value<int64_t>() >= 0) {
      out = *n->value<int64_t>();
      return Status::ok();
    }
    if (n->is_string()) {
      // A text that parse_age cannot read leaves out empty and falls through to the same message.
      out = parse_age(*n->value<std::string>());
      if (out) return Status::ok();
    }
    return fail(
        *n, std::string(key) + " must be seconds or a number with h, d, w or y, such as \"18y\"");
  }

 private:
  const toml::table& table_;
  const std::string& source_;
  std::string what_;
};

Status read_range(const toml::table& t, const std::string& source, FileRange& r) {
  const TableReader rd(t, source, "a range");
  r.pos = pos_of(t);
  if (Status s =
          rd.check_keys({"class", "subclass", "age_from", "age_to", "low", "high", "normal"});
      !s) {
    return s;
  }
  if (const toml::node* n = rd.get("class")) {
    r.at["class"] = pos_of(*n);
    bool any = false;
    // Stays at -1 unless a usable class is found, so an unknown text, a number such as 300 and a
    // value of another kind, such as true, share one refusal.
    int value = -1;
    if (n->is_string()) value = parse_range_class(*n->value<std::string>(), &any);
    if (n->is_integer()) {
      const int64_t v = *n->value<int64_t>();
      value = v >= 0 && v <= 255 ? static_cast<int>(v) : -1;
    }
    if (value < 0) return rd.fail(*n, "class must be any, male, female or a number 0 to 255");
    // The class "any" leaves range_class empty, just as leaving out the key does; r.at still shows
    // that it was written.
    if (!any) r.range_class = value;
  }
  // Read at full width first, so that 256 or -1 is refused before the value is narrowed to int.
  std::optional<int64_t> subclass;
  if (Status s = rd.integer("subclass", subclass, r.at); !s) return s;
  if (subclass) {
    if (*subclass < 0 || *subclass > 255) {
      return rd.fail(*rd.get("subclass"), "subclass must be a number 0 to 255");
    }
    r.range_subclass = static_cast<int>(*subclass);
  }
  // Ages and limits are read one by one; whether from lies below to, or low below high, is not
  // compared here.
  if (Status s = rd.age("age_from", r.age_from, r.at); !s) return s;
  if (Status s = rd.age("age_to", r.age_to, r.at); !s) return s;
  if (Status s = rd.number("low", r.low, r.at); !s) return s;
  if (Status s = rd.number("high", r.high, r.at); !s) return s;
  return rd.text("normal", r.normal_text, r.at);
}

Status read_procedure(const toml::table& t, const std::string& source, FileProcedure& p) {
  const TableReader rd(t, source, "a procedure");
  p.pos = pos_of(t);
  if (Status s = rd.check_keys({"code", "number", "name", "type", "units", "decimals", "factor",
                                "confidential", "from_feed", "members", "range"});
      !s) {
    return s;
  }
  // There is no node to point at for a missing key, so the message gives the position of the
  // procedure's table. The code is read before the type because the message about a missing type
  // quotes it.
  if (!rd.get("code")) return rd.fail(t, "the procedure has no code");
  if (Status s = rd.text("code", p.code, p.at); !s) return s;
  if (Status s = rd.integer("number", p.number, p.at); !s) return s;
  if (Status s = rd.text("name", p.name, p.at); !s) return s;
  if (Status s = rd.text("units", p.units, p.at); !s) return s;
  const toml::node* type = rd.get("type");
  if (!type) return rd.fail(t, "procedure \"" + p.code + "\" has no type");
  // A type may be a number or a text. The number is turned into text so that one parser handles
  // both, and its position is noted by hand because rd.text, which does so in the other branch, is
  // not called.
  if (type->is_integer()) {
    p.at["type"] = pos_of(*type);
    p.type = parse_procedure_type(std::to_string(*type->value<int64_t>()));
  } else {
    std::string name;
    if (Status s = rd.text("type", name, p.at); !s) return s;
    p.type = parse_procedure_type(name);
  }
  std::optional<int64_t> decimals;
  if (Status s = rd.integer("decimals", decimals, p.at); !s) return s;
  // Without the key the procedure has no decimals and a factor of 1, which leaves the limits as
  // they are. p.at tells these defaults from the same values written in the file.
  p.decimals = decimals.value_or(0);
  std::optional<double> factor;
  if (Status s = rd.number("factor", factor, p.at); !s) return s;
  p.factor = factor.value_or(1.0);
  if (Status s = rd.boolean("confidential", p.confidential, p.at); !s) return s;
  if (Status s = rd.boolean("from_feed", p.from_feed, p.at); !s) return s;
  if (const toml::node* n = rd.get("members")) {
    p.at["members"] = pos_of(*n);
    const toml::array* members = n->as_array();
    if (!members) return rd.fail(*n, "members must be a list of procedure codes");
    for (const toml::node& m : *members) {
      if (!m.is_string()) return rd.fail(m, "a member is a procedure code in quotes");
      auto code = to_cp437_strict(*m.value<std::string>());
      if (!code) return rd.fail(m, "the member's code holds a character code page 437 cannot show");
      // The two lists grow together: member_pos[i] is the place of members[i], so a later
      // complaint about one member can point at it. The codes are not looked up here.
      p.members.push_back(*code);
      p.member_pos.push_back(pos_of(m));
    }
  }
  // In TOML, [[procedure.range]] belongs to the last [[procedure]] above it, so the ranges arrive
  // inside this table. The key gets no entry in p.at; the ranges carry their own positions.
  if (const toml::node* n = rd.get("range")) {
    const toml::array* ranges = n->as_array();
    if (!ranges) return rd.fail(*n, "range must be a list of tables: [[procedure.range]]");
    for (const toml::node& item : *ranges) {
      const toml::table* rt = item.as_table();
      if (!rt) return rd.fail(item, "a range is a table of class, age, limits or normal text");
      FileRange r;
      if (Status s = read_range(*rt, source, r); !s) return s;
      p.ranges.push_back(std::move(r));
    }
  }
  return Status::ok();
}

Status read_answer(const toml::table& t, const std::string& source, FileAnswer& a) {
  const TableReader rd(t, source, "an answer");
  a.pos = pos_of(t);
  if (Status s = rd.check_keys({"code", "text", "number"}); !s) return s;
  // Only the code is required at this point; an answer without text or number passes, with an
  // empty text or no number.
  if (!rd.get("code")) return rd.fail(t, "the answer has no code");
  if (Status s = rd.text("code", a.code, a.at); !s) return s;
  if (Status s = rd.text("text", a.text, a.at); !s) return s;
  return rd.integer("number", a.number, a.at);
}

// Item comes from the type of out, and read fills one Item from one table. A missing key gives an
// empty list, so a file of answers alone can be read. A single [procedure] instead of
// [[procedure]] is a table, not a list, and is refused with the right spelling.
template <typename Item, typename ReadFn>
Status read_list(const TableReader& root, const char* key, std::vector<Item>& out, ReadFn read,
                 const std::string& source) {
  const toml::node* n = root.get(key);
  if (!n) return Status::ok();
  const toml::array* list = n->as_array();
  if (!list) {
    return root.fail(*n, std::string(key) + " must be a list of tables: [[" + key + "]]");
  }
  for (const toml::node& item : *list) {
    const toml::table* t = item.as_table();
    if (!t) return root.fail(item, std::string("each ") + key + " is a table: [[" + key + "]]");
    Item value;
    if (Status s = read(*t, source, value); !s) return s;
    out.push_back(std::move(value));
  }
  return Status::ok();
}

}  // namespace

// Reads the text in three stages: TOML syntax, the shape of the tables, then check_catalogue_file
// on the whole. The first failure ends it, so the caller gets either a complete file or one error.
Result<CatalogueFile> parse_catalogue_toml(std::string_view text, const std::string& source) {
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    return Status::invalid(source + ":" + std::to_string(e.source().begin.line) + ":" +
                           std::to_string(e.source().begin.column) + ": " +
                           std::string(e.description()));
  }
  CatalogueFile file;
  file.source = source;
  const TableReader rd(root, source, "the catalogue file");
  if (Status s = rd.check_keys({"procedure", "answer"}); !s) return s;
  if (Status s = read_list(rd, "procedure", file.procedures, read_procedure, source); !s) return s;
  if (Status s = read_list(rd, "answer", file.answers, read_answer, source); !s) return s;
  // Runs after both lists are read, so the check has all the procedures and answers before it.
  if (Status s = check_catalogue_file(file); !s) return s;
  return file;
}

}  // namespace zelko::catalogue
