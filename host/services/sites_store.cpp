/*
 * Reads, walks and stores site rows in the SQLite tables sites and site_params. Every query for
 * sites selects the same column list, which read_row turns into a SiteRow. To store a site,
 * insert_site has check_new_site trim the fields, settle the type and refuse bad values, then
 * looks for a clashing name and writes the site and its parameters in one transaction. Matching
 * names without regard to case happens in sites_named, which both the lookup by name and the
 * insert use.
 */
#include "host/services/sites_store.h"

#include <string>

#include "host/core/clock.h"
#include "host/core/cp437.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "platform/sites.h"

namespace zelko::services {
namespace {

// The order is a contract with read_row, which fetches by position: unique_id is column 0 and
// created_at is column 12. A column added in the middle shifts those after it, so both must change
// together.
constexpr const char* kColumns =
    "unique_id, name, short_name, site_type, flags, text1, text2, transfer_driver, "
    "transfer_args, option_a, option_b, print_queue, created_at";

// The statement must already stand on a row of a kColumns query. Texts are copied into strings, so
// the result does not depend on the statement afterwards.
SiteRow read_row(db::Statement& s) {
  SiteRow r;
  r.unique = static_cast<uint32_t>(s.column_int(0));
  r.name = std::string(s.column_text(1));
  r.short_name = std::string(s.column_text(2));
  r.type = static_cast<uint8_t>(s.column_int(3));
  r.flags = static_cast<uint32_t>(s.column_int(4));
  r.text1 = std::string(s.column_text(5));
  r.text2 = std::string(s.column_text(6));
  r.transfer_driver = std::string(s.column_text(7));
  r.transfer_args = std::string(s.column_text(8));
  r.option_a = static_cast<int32_t>(s.column_int(9));
  r.option_b = static_cast<int32_t>(s.column_int(10));
  r.print_queue = std::string(s.column_text(11));
  r.created_at = static_cast<uint32_t>(s.column_int(12));
  return r;
}

// Runs a bound query that yields at most one site; without one, not found as missing says.
Result<SiteRow> one_site(CachedStatement& s, std::string missing) {
  if (Status found = s->find_row(std::move(missing)); !found) return found;
  return read_row(*s);
}

using core::shown;

Status check_text(std::string_view what, std::string_view text, size_t max) {
  if (text.size() > max) {
    return Status::invalid(std::string(what) + " " + shown(text) + " is longer than " +
                           std::to_string(max) + " characters");
  }
  if (has_control_character(text)) {
    return Status::invalid(std::string(what) + " " + shown(text) + " holds a control character");
  }
  return Status::ok();
}

// A queue name reaches the print command as one argument: a plain name, never an option.
Status check_print_queue(std::string_view queue) {
  if (queue.size() > kPrintQueueMax) {
    return Status::invalid("print queue " + shown(queue) + " is longer than " +
                           std::to_string(kPrintQueueMax) + " characters");
  }
  // An empty name or a leading '-' or '.' makes plain false from the start, and the loop can only
  // lower it. So "lab-2" passes, while "-lab" and "lab 2" do not.
  bool plain = !queue.empty() && queue.front() != '-' && queue.front() != '.';
  for (char c : queue) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    plain = plain && ok;
  }
  if (!plain) {
    return Status::invalid("print queue " + shown(queue) +
                           " must be a plain queue name: letters, digits, '.', '_' and '-', not "
                           "starting with '-' or '.'");
  }
  return Status::ok();
}

}  // namespace

// The result fits the site_type of walk_sites, where a negative number switches the type filter
// off. An unknown class gives nullopt rather than -1, so it cannot turn into a walk over all
// sites.
std::optional<int> class_site_type(int site_class) {
  switch (site_class) {
    case SITE_CLASS_ALL:
      return -1;
    case SITE_CLASS_PRINTER:
      return SITE_TYPE_PRINTER;
    case SITE_CLASS_DISPLAY:
      return SITE_TYPE_DISPLAY;
    case SITE_CLASS_FAX:
      return SITE_TYPE_FAX;
    default:
      return std::nullopt;
  }
}

