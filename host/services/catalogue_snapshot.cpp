/*
 * Loads the whole catalogue from the database into one snapshot and keeps the latest in a cache
 * shared by the process. A request first compares the cache with the installation's generation
 * and, when asked to verify, with the stored version counter; only a missing or outdated snapshot
 * is loaded. Loading fills the procedures first, because ranges and panel members find their
 * procedure through the index built there. Callers share ownership of a snapshot, so replacing the
 * cached one leaves theirs intact.
 */
#include "host/services/catalogue_snapshot.h"

#include "host/db/installation.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"

namespace zelko::services {
namespace {

constexpr int kLoadAttempts = 5;

// A step that yields no row means either a failure or an empty result, and error() tells them
// apart: it is returned when it holds a failure, otherwise the row with id 1 is absent.
Result<int64_t> read_version(db::Database& db) {
  CachedStatement s(db, "SELECT version FROM catalogue_version WHERE id = 1");
  if (!s.ok()) return s.status();
  if (!s->step()) {
    if (!s->error()) return s->error();
    return Status::corrupt("the catalogue's version counter is missing");
  }
  return s->column_int(0);
}

// Keeps NULL apart from 0: a range class of 0 restricts the range to class 0, while NULL leaves it
// open to every class.
template <typename T>
std::optional<T> optional_int(db::Statement& s, int column) {
  if (s.column_is_null(column)) return std::nullopt;
  return static_cast<T>(s.column_int(column));
}

std::optional<double> optional_real(db::Statement& s, int column) {
  if (s.column_is_null(column)) return std::nullopt;
  return s.column_double(column);
}

}  // namespace

// Reads by position, so a column added to or moved in kProcedureColumns must be changed here too.
ProcedureDef procedure_from_row(db::Statement& s) {
  ProcedureDef d;
  d.number = static_cast<uint16_t>(s.column_int(0));
  d.code = std::string(s.column_text(1));
  d.name = std::string(s.column_text(2));
  d.type = static_cast<int>(s.column_int(3));
  d.flags = static_cast<uint32_t>(s.column_int(4));
  d.units = std::string(s.column_text(5));
  d.decimals = static_cast<int>(s.column_int(6));
  d.factor = s.column_double(7);
  d.from_feed = s.column_int(8) != 0;
  return d;
}

// The offset lets one reader serve both queries: load_ranges selects proc_number first and passes
// 1, read_stored selects only the range columns and passes 0.
ReferenceRange range_from_row(db::Statement& s, int first) {
  ReferenceRange r;
  r.range_id = s.column_int(first);
  r.range_class = optional_int<int>(s, first + 1);
  r.range_subclass = optional_int<int>(s, first + 2);
  r.age_from = optional_int<int64_t>(s, first + 3);
  r.age_to = optional_int<int64_t>(s, first + 4);
  r.low = optional_real(s, first + 5);
  r.high = optional_real(s, first + 6);
  r.normal_text = std::string(s.column_text(first + 7));
  return r;
}

namespace {

Status load_procedures(db::Database& db, CatalogueSnapshot& snap) {
  CachedStatement s(
      db, std::string("SELECT ") + kProcedureColumns + " FROM procedures ORDER BY proc_number");
  if (!s.ok()) return s.status();
  while (s->step()) {
    CataloguedProcedure p;
    ProcedureDef& d = p.info.def;
    d = procedure_from_row(*s);
    p.padded_name = padded(d.name, PROC_NAME_LENGTH);
    p.padded_units = padded(d.units, PROC_UNITS_LENGTH);
    // The index is the vector's size before the push, which is where this procedure lands.
    // by_number must already have its 65536 positions.
    snap.by_number[d.number] = static_cast<int32_t>(snap.procedures.size());
    snap.by_code.emplace(d.code, static_cast<int32_t>(snap.procedures.size()));
    // d refers into p, so p is moved only after the last use of d.
    snap.procedures.push_back(std::move(p));
  }
  return s->error();
}

Status load_ranges(db::Database& db, CatalogueSnapshot& snap) {
  CachedStatement s(db, std::string("SELECT proc_number, ") + kRangeColumns +
                            " FROM proc_ranges ORDER BY proc_number, range_id");
  if (!s.ok()) return s.status();
  while (s->step()) {
    const int32_t at = snap.by_number[static_cast<uint16_t>(s->column_int(0))];
    if (at < 0) continue;  // a procedure deleted while we read
    snap.procedures[static_cast<size_t>(at)].info.ranges.push_back(range_from_row(*s, 1));
  }
  return s->error();
}

// Members are appended in position order, which becomes the order within the panel. Rows of a
// panel that is not in the snapshot are skipped.
Status load_members(db::Database& db, CatalogueSnapshot& snap) {
  CachedStatement s(db, "SELECT panel, member FROM panel_members ORDER BY panel, position");
  if (!s.ok()) return s.status();
  while (s->step()) {
    const int32_t at = snap.by_number[static_cast<uint16_t>(s->column_int(0))];
    if (at < 0) continue;
    snap.procedures[static_cast<size_t>(at)].info.members.push_back(
        static_cast<uint16_t>(s->column_int(1)));
  }
  return s->error();
}

Status load_answers(db::Database& db, CatalogueSnapshot& snap) {
  CachedStatement s(db, "SELECT answer_number, code, text FROM answers");
  if (!s.ok()) return s.status();
  while (s->step()) {
    CataloguedAnswer a;
    a.def.number = s->column_int(0);
    a.def.code = std::string(s->column_text(1));
    a.def.text = std::string(s->column_text(2));
    a.padded_text = padded(a.def.text, PROC_ANSWER_LENGTH);
    // The code is entered before the next line moves the answer away.
    snap.answer_by_code.emplace(a.def.code, a.def.number);
    snap.answers.emplace(a.def.number, std::move(a));
  }
  return s->error();
}

// Reads the whole catalogue. The version counter is read before and after: when a writer
// committed in between, the read is repeated, so a snapshot never mixes two versions.
Result<std::shared_ptr<const CatalogueSnapshot>> load(db::Database& db) {
  // Only a changed version leads to another attempt; a failed read returns at once. Each attempt
  // starts with an empty snapshot, so nothing of a discarded read is carried over.
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
    auto before = read_version(db);
    if (!before) return before.status();
    auto snap = std::make_shared<CatalogueSnapshot>();
    snap->version = *before;
    snap->by_number.assign(65536, -1);
    // load_procedures has to come first: until it has run, by_number holds only -1 and the rows of
    // ranges and members would all be skipped.
    for (auto step : {load_procedures, load_ranges, load_members, load_answers}) {
      if (Status s = step(db, *snap); !s) return s.prefixed("cannot read the catalogue: ");
    }
    auto after = read_version(db);
    if (!after) return after.status();
    if (*after == *before) return std::shared_ptr<const CatalogueSnapshot>(std::move(snap));
  }
  return Status::busy("the catalogue kept changing while it was read; try again");
}

struct Cache {
  uint64_t generation = 0;
  std::shared_ptr<const CatalogueSnapshot> snapshot;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

Result<std::shared_ptr<const CatalogueSnapshot>> catalogue_snapshot(bool verify) {
  Cache& c = cache();
  const uint64_t generation = db::installation_generation();
  // The old snapshot is dropped before the database is opened, so a failure further down cannot
  // leave the previous installation's catalogue to be returned by the next call.
  if (c.generation != generation) {
    c.snapshot.reset();
    c.generation = generation;
  }
  if (c.snapshot && !verify) return c.snapshot;
  auto db = service_db();
  if (!db) return db.status();
  if (c.snapshot) {
    // An unchanged counter costs one small query and keeps the same snapshot object.
    auto version = read_version(**db);
    if (!version) return version.status();
    if (*version == c.snapshot->version) return c.snapshot;
  }
  auto loaded = load(**db);
  if (!loaded) return loaded.status();
  // Reached only after a complete load, so the cache never holds a partly read catalogue.
  c.snapshot = *loaded;
  return c.snapshot;
}

}  // namespace zelko::services
