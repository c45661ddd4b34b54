// The administration of the site directory: add, list, find, delete, the display site.
#include "host/services/sites.h"

#include "host/core/cp437.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "host/services/sites_store.h"

namespace zelko::services {
namespace {

SiteInfo info_of(const SiteRow& r, std::map<int, std::string> params) {
  SiteInfo info;
  info.unique = r.unique;
  info.name = r.name;
  info.short_name = r.short_name;
  info.type = r.type;
  info.flags = r.flags;
  info.print_queue = r.print_queue;
  info.text1 = r.text1;
  info.text2 = r.text2;
  info.transfer_driver = r.transfer_driver;
  info.transfer_args = r.transfer_args;
  info.option_a = r.option_a;
  info.option_b = r.option_b;
  info.created_at = r.created_at;
  // Must come before params is moved from in the next line. Sites of other types keep an empty
  // phone.
  if (r.type == SITE_TYPE_FAX) info.phone = site_phone(params).value_or("");
  info.params = std::move(params);
  return info;
}

// Takes the look-up's result as it is, so that both find_site forms share one path: a failed
// look-up, not found included, is passed on before any parameters are read.
Result<SiteInfo> with_params(db::Database& db, Result<SiteRow> row) {
  if (!row) return row.status();
  auto params = load_site_params(db, row->unique);
  if (!params) return params.status();
  return info_of(*row, std::move(*params));
}

}  // namespace

Result<uint32_t> add_site(const SiteFields& fields) {
  auto db = service_db();
  if (!db) return db.status();
  // A type is required here, unlike on a handle, where a site without one may still become a FAX
  // site through its phone parameter.
  if (fields.type == 0)
    return Status::invalid("site type 0 is not 1 (printer), 2 (FAX) or 7 (display)");
  NewSite site;
  site.row.name = fields.name;
  // The cut can fall just behind a blank, hence the trim: "Radiology Reception Desk" is cut to
  // "Radiology Reception " and stored as "Radiology Reception". A short name the caller gives is
  // passed on uncut, for insert_site to judge.
  site.row.short_name = fields.short_name.empty()
                            ? std::string(trim_trailing(
                                  std::string_view(fields.name).substr(0, SITE_SHORT_NAME_LENGTH)))
                            : fields.short_name;
  site.row.type = fields.type;
  site.row.flags = fields.flags;
  site.row.print_queue = fields.print_queue;
  if (!fields.phone.empty()) {
    if (fields.type != SITE_TYPE_FAX) {
      return Status::invalid("site \"" + core::cp437_to_utf8(fields.name) +
                             "\" is not a FAX site: it takes no phone number");
    }
    if (Status s = check_phone(fields.phone); !s) return s;
    // The number is kept as parameter text, not in a column of its own: 5550100 becomes phone
    // "5550100", which site_phone takes apart again in info_of.
    site.params[kSiteParamPhone] = "phone \"" + fields.phone + "\"";
  }
  return insert_site(**db, std::move(site));
}

Result<std::vector<SiteInfo>> list_sites() {
  auto db = service_db();
  if (!db) return db.status();
  std::vector<SiteRow> rows;
  // Each step starts from the row pushed last, and -1 stands for sites of every type. The pointer
  // to rows.back() is used only during the call, before push_back can move the rows.
  for (auto row = walk_sites(**db, -1, SiteWalk::kFirst, nullptr);;
       row = walk_sites(**db, -1, SiteWalk::kNext, &rows.back())) {
    // Not found is the normal end of the walk, so it has to be tested before the general error
    // return.
    if (row.is_not_found()) break;
    if (!row) return row.status();
    rows.push_back(std::move(*row));
  }
  std::vector<SiteInfo> sites;
  sites.reserve(rows.size());
  for (const SiteRow& r : rows) {
    auto params = load_site_params(**db, r.unique);
    if (!params) return params.status();
    sites.push_back(info_of(r, std::move(*params)));
  }
  return sites;
}

Result<SiteInfo> find_site(std::string_view name) {
  auto db = service_db();
  if (!db) return db.status();
  return with_params(**db, load_site_by_name(**db, trim_trailing(name)));
}

Result<SiteInfo> find_site(uint32_t unique) {
  auto db = service_db();
  if (!db) return db.status();
  return with_params(**db, load_site(**db, unique));
}

Status delete_site(uint32_t unique) {
  auto db = service_db();
  if (!db) return db.status();
  // The look-up, the check for waiting jobs and the delete share one transaction, so that the
  // count still holds when the site goes. An early return leaves without a commit.
  db::Database::Transaction tx(**db);
  if (!tx.begun()) return tx.begun();
  auto row = load_site(**db, unique);
  if (!row) return row.status();
  {
    // Jobs in other states do not hold the site back. The block ends the statement's use before
    // the delete, and likewise below before the commit.
    CachedStatement s(**db,
                      "SELECT count(*) FROM spool_jobs WHERE site_unique = ?1 "
                      "AND state IN ('queued', 'delivering')");
    if (!s.ok()) return s.status();
    s->bind(1, unique);
    if (!s->step()) return s->error();
    if (const int64_t waiting = s->column_int(0); waiting > 0) {
      return Status::invalid("site \"" + core::cp437_to_utf8(row->name) + "\" has " +
                             std::to_string(waiting) +
                             " print jobs waiting; they must be delivered or cancelled first");
    }
  }
  {
    CachedStatement s(**db, "DELETE FROM sites WHERE unique_id = ?1");
    if (!s.ok()) return s.status();
    s->bind(1, unique);
    if (Status st = s->run(); !st) return st;
  }
  return tx.commit();
}

Result<uint32_t> ensure_display_site() {
  auto db = service_db();
  if (!db) return db.status();
  // Looking and inserting in one transaction keeps two callers from both finding no site and each
  // adding one.
  db::Database::Transaction tx(**db);
  if (!tx.begun()) return tx.begun();
  auto existing = load_site_by_name(**db, kDisplaySiteName);
  if (existing) {
    if (existing->type != SITE_TYPE_DISPLAY) {
      return Status::conflict(std::string("site \"") + kDisplaySiteName +
                              "\" exists but is not a display site (type " +
                              std::to_string(existing->type) + ")");
    }
    // Nothing has been written on this path, so there is nothing to commit.
    return existing->unique;
  }
  // Only a definite not found may lead to an insert; a read error is reported instead.
  if (!existing.is_not_found()) return existing.status();
  NewSite site;
  site.row.name = kDisplaySiteName;
  site.row.short_name = kDisplaySiteName;
  site.row.type = SITE_TYPE_DISPLAY;
  auto unique = insert_site(**db, std::move(site));
  if (!unique) return unique.status();
  // The new id is handed out only once the commit has succeeded.
  if (Status s = tx.commit(); !s) return s;
  return *unique;
}

}  // namespace zelko::services