Result<SiteRow> load_site(db::Database& db, uint32_t unique) {
  CachedStatement s(db, std::string("SELECT ") + kColumns + " FROM sites WHERE unique_id = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, unique);
  return one_site(s, "no site has unique id " + std::to_string(unique));
}

// In the sort, name <> ?1 is 0 for the exact spelling and 1 otherwise: asked for "Lab" with "LAB"
// and "Lab" stored, the list is "Lab", "LAB". No match gives an empty list, not an error.
Result<std::vector<SiteRow>> sites_named(db::Database& db, std::string_view name) {
  // The directory is small, and SQLite folds no case beyond ASCII: the names are compared here.
  CachedStatement s(
      db, std::string("SELECT ") + kColumns + " FROM sites ORDER BY name <> ?1, name, unique_id");
  if (!s.ok()) return s.status();
  s->bind(1, name);
  std::vector<SiteRow> found;
  while (s->step()) {
    if (core::same_ignoring_case(s->column_text(1), name)) found.push_back(read_row(*s));
  }
  // The loop ends on a failure as well as after the last row, so the error is looked at before the
  // list counts as complete.
  if (!s->error()) return s->error();
  return found;
}

Result<SiteRow> load_site_by_name(db::Database& db, std::string_view name) {
  const std::string missing = "no site is named \"" + std::string(name) + "\"";
  {
    CachedStatement s(db, std::string("SELECT ") + kColumns + " FROM sites WHERE name = ?1");
    if (!s.ok()) return s.status();
    s->bind(1, name);
    auto exact = one_site(s, missing);
    // Only not-found goes on to the wider search; a hit and a database error both end here.
    if (!exact.is_not_found()) return exact;
  }
  auto named = sites_named(db, name);
  if (!named) return named.status();
  // A single match in other capitals is unambiguous and is taken. Two, such as "LAB" and "Lab"
  // when "lab" is asked for, count as none instead of one being picked.
  if (named->size() != 1) return Status::not_found(missing);
  return std::move(named->front());
}

// Each step is a fresh query for one row, with no cursor kept between calls. Only the name and
// unique id of from are used, so a walk can go on even after that site's row is gone.
Result<SiteRow> walk_sites(db::Database& db, int site_type, SiteWalk walk, const SiteRow* from) {
  std::string sql =
      std::string("SELECT ") + kColumns + " FROM sites WHERE (?1 < 0 OR site_type = ?1)";
  switch (walk) {
    case SiteWalk::kFirst:
      sql += " ORDER BY name, unique_id LIMIT 1";
      break;
    case SiteWalk::kNext:
      // Name and unique id are compared as a pair, so sites sharing a name are neither skipped nor
      // repeated. From ("Lab", 7) the walk goes to ("Lab", 9) if stored, and only then to ("Ward",
      // 2).
      sql += " AND (name > ?2 OR (name = ?2 AND unique_id > ?3)) ORDER BY name, unique_id LIMIT 1";
      break;
    case SiteWalk::kPrev:
      sql +=
          " AND (name < ?2 OR (name = ?2 AND unique_id < ?3))"
          " ORDER BY name DESC, unique_id DESC LIMIT 1";
      break;
    case SiteWalk::kLast:
      sql += " ORDER BY name DESC, unique_id DESC LIMIT 1";
      break;
  }
  CachedStatement s(db, sql);
  if (!s.ok()) return s.status();
  s->bind(1, site_type);
  // Only these two queries contain ?2 and ?3; for kFirst and kLast, from is not looked at and may
  // be null.
  if (walk == SiteWalk::kNext || walk == SiteWalk::kPrev) {
    if (!from) return Status::invalid("no current site to step from");
    s->bind(2, from->name);
    s->bind(3, from->unique);
  }
  return one_site(s, "no further site");
}

Result<std::map<int, std::string>> load_site_params(db::Database& db, uint32_t unique) {
  CachedStatement s(db,
                    "SELECT number, text FROM site_params WHERE unique_id = ?1 ORDER BY number");
  if (!s.ok()) return s.status();
  s->bind(1, unique);
  std::map<int, std::string> params;
  while (s->step()) params.emplace(static_cast<int>(s->column_int(0)), s->column_text(1));
  if (!s->error()) return s->error();
  return params;
}

std::optional<std::string> phone_of_param(std::string_view text) {
  constexpr std::string_view kPrefix = "phone \"";
  // The prefix has 7 characters, so at least 8 are needed for the closing quote to be a different
  // one from the opening quote. The text phone "" has exactly 8 and gives an empty number, which
  // check_phone refuses.
  if (text.size() < kPrefix.size() + 1 || text.substr(0, kPrefix.size()) != kPrefix ||
      text.back() != '"') {
    return std::nullopt;
  }
  std::string_view number = text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1);
  if (number.find('"') != std::string_view::npos) return std::nullopt;
  return std::string(number);
}

