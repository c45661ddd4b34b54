// Administration of the doctor and location directory.
#include "host/services/doctors.h"

#include "host/core/cp437.h"
#include "host/db/sql_dialect.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"

namespace zelko::services {
namespace {

constexpr size_t kSourceIdMax = 64;
// Column order is a contract: read_row reads these positions from 0 and bind_fields binds the same
// order from 1, so a column moved here moves in both.
constexpr const char* kColumns = "code, kind, family, given, middle, suffix, prefix, source_id";

using core::shown;

DocLoc read_row(db::Statement& s) {
  DocLoc d;
  d.code = std::string(s.column_text(0));
  d.kind = static_cast<uint8_t>(s.column_int(1));
  d.family = std::string(s.column_text(2));
  d.given = std::string(s.column_text(3));
  d.middle = std::string(s.column_text(4));
  d.suffix = std::string(s.column_text(5));
  d.prefix = std::string(s.column_text(6));
  // NULL becomes an absent identifier, not an empty text, which checked() would refuse on the way
  // back in.
  if (!s.column_is_null(7)) d.source_id = std::string(s.column_text(7));
  return d;
}

// Codes compare without regard to case.
std::string code_is(const db::Database& db, std::string_view parameter) {
  return db::nocase_equals(db, "code", parameter);
}

// The entry whose column (code: in any case) holds the value; not found as missing says.
Result<DocLoc> find_by(std::string_view column, std::string_view value, std::string missing) {
  auto db = service_db();
  if (!db) return db.status();
  // The column name goes straight into the SQL text, so callers pass fixed names only; the value
  // is bound. Codes match in any case, source identifiers exactly.
  const std::string where = column == "code" ? code_is(**db, "?1") : std::string(column) + " = ?1";
  CachedStatement s(**db, std::string("SELECT ") + kColumns + " FROM doclocs WHERE " + where);
  if (!s.ok()) return s.status();
  s->bind(1, value);
  if (Status found = s->find_row(std::move(missing)); !found) return found;
  return read_row(*s);
}

// Checks the entry and gives it back with trailing blanks trimmed, as stored.
Result<DocLoc> checked(const DocLoc& in) {
  DocLoc d = in;
  d.code = std::string(trim_trailing(d.code));
  const std::string where = "doctor or location " + shown(d.code);
  if (d.code.empty()) return Status::invalid("the doctor or location code is empty");
  if (d.code.size() > DOCLOC_CODE_LENGTH) {
    return Status::invalid("code " + shown(d.code) + " is longer than 8 characters");
  }
  // front() needs a non-empty code, which the first check has ensured. Trailing blanks are trimmed
  // by now, but a leading one is refused.
  if (d.code.front() == ' ' || has_control_character(d.code)) {
    return Status::invalid("code " + shown(d.code) +
                           " must not begin with a blank or hold a control character");
  }
  if (d.kind != DOCLOC_DOCTOR && d.kind != DOCLOC_LOCATION) {
    return Status::invalid(where + ": kind " + std::to_string(d.kind) +
                           " is not 1 (doctor) or 2 (location)");
  }
  // Each Part points into d, so trimming through the pointer changes the entry that is returned.
  struct Part {
    const char* what;
    std::string* text;
    size_t width;
  };
  const Part parts[] = {{"family name", &d.family, kFamilyWidth},
                        {"given name", &d.given, kGivenWidth},
                        {"middle name", &d.middle, kMiddleWidth},
                        {"suffix", &d.suffix, kSuffixWidth},
                        {"prefix", &d.prefix, kPrefixWidth}};
  for (const Part& p : parts) {
    *p.text = std::string(trim_trailing(*p.text));
    // Measured after trimming, so a name padded with blanks beyond its field still passes.
    if (p.text->size() > p.width) {
      return Status::invalid(where + ": " + p.what + " " + shown(*p.text) + " is longer than " +
                             std::to_string(p.width) + " characters");
    }
    if (has_control_character(*p.text)) {
      return Status::invalid(where + ": " + p.what + " holds a control character");
    }
  }
  // Unlike the names, the identifier is not trimmed, and an empty one is refused: an entry without
  // one leaves the optional unset.
  if (d.source_id) {
    if (d.source_id->empty() || d.source_id->size() > kSourceIdMax ||
        has_control_character(*d.source_id)) {
      return Status::invalid(where + ": source identifier " + shown(*d.source_id) +
                             " must be 1 to 64 printable characters");
    }
  }
  return d;
}

// A source identifier belongs to one entry; the entry itself may keep its own.
Status check_source_free(db::Database& db, const DocLoc& d) {
  if (!d.source_id) return Status::ok();
  // The NOT clause leaves out the entry's own row, so an update can keep its identifier. When
  // adding, the code has already been found free, so the clause excludes nothing.
  CachedStatement s(
      db, "SELECT code FROM doclocs WHERE source_id = ?1 AND NOT (" + code_is(db, "?2") + ")");
  if (!s.ok()) return s.status();
  s->bind(1, *d.source_id).bind(2, d.code);
  if (s->step()) {
    return Status::conflict("source identifier " + shown(*d.source_id) + " already belongs to " +
                            shown(s->column_text(0)));
  }
  // step() is false both for no row and for a failure; error() tells which, and is ok when the
  // identifier is free.
  return s->error();
}

// Serves both INSERT and UPDATE, whose parameters must keep these numbers; ?1 is a stored value in
// the first and the key in the second.
void bind_fields(db::Statement& s, const DocLoc& d) {
  s.bind(1, d.code).bind(2, static_cast<int>(d.kind)).bind(3, d.family).bind(4, d.given);
  s.bind(5, d.middle).bind(6, d.suffix).bind(7, d.prefix);
  if (d.source_id) {
    s.bind(8, *d.source_id);
  } else {
    s.bind_null(8);
  }
}

}  // namespace

Status add_docloc(const DocLoc& entry) {
  auto d = checked(entry);
  if (!d) return d.status();
  auto db = service_db();
  if (!db) return db.status();
  db::Database::Transaction tx(**db);
  if (!tx.begun()) return tx.begun();
  // The lookup ignores case, so adding "ab1" when "AB1" is stored is a conflict, and the message
  // shows the stored spelling.
  auto existing = find_docloc(d->code);
  if (existing) {
    return Status::conflict("code " + shown(d->code) + " is already used by " +
                            shown(existing->code));
  }
  // Only a not-found answer proves the code free; a failed lookup ends the add here.
  if (!existing.is_not_found()) return existing.status();
  if (Status s = check_source_free(**db, *d); !s) return s;
  {
    CachedStatement s(**db, std::string("INSERT INTO doclocs (") + kColumns +
                                ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!s.ok()) return s.status();
    bind_fields(*s, *d);
    if (Status st = s->run(); !st) return st;
  }
  return tx.commit();
}

// The code is the key and not among the columns set, so an entry given as "ab1" updates "AB1" and
// the stored spelling stays.
Status update_docloc(const DocLoc& entry) {
  auto d = checked(entry);
  if (!d) return d.status();
  auto db = service_db();
  if (!db) return db.status();
  db::Database::Transaction tx(**db);
  if (!tx.begun()) return tx.begun();
  if (Status s = check_source_free(**db, *d); !s) return s;
  {
    CachedStatement s(**db,
                      "UPDATE doclocs SET kind = ?2, family = ?3, given = ?4, middle = ?5, "
                      "suffix = ?6, prefix = ?7, source_id = ?8 WHERE " +
                          code_is(**db, "?1"));
    if (!s.ok()) return s.status();
    bind_fields(*s, *d);
    if (Status st = s->run(); !st) return st;
    // An UPDATE that matches no row still succeeds, so the count of changed rows, read before
    // another statement runs, is what reveals an unknown code.
    if ((*db)->changes() == 0)
      return Status::not_found("no doctor or location has code " + shown(d->code));
  }
  return tx.commit();
}

Result<std::vector<DocLoc>> list_doclocs() {
  auto db = service_db();
  if (!db) return db.status();
  CachedStatement s(**db, std::string("SELECT ") + kColumns + " FROM doclocs ORDER BY " +
                              db::nocase_order(**db, "code"));
  if (!s.ok()) return s.status();
  std::vector<DocLoc> all;
  while (s->step()) all.push_back(read_row(*s));
  // The loop also stops on a failure, and this check keeps a partly read list from passing as the
  // whole directory.
  if (!s->error()) return s->error();
  return all;
}

Result<DocLoc> find_docloc(std::string_view code) {
  const std::string_view trimmed = trim_trailing(code);
  return find_by("code", trimmed, "no doctor or location has code " + shown(trimmed));
}

Result<DocLoc> find_docloc_by_source(std::string_view source_id) {
  return find_by("source_id", source_id,
                 "no doctor or location has source identifier " + shown(source_id));
}

// Gathers the parts after the family name first, so the comma appears only when both sides have
// text: Smith with given Ann and suffix MD gives "Smith, Ann MD", Ann alone gives "Ann".
std::string display_name(const DocLoc& entry) {
  if (entry.kind == DOCLOC_LOCATION) return entry.family;
  std::string rest;
  for (const std::string* part : {&entry.given, &entry.middle, &entry.suffix, &entry.prefix}) {
    if (part->empty()) continue;
    if (!rest.empty()) rest.push_back(' ');
    rest += *part;
  }
  if (rest.empty()) return entry.family;
  if (entry.family.empty()) return rest;
  return entry.family + ", " + rest;
}

}  // namespace zelko::services
