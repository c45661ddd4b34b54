#include "tools/hl7/directory_codes.h"

#include "host/core/cp437.h"
#include "host/services/doctors.h"
#include "host/services/service_db.h"
#include "tools/hl7/message_identity.h"

namespace zelko::hl7 {
namespace {

// The directory keeps source identifiers of at most this length.
constexpr size_t kSourceIdMax = 64;
constexpr char kGeneratedPrefix = 'X';

using core::shown;

// The next generated code that no entry has.
Result<std::string> next_generated_code(db::Database& db) {
  long next = 1;
  {
    // The same pattern: SQLite's GLOB, the server's regular expression.
    services::CachedStatement s(
        db,
        db.backend() == db::Backend::kSqlite
            ? "SELECT max(code) FROM doclocs WHERE code GLOB 'X[0-9][0-9][0-9][0-9][0-9][0-9][0-9]'"
            : "SELECT max(code) FROM doclocs WHERE code ~ '^X[0-9]{7}$'");
    if (!s.ok()) return s.status();
    if (s->step() && !s->column_is_null(0))
      next = std::stol(std::string(s->column_text(0).substr(1))) + 1;
    if (!s->error()) return s->error();
  }
  for (; next <= 9999999; ++next) {
    std::string digits = std::to_string(next);
    const std::string code = kGeneratedPrefix + std::string(7 - digits.size(), '0') + digits;
    auto taken = services::find_docloc(code);
    if (taken.is_not_found()) return code;
    if (!taken) return taken.status();
  }
  return Status::invalid("the directory has no generated codes left");
}

}  // namespace

Result<std::string> directory_code(db::Database& db, const Provider& p,
                                   std::vector<std::string>& notes) {
  // An identifier longer than the directory keeps is known by its beginning and a digest of
  // the whole: cut, it could name another doctor.
  const std::string source = fitting_key(p.source_id, kSourceIdMax);
  auto known = services::find_docloc_by_source(source);
  if (known) return known->code;
  if (!known.is_not_found()) return known.status();

  std::string code;
  if (!p.identifier.empty() && p.identifier.size() <= DOCLOC_CODE_LENGTH &&
      p.identifier.front() != ' ') {
    auto same = services::find_docloc(p.identifier);
    if (same) {
      // An entry made by hand under the feed's identifier is the same doctor or location.
      if (!same->source_id) return same->code;
    } else if (same.is_not_found()) {
      code = p.identifier;
    } else {
      return same.status();
    }
  }
  if (code.empty()) {
    auto generated = next_generated_code(db);
    if (!generated) return generated.status();
    code = *generated;
  }
  services::DocLoc entry;
  entry.code = code;
  entry.kind = p.kind;
  entry.family = p.family;
  entry.given = p.given;
  entry.middle = p.middle;
  entry.suffix = p.suffix;
  entry.prefix = p.prefix;
  entry.source_id = source;
  if (Status s = services::add_docloc(entry); !s) return s;
  const char* what = p.kind == DOCLOC_LOCATION ? "location" : "doctor";
  std::string name = p.family;
  if (!p.given.empty()) name += ", " + p.given;
  notes.push_back("added " + std::string(what) + " " + code + " " + shown(name) +
                  (p.identifier.empty() || p.identifier == code
                       ? std::string()
                       : " for identifier " + shown(p.identifier)));
  return code;
}

}  // namespace zelko::hl7
