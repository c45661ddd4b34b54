/*
 * Copies an installation's SQLite database into an empty PostgreSQL one and compares the two
 * before committing. copy_database takes the SQLite file for itself, checks its schema version and
 * calls copy_tables, which works in one transaction on the server: make the schema, match tables
 * and columns, empty the tables, write the rows, compare digests, commit. The list made by
 * server_tables drives the later steps and fixes both table order and column order. Rows are
 * digested as they are read from SQLite and again as the server gives them back, so a difference
 * stops the commit.
 */
#include "tools/dbcopy/database_copy.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>

#include "host/db/schema.h"
#include "tools/dbcopy/table_digest.h"

namespace zelko::dbcopy {
namespace {

// Rows per INSERT: few round trips, and well under the server's 65535 parameters.
constexpr size_t kBatchRows = 500;
// The bound that counts for wide tables: with 100 columns a batch is 30000 / 100 = 300 rows, while
// up to 60 columns the 500 rows of kBatchRows hold.
constexpr size_t kMostParameters = 30000;
// Rows per page of the server's read for the check.
constexpr int kCheckPageRows = 5000;
// How long the copy waits for a program to let go of the SQLite file before it says so.
constexpr int kSoleUseWaitMs = 2000;

// One table as the server has it. The order of columns fixes the parameter numbers of the INSERT
// and the column positions in both SELECTs, so it must not change once the copy has begun.
struct Table {
  std::string name;
  std::vector<CopiedColumn> columns;
  std::vector<std::string> identities;  // identity columns, continued past the copied ids
};

// A type not listed here stops the copy before a row is written. A new column type in the schema
// therefore needs a ColumnType, a line here, and a case in source_classes, read_value and
// bind_value.
Result<ColumnType> column_type(const std::string& table, const std::string& column,
                               const std::string& type) {
  if (type == "bigint" || type == "integer" || type == "smallint") return ColumnType::kInteger;
  if (type == "double precision" || type == "real") return ColumnType::kReal;
  if (type == "text") return ColumnType::kText;
  if (type == "bytea") return ColumnType::kBlob;
  return Status::invalid("the server's column " + table + "." + column + " is of type " + type +
                         ", which the copy does not know");
}

// The SQLite storage classes a value of the server's type may come from.
const char* source_classes(ColumnType type) {
  switch (type) {
    case ColumnType::kInteger:
      return "'integer'";
    case ColumnType::kReal:
      return "'integer', 'real'";
    case ColumnType::kText:
      return "'text'";
    case ColumnType::kBlob:
      return "'blob', 'text'";
  }
  return "''";
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Gives the first column of each row. The parameter is bound only when bound is not empty, so a
// statement with ?1 needs a non-empty value.
Result<std::vector<std::string>> names(db::Database& db, const std::string& sql,
                                       const std::string& bound = "") {
  auto s = db.prepare(sql);
  if (!s) return s.status();
  if (!bound.empty()) s->bind(1, bound);
  std::vector<std::string> out;
  while (s->step()) out.emplace_back(s->column_text(0));
  // step() ends the loop both at the last row and on a failure, so the error has to be asked for
  // afterwards; without this a broken read would pass for a short list. The other loops in this
  // code do the same.
  if (!s->error()) return s->error();
  return out;
}

Result<int64_t> number(db::Database& db, const std::string& sql) {
  auto s = db.prepare(sql);
  if (!s) return s.status();
  if (Status found = s->find_row("no row"); !found) return found;
  return s->column_int(0);
}

// Keeps the SQLite file to this connection: in exclusive locking mode the lock a read
// transaction takes is held until the connection closes, and it cannot be had while another
// connection, of any process, has the file open (each holds a shared lock on it in WAL mode).
Status take_sole_use(db::Database& source) {
  // Both settings must come before BEGIN: the timeout makes BEGIN wait up to two seconds for
  // another program, and the locking mode decides how long the lock is then kept.
  if (Status s = source.exec("PRAGMA busy_timeout = " + std::to_string(kSoleUseWaitMs) +
                             "; PRAGMA locking_mode = EXCLUSIVE");
      !s) {
    return s;
  }
  Status s = source.exec("BEGIN EXCLUSIVE");
  // Busy is given a message that tells the user what to do; other failures, and success, are
  // passed on as they are.
  if (s.is_busy()) {
    return Status::busy("the database " + source.name() +
                        " is in use by another program (a station, an import, a listener or a "
                        "spool runner): stop them all, then copy");
  }
  return s;
}

// The installation's tables on the server, with their columns, in an order that writes every
// table after those its foreign keys refer to.
Result<std::vector<Table>> server_tables(db::Database& target) {
  // schema_version is left out, so it is neither emptied nor copied with the others. The sort by
  // name makes the resulting order the same on each run.
  auto tables = names(target,
                      "SELECT table_name::text FROM information_schema.tables"
                      " WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'"
                      " AND table_name <> 'schema_version' ORDER BY table_name");
  if (!tables) return tables.status();
  std::map<std::string, std::set<std::string>> refers_to;
  {
    auto s = target.prepare(
        "SELECT conrelid::regclass::text, confrelid::regclass::text FROM pg_constraint"
        " WHERE contype = 'f' AND connamespace = current_schema()::regnamespace");
    if (!s) return s.status();
    while (s->step()) {
      const std::string from(s->column_text(0)), to(s->column_text(1));
      // A table that refers to itself is not held back by that, or it could never be placed.
      if (from != to) refers_to[from].insert(to);
    }
    if (!s->error()) return s->error();
  }
  std::vector<std::string> ordered;
  std::set<std::string> placed;
  // Goes over the list until all tables are placed, taking those whose references are placed
  // already. If a refers to b, the first pass skips a and places b, and the second places a.
  while (ordered.size() < tables->size()) {
    const size_t before = ordered.size();
    for (const std::string& t : *tables) {
      if (placed.count(t)) continue;
      const std::set<std::string>& needs = refers_to[t];
      if (std::all_of(needs.begin(), needs.end(), [&](const std::string& n) {
            // A reference to a table outside the list does not hold a table back, since that table
            // would never be placed.
            return placed.count(n) || std::find(tables->begin(), tables->end(), n) == tables->end();
          })) {
        ordered.push_back(t);
        placed.insert(t);
      }
    }
    // A pass that places nothing would repeat forever; the tables left then refer to each other in
    // a circle or depend on ones that do.
    if (ordered.size() == before) {
      return Status::invalid("the server's tables refer to each other in a circle");
    }
  }
  std::vector<Table> out;
  for (const std::string& name : ordered) {
    Table table{name, {}, {}};
    auto s = target.prepare(
        "SELECT column_name::text, data_type::text, is_identity::text"
        " FROM information_schema.columns WHERE table_schema = current_schema()"
        " AND table_name = ?1 ORDER BY ordinal_position");
    if (!s) return s.status();
    s->bind(1, name);
    while (s->step()) {
      const std::string column(s->column_text(0));
      auto type = column_type(name, column, std::string(s->column_text(1)));
      if (!type) return type.status();
      table.columns.push_back({column, *type, column});
      if (s->column_text(2) == "YES") table.identities.push_back(column);
    }
    if (!s->error()) return s->error();
    out.push_back(std::move(table));
  }
  return out;
}

// The same tables and columns on SQLite, or a refusal naming what differs. A server column
// named rowid is SQLite's own row id, which SQLite does not list.
Status match_source(db::Database& source, std::vector<Table>& tables) {
  // SQLite's LIKE has no escape character unless one is named, and a bare underscore matches any
  // character; with ESCAPE only names that really begin with "sqlite_" are left out, which are
  // SQLite's own tables.
  auto present = names(source,
                       "SELECT name FROM sqlite_master WHERE type = 'table'"
                       " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
  if (!present) return present.status();
  // Starts with all the tables of the file and loses those the server has too, so what is left at
  // the end exists in SQLite alone. The set left does the same for the columns of a table.
  std::set<std::string> only_source(present->begin(), present->end());
  std::vector<std::string> only_server;
  for (Table& table : tables) {
    if (!only_source.erase(table.name)) {
      only_server.push_back(table.name);
      continue;
    }
    auto columns = names(source, "SELECT name FROM pragma_table_info(?1)", table.name);
    if (!columns) return columns.status();
    std::set<std::string> left(columns->begin(), columns->end());
    std::vector<std::string> missing;
    for (CopiedColumn& c : table.columns) {
      if (left.erase(c.name)) continue;
      if (c.name == "rowid") {
        c.source = "rowid";
        continue;
      }
      missing.push_back(c.name);
    }
    // Differing columns end the check at once, while missing tables are gathered and named
    // together after the loop. So a column message may appear although tables differ too.
    if (!missing.empty() || !left.empty()) {
      return Status::invalid(
          "the table " + table.name + " has other columns on each side (" +
          (missing.empty() ? "" : "on the server alone: " + joined(missing)) +
          (missing.empty() || left.empty() ? "" : "; ") +
          (left.empty() ? "" : "in the SQLite file alone: " + joined({left.begin(), left.end()})) +
          ")");
    }
  }
  if (!only_server.empty() || !only_source.empty()) {
    std::vector<std::string> all = only_server;
    all.insert(all.end(), only_source.begin(), only_source.end());
    return Status::invalid("the tables differ between the two databases: " + joined(all));
  }
  return Status::ok();
}

// A value SQLite keeps as another type than the server's column would turn into something
// else on the way: refused, naming it, rather than changed.
Status check_source_types(db::Database& source, const Table& table) {
  // Asks SQLite for one offending value per column, so a table is scanned up to once for each of
  // its columns. Null is let through for all types; whether the column takes it is for the server
  // to say on insert.
  for (const CopiedColumn& c : table.columns) {
    auto s = source.prepare("SELECT rowid, typeof(" + c.source + ") FROM " + quoted(table.name) +
                            " WHERE typeof(" + c.source + ") NOT IN ('null', " +
                            source_classes(c.type) + ") LIMIT 1");
    if (!s) return s.status();
    if (s->step()) {
      return Status::invalid("the table " + table.name + " holds a value of type " +
                             std::string(s->column_text(1)) + " in its column " + c.name +
                             " (row " + std::to_string(s->column_int(0)) +
                             "), which the server's column cannot keep as it is");
    }
    if (!s->error()) return s->error();
  }
  return Status::ok();
}

// A value read from the source, kept until its batch is written.
struct Value {
  bool null = false;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text or blob
};

Value read_value(const db::Statement& row, int column, ColumnType type) {
  Value v;
  if (row.column_is_null(column)) {
    v.null = true;
  } else if (type == ColumnType::kInteger) {
    v.integer = row.column_int(column);
  } else if (type == ColumnType::kReal) {
    v.real = row.column_double(column);
  } else {
    v.bytes = type == ColumnType::kText ? row.column_text(column) : row.column_blob(column);
  }
  return v;
}

void bind_value(db::Statement& insert, int index, const Value& v, ColumnType type) {
  if (v.null) {
    insert.bind_null(index);
  } else if (type == ColumnType::kInteger) {
    insert.bind(index, v.integer);
  } else if (type == ColumnType::kReal) {
    insert.bind(index, v.real);
  } else if (type == ColumnType::kText) {
    insert.bind(index, std::string_view(v.bytes));
  } else {
    insert.bind_blob(index, v.bytes.data(), v.bytes.size());
  }
}

// Parameters are numbered on across the rows: two rows of two columns give VALUES (?1, ?2), (?3,
// ?4). copy_rows counts on this when it binds value i to parameter i + 1.
std::string insert_sql(const Table& table, size_t rows) {
  std::string columns;
  for (const CopiedColumn& c : table.columns) columns += (columns.empty() ? "" : ", ") + c.name;
  std::string sql = "INSERT INTO " + table.name + " (" + columns + ") VALUES ";
  int n = 0;
  for (size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    for (size_t c = 0; c < table.columns.size(); ++c) {
      sql += (c ? ", ?" : "?") + std::to_string(++n);
    }
    sql += ")";
  }
  return sql;
}

// Both sides name the columns in the order of table.columns, because the rows are read and
// digested by position. There is no ORDER BY, so the two databases may give rows in different
// orders, and comparing the digests relies on TableDigest not depending on it.
std::string select_sql(const Table& table, bool on_source) {
  std::string columns;
  for (const CopiedColumn& c : table.columns) {
    columns += (columns.empty() ? "" : ", ") + (on_source ? c.source : c.name);
  }
  return "SELECT " + columns + " FROM " + (on_source ? quoted(table.name) : table.name);
}

// Writes the table's rows to the server in batches, and gives the digest of what it read.
Result<TableDigest> copy_rows(db::Database& source, db::Database& target, const Table& table) {
  const size_t width = table.columns.size();
  // One statement of full size is prepared and used again for each full batch; the rows left over
  // need a shorter one. With 1200 rows and 10 columns that is two batches of 500 and a last one of
  // 200.
  const size_t batch = std::max<size_t>(1, std::min(kBatchRows, kMostParameters / width));
  auto full = target.prepare(insert_sql(table, batch));
  if (!full) return full.status();
  auto read = source.prepare(select_sql(table, true));
  if (!read) return read.status();
  TableDigest digest;
  std::vector<Value> pending;
  pending.reserve(batch * width);
  const auto write = [&](db::Statement& insert) {
    for (size_t i = 0; i < pending.size(); ++i) {
      // pending holds the rows end to end, so the remainder gives the column: with three columns,
      // value 7 is the second column of the third row and goes to parameter 8.
      bind_value(insert, static_cast<int>(i) + 1, pending[i], table.columns[i % width].type);
    }
    pending.clear();
    return insert.run();
  };
  while (read->step()) {
    // The digest is taken from the row as SQLite gives it, not from the converted Value, so a
    // mistake in read_value or bind_value shows up in the comparison too.
    digest.add_row(*read, table.columns);
    for (size_t c = 0; c < width; ++c) {
      pending.push_back(read_value(*read, static_cast<int>(c), table.columns[c].type));
    }
    if (pending.size() == batch * width) {
      if (Status s = write(*full); !s) return s;
    }
  }
  if (!read->error()) return read->error();
  if (!pending.empty()) {
    auto last = target.prepare(insert_sql(table, pending.size() / width));
    if (!last) return last.status();
    if (Status s = write(*last); !s) return s;
  }
  return digest;
}

// Read through a cursor of the transaction, a page at a time: a server sends a whole result
// at once, and a large lab's table does not fit in memory.
Result<TableDigest> server_digest(db::Database& target, const Table& table) {
  // A cursor declared without HOLD lives only inside a transaction, so this must be called while
  // the one of copy_tables is open.
  const std::string cursor = "check_" + table.name;
  if (Status s =
          target.exec("DECLARE " + cursor + " NO SCROLL CURSOR FOR " + select_sql(table, false));
      !s) {
    return s;
  }
  auto page = target.prepare("FETCH " + std::to_string(kCheckPageRows) + " FROM " + cursor);
  if (!page) return page.status();
  TableDigest digest;
  // Stops when a fetch adds no row; the -1 lets the first round run for an empty table as well.
  // For 12000 rows the fetches bring 5000, 5000, 2000 and 0.
  for (int64_t seen = -1; seen != digest.rows();) {
    seen = digest.rows();
    while (page->step()) digest.add_row(*page, table.columns);
    if (!page->error()) return page->error();
    // The same FETCH is run again for the next page; the position is kept by the cursor on the
    // server, not by the statement.
    page->reset();
  }
  if (Status s = target.exec("CLOSE " + cursor); !s) return s;
  return digest;
}

// The identity columns go on after the highest id copied, or after the highest SQLite ever gave
// (sqlite_sequence), so that an id of a row deleted before the copy is not given again.
Status continue_identities(db::Database& source, db::Database& target, const Table& table) {
  for (const std::string& column : table.identities) {
    int64_t highest = 0;
    auto kept = source.prepare(
        "SELECT seq FROM sqlite_sequence WHERE name = ?1 AND EXISTS"
        " (SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence')");
    // SQLite makes sqlite_sequence only once a table uses AUTOINCREMENT. Without it the statement
    // cannot be prepared, and the highest id copied is used alone.
    if (kept) {
      kept->bind(1, table.name);
      if (kept->step()) highest = kept->column_int(0);
      if (!kept->error()) return kept->error();
    }
    auto max = number(target, "SELECT COALESCE(MAX(" + column + "), 0) FROM " + table.name);
    if (!max) return max.status();
    highest = std::max(highest, *max);
    // The third argument of setval says whether the value counts as used. With 41 as the highest
    // id the next one is 42; for a table that never had a row, 0 becomes 1 and unused, so the next
    // id is 1, as setval would refuse 0.
    auto set =
        target.prepare("SELECT setval(pg_get_serial_sequence(?1, ?2), GREATEST(?3, 1), ?3 > 0)");
    if (!set) return set.status();
    set->bind(1, table.name).bind(2, column).bind(3, highest);
    if (Status s = set->run(); !s) return s;
  }
  return Status::ok();
}

// The versions must be equal, not just compatible: the server's tables are made by this program's
// create_schema, and the rows are copied column by column without conversion.
Status refuse_other_version(db::Database& db) {
  auto version = db::schema_version(db);
  if (!version) return version.status();
  if (*version == db::kSchemaVersion) return Status::ok();
  return Status::invalid("the database " + db.name() + " has version " + std::to_string(*version) +
                         ", this program's is " + std::to_string(db::kSchemaVersion) +
                         (*version < db::kSchemaVersion
                              ? ": bring it up to date with zelko db upgrade first"
                              : ": copy it with the program that made it"));
}

// Nothing may be in the target: neither an installation's tables nor anything else.
Status refuse_non_empty(db::Database& target) {
  // Looks at all schemas but the system's own, and at tables, partitioned tables, views,
  // materialized views, sequences and foreign tables. Indexes are not asked for, as they cannot
  // exist without a table.
  auto held = names(target,
                    "SELECT c.relname::text FROM pg_class c"
                    " JOIN pg_namespace n ON n.oid = c.relnamespace"
                    " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')"
                    " AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
                    " AND n.nspname NOT LIKE 'pg\\_%' ORDER BY 1");
  if (!held) return held.status();
  if (held->empty()) return Status::ok();
  // The message names at most five of them and gives the full count.
  std::vector<std::string> some(held->begin(), held->begin() + std::min<size_t>(5, held->size()));
  return Status::conflict("the database " + target.name() + " is not empty: it holds " +
                          std::to_string(held->size()) + " tables, views or sequences (" +
                          joined(some) + (held->size() > some.size() ? ", ..." : "") +
                          "); copy into a database made for it, which holds nothing yet");
}

// The order matters: emptiness is tested before create_schema adds tables, and the server's tables
// are listed after it. A return before the commit leaves the new tables and rows uncommitted.
Result<std::vector<CopiedTable>> copy_tables(db::Database& source, db::Database& target) {
  db::Database::Transaction tx(target);
  if (!tx.begun()) return tx.begun();
  if (Status s = refuse_non_empty(target); !s) return s;
  if (Status s = db::create_schema(target); !s) return s.prefixed("cannot make the tables: ");
  auto tables = server_tables(target);
  if (!tables) return tables.status();
  if (Status s = match_source(source, *tables); !s) return s;

  // The rows go in as they are: the tables' own triggers (the catalogue's version) would
  // change what is being copied, and the rows a new database starts with are replaced.
  for (auto t = tables->rbegin(); t != tables->rend(); ++t) {
    if (Status s =
            target.exec("ALTER TABLE " + t->name + " DISABLE TRIGGER USER; DELETE FROM " + t->name);
        !s) {
      return s.prefixed("table " + t->name + ": ");
    }
  }
  std::vector<CopiedTable> copied;
  std::vector<TableDigest> digests;
  for (const Table& table : *tables) {
    const std::string at = "table " + table.name + ": ";
    // Comes before the rows of this table are written, so the refusal can name the column and row,
    // which a failed batch or a differing checksum could not.
    if (Status s = check_source_types(source, table); !s) return s;
    auto digest = copy_rows(source, target, table);
    if (!digest) return digest.status().prefixed(at);
    // Needs the rows in place, since it asks the server for the highest id.
    if (Status s = continue_identities(source, target, table); !s) return s.prefixed(at);
    if (Status s = target.exec("ALTER TABLE " + table.name + " ENABLE TRIGGER USER"); !s) {
      return s.prefixed(at);
    }
    digests.push_back(*digest);
    copied.push_back({table.name, digest->rows(), digest->hex()});
  }
  // A second pass, once all tables are written and their triggers are on again, so what is
  // compared is what the commit will keep.
  for (size_t i = 0; i < tables->size(); ++i) {
    const Table& table = (*tables)[i];
    auto on_server = server_digest(target, table);
    if (!on_server) return on_server.status().prefixed("table " + table.name + ": ");
    // Row counts are compared first because a missing or extra row makes a clearer message than a
    // differing checksum.
    if (on_server->rows() != digests[i].rows()) {
      return Status::corrupt("table " + table.name + ": " + std::to_string(digests[i].rows()) +
                             " rows in the SQLite file, " + std::to_string(on_server->rows()) +
                             " on the server; nothing was copied");
    }
    if (!(*on_server == digests[i])) {
      return Status::corrupt("table " + table.name + ": the checksums of its " +
                             std::to_string(digests[i].rows()) +
                             " rows differ between the SQLite file and the server; nothing was "
                             "copied");
    }
  }
  // The only commit; it is reached when counts and checksums agree for all tables.
  if (Status s = tx.commit(); !s) return s;
  return copied;
}

}  // namespace

// The refusals that need no lock come first. The version is read after the file is taken, so no
// other program can upgrade it between the check and the copy.
Result<CopyOutcome> copy_database(db::Database& source, db::Database& target) {
  const auto started = std::chrono::steady_clock::now();
  if (source.backend() != db::Backend::kSqlite) {
    return Status::invalid("the installation's data is on a server already (" + source.name() +
                           ")");
  }
  if (target.backend() != db::Backend::kPostgres) {
    return Status::invalid("the copy goes to a PostgreSQL database (postgresql://...)");
  }
  // sodium_init gives 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return Status::io_error("the checksums cannot be computed");
  if (Status s = take_sole_use(source); !s) return s;
  // The read transaction is the snapshot every table is read from; it writes nothing.
  struct EndRead {
    db::Database& db;
    ~EndRead() { (void)db.exec("ROLLBACK"); }
  } end_read{source};
  if (Status s = refuse_other_version(source); !s) return s;
  auto tables = copy_tables(source, target);
  if (!tables) return tables.status();
  CopyOutcome outcome;
  outcome.tables = std::move(*tables);
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return outcome;
}

}  // namespace zelko::dbcopy