std::optional<std::string> site_phone(const std::map<int, std::string>& params) {
  auto it = params.find(kSiteParamPhone);
  if (it == params.end()) return std::nullopt;
  return phone_of_param(it->second);
}

Status check_phone(std::string_view number) {
  if (trim_trailing(number).empty()) return Status::invalid("the FAX number is empty");
  if (number.size() > kPhoneMax) {
    return Status::invalid("FAX number " + shown(number) + " is longer than " +
                           std::to_string(kPhoneMax) + " characters");
  }
  for (char c : number) {
    if (!((c >= '0' && c <= '9') ||
          std::string_view(" +-(),*#").find(c) != std::string_view::npos)) {
      return Status::invalid(
          "FAX number " + shown(number) +
          " may hold only dialling characters: digits, blanks and + - ( ) , * #");
    }
  }
  return Status::ok();
}

Status check_fax_number(std::string_view number) {
  if (Status s = check_phone(number); !s) return s;
  if (number.find_first_of("0123456789") == std::string_view::npos) {
    return Status::invalid("FAX number " + shown(number) + " holds no digit");
  }
  // A digit was found above, so find_first_not_of cannot return npos here. Leading blanks are
  // skipped, so "  -5" is refused just like "-5".
  if (number[number.find_first_not_of(' ')] == '-') {
    return Status::invalid("FAX number " + shown(number) + " starts with a dash");
  }
  return Status::ok();
}

// The site is changed as well as checked: trimmed texts and the settled type stay in the caller's
// object, even when a later check fails. Trimming comes first so that trailing blanks do not count
// towards the length limits.
Status check_new_site(NewSite& site) {
  SiteRow& r = site.row;
  r.name = std::string(trim_trailing(r.name));
  r.short_name = std::string(trim_trailing(r.short_name));
  r.text1 = std::string(trim_trailing(r.text1));
  r.text2 = std::string(trim_trailing(r.text2));
  if (r.name.empty()) return Status::invalid("the site name is empty");
  if (Status s = check_text("site name", r.name, SITE_NAME_LENGTH); !s) return s;
  if (Status s = check_text("short name", r.short_name, SITE_SHORT_NAME_LENGTH); !s) return s;
  if (Status s = check_text("site text", r.text1, kSiteTextMax); !s) return s;
  if (Status s = check_text("site text", r.text2, kSiteTextMax); !s) return s;
  if (Status s = check_text("transfer driver", r.transfer_driver, kSiteDriverMax); !s) return s;
  if (Status s = check_text("transfer arguments", r.transfer_args, kSiteDriverMax); !s) return s;
  for (const auto& [number, text] : site.params) {
    if (number < 0 || number > kSiteParamNumberMax) {
      return Status::invalid("site parameter number " + std::to_string(number) +
                             " is not between 0 and " + std::to_string(kSiteParamNumberMax));
    }
    if (Status s = check_text("site parameter " + std::to_string(number), text, kSiteParamMax);
        !s) {
      return s;
    }
  }

  const std::optional<std::string> phone = site_phone(site.params);
  // Type 0 means none was given. With parameter 3 set to phone "12-34" the type becomes
  // SITE_TYPE_FAX and goes through the FAX checks below; without a readable number there is
  // nothing to decide by.
  if (r.type == 0) {
    if (!phone) {
      return Status::invalid("site " + shown(r.name) +
                             " has no type: give it one, or a FAX number as parameter 3");
    }
    r.type = SITE_TYPE_FAX;
  }
  if (r.type != SITE_TYPE_PRINTER && r.type != SITE_TYPE_FAX && r.type != SITE_TYPE_DISPLAY) {
    return Status::invalid("site type " + std::to_string(r.type) +
                           " is not 1 (printer), 2 (FAX) or 7 (display)");
  }
  if (r.type == SITE_TYPE_FAX) {
    if (!phone) {
      return Status::invalid("FAX site " + shown(r.name) +
                             " needs parameter 3 of the form phone \"NUMBER\"");
    }
    if (Status s = check_phone(*phone); !s) return s;
  }
  if (!r.print_queue.empty()) {
    if (r.type != SITE_TYPE_PRINTER) {
      return Status::invalid("site " + shown(r.name) +
                             " is not a printer: it takes no print queue");
    }
    if (Status s = check_print_queue(r.print_queue); !s) return s;
  }
  return Status::ok();
}

