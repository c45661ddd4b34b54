/*
 * Makes, drops, upgrades and checks the installation's tables, driven by a version number that the
 * database stores about itself. What differs between SQLite and the server comes from the texts
 * chosen by backend and from the two ways of keeping that number. Making, dropping and upgrading
 * each run in one transaction; making and upgrading write the number last, so that tables and
 * number are committed together. The check reads first and starts an upgrade only for an older
 * SQLite file.
 */
#include "host/db/schema.h"

#include <string>

#include "host/db/schema_texts.h"

namespace zelko::db {
namespace {

const detail::SchemaTexts& texts(const Database& db) {
  return db.backend() == Backend::kSqlite ? detail::sqlite_schema() : detail::postgres_schema();
}

// Takes the first column of the first row; a query that ends without a row or an error counts as
// corrupt data. The statement is a cached one, so both ways out after the step reset it, once the
// value or error has been taken.
Result<int64_t> read_number(Database& db, std::string_view sql) {
  auto stmt = db.cached(sql);
  if (!stmt) return stmt.status();
  Statement& s = **stmt;
  if (!s.step()) {
    Status error = s.error().is_ok() ? Status::corrupt("no row") : s.error();
    s.reset();
    return error;
  }
  const int64_t value = s.column_int(0);
  s.reset();
  return value;
}

Status version_error(const Database& db, const std::string& what) {
  return Status::corrupt("cannot read the version of database " + db.name() + ": " + what);
}

Status no_tables(const Database& db) {
  return Status::invalid("database " + db.name() +
                         " holds no installation's tables; make them with zelko init");
}

Status newer(const Database& db, int version) {
  return Status::invalid("database " + db.name() + " has version " + std::to_string(version) +
                         ", this program needs version " + std::to_string(kSchemaVersion));
}

}  // namespace

// SQLite keeps the number in the file's header, where a fresh file has 0. On the server it is in a
// table, looked for with to_regclass first: selecting from a missing table is an error, which
// would also abort the transaction of a caller such as create_schema.
Result<int> schema_version(Database& db) {
  if (db.backend() == Backend::kSqlite) {
    auto version = read_number(db, "PRAGMA user_version");
    if (!version) return version_error(db, version.message());
    return static_cast<int>(*version);
  }
  auto present = read_number(db, "SELECT to_regclass('schema_version') IS NOT NULL");
  if (!present) return version_error(db, present.message());
  if (*present == 0) return 0;
  auto version = read_number(db, "SELECT version FROM schema_version WHERE id = 1");
  if (!version) return version_error(db, version.message());
  return static_cast<int>(*version);
}

Status set_schema_version(Database& db, int version) {
  if (db.backend() == Backend::kSqlite) {
    return db.exec("PRAGMA user_version = " + std::to_string(version));
  }
  return db.exec("UPDATE schema_version SET version = " + std::to_string(version));
}

Status create_schema(Database& db) {
  Database::Transaction tx(db);
  if (!tx.begun()) return tx.begun();
  auto version = schema_version(db);
  if (!version) return version.status();
  if (*version != 0) {
    return Status::conflict("database " + db.name() +
                            " already holds an installation's tables; make a new installation in "
                            "an empty database");
  }
  for (const char* sql : texts(db).create) {
    if (Status s = db.exec(sql); !s) return s;
  }
  if (Status s = set_schema_version(db, kSchemaVersion); !s) return s;
  return tx.commit();
}

Status drop_schema(Database& db) {
  Database::Transaction tx(db);
  if (!tx.begun()) return tx.begun();
  if (Status s = db.exec(texts(db).drop); !s) return s;
  return tx.commit();
}

Result<SchemaUpgrade> upgrade_schema(Database& db) {
  // Several programs may meet the old database at once: the version is read under the write
  // lock, so that only the first upgrades it.
  Database::Transaction tx(db);
  if (!tx.begun()) return tx.begun();
  auto version = schema_version(db);
  if (!version) return version.status();
  if (*version == 0) return no_tables(db);
  if (*version > kSchemaVersion) return newer(db, *version);
  const SchemaUpgrade outcome{*version, kSchemaVersion};
  if (*version == kSchemaVersion) return outcome;
  for (const detail::SchemaUpgrade& u : texts(db).upgrades) {
    // From version 3 with 5 wanted, entries up to 3 are passed over and those for 4 and 5 run.
    if (u.version <= *version) continue;
    Status s = db.exec(u.sql);
    if (s && u.tables) s = db.exec(u.tables);
    if (!s) {
      return s.prefixed("database " + db.name() + " cannot be brought up to version " +
                        std::to_string(u.version) + ": ");
    }
  }
  if (Status s = set_schema_version(db, kSchemaVersion); !s) return s;
  if (Status s = tx.commit(); !s) return s;
  return outcome;
}

Status check_schema(Database& db) {
  auto version = schema_version(db);
  if (!version) return version.status();
  if (*version == kSchemaVersion) return Status::ok();
  if (*version == 0) return no_tables(db);
  if (*version > kSchemaVersion) return newer(db, *version);
  if (db.backend() == Backend::kPostgres) {
    return Status::invalid("database " + db.name() + " has version " + std::to_string(*version) +
                           ", this program needs version " + std::to_string(kSchemaVersion) +
                           ": bring it up to date with zelko db upgrade");
  }
  // upgrade_schema reads the version again in its own transaction, so a file that another program
  // has upgraded since the read above also ends in success.
  auto upgraded = upgrade_schema(db);
  return upgraded ? Status::ok() : upgraded.status();
}

}  // namespace zelko::db