Result<uint32_t> insert_site(db::Database& db, NewSite site) {
  if (Status s = check_new_site(site); !s) return s;
  const SiteRow& r = site.row;

  db::Database::Transaction tx(db);
  // The name search runs inside the transaction because its answer must still hold when the row is
  // inserted.
  if (!tx.begun()) return tx.begun();
  {
    auto existing = sites_named(db, r.name);
    if (!existing) return existing.status();
    if (!existing->empty()) {
      // The first entry is the exact spelling if there is one; otherwise the message also shows
      // how the clashing name is written.
      const SiteRow& other = existing->front();
      return Status::conflict("a site named " + shown(r.name) + " already exists" +
                              (other.name == r.name ? std::string()
                                                    : " as " + shown(other.name) +
                                                          ", the same name in other capitals") +
                              " (unique id " + std::to_string(other.unique) + ")");
    }
  }
  uint32_t unique = 0;
  {
    CachedStatement s(db,
                      "INSERT INTO sites (name, short_name, site_type, flags, text1, text2, "
                      "transfer_driver, transfer_args, option_a, option_b, print_queue, "
                      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
                      "RETURNING unique_id");
    if (!s.ok()) return s.status();
    s->bind(1, r.name).bind(2, r.short_name).bind(3, static_cast<int>(r.type)).bind(4, r.flags);
    s->bind(5, r.text1).bind(6, r.text2).bind(7, r.transfer_driver).bind(8, r.transfer_args);
    s->bind(9, r.option_a).bind(10, r.option_b).bind(11, r.print_queue);
    s->bind(12, core::clock_now());
    auto stored = s->run_for_number();
    if (!stored) return stored.status().prefixed("cannot store site " + shown(r.name) + ": ");
    const int64_t id = *stored;
    // SiteRow::unique has 32 bits, while the stored id is read as 64. Without this test 4294967297
    // would be cut to 1, and the parameters below would go to another site.
    if (id <= 0 || id > UINT32_MAX) {
      return Status::invalid("the site directory has run out of unique ids");
    }
    unique = static_cast<uint32_t>(id);
  }
  // Parameters need the id the insert returned, so they follow the site's row. A failure here
  // returns before the commit, so a site is not committed with only some of its parameters.
  for (const auto& [number, text] : site.params) {
    CachedStatement s(db, "INSERT INTO site_params (unique_id, number, text) VALUES (?1, ?2, ?3)");
    if (!s.ok()) return s.status();
    s->bind(1, unique).bind(2, number).bind(3, text);
    if (Status st = s->run(); !st) return st;
  }
  if (Status s = tx.commit(); !s) return s;
  return unique;
}

}  // namespace zelko::services
