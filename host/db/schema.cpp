#include "host/db/schema.h"

#include <string>

namespace zelko::db {
namespace {

constexpr const char* kSchema = R"sql(
-- Information store: setting texts shared by all stations.
CREATE TABLE info (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

-- Counter behind unique file name stems, shared by every station of the installation.
CREATE TABLE unique_names (
  id   INTEGER PRIMARY KEY CHECK (id = 1),
  next INTEGER NOT NULL
);
INSERT INTO unique_names (id, next) VALUES (1, 1);

-- Lab record files. Keys: patients 4; requests 0 and 4; results 0; result index 0 and 2.
CREATE TABLE patients (
  patient_number INTEGER PRIMARY KEY CHECK (patient_number > 0),
  patient_id     TEXT NOT NULL DEFAULT '',
  last_name      TEXT NOT NULL DEFAULT '',
  first_name     TEXT NOT NULL DEFAULT '',
  middle_initial TEXT NOT NULL DEFAULT '',
  range_class    INTEGER NOT NULL DEFAULT 0,
  range_subclass INTEGER NOT NULL DEFAULT 0,
  doctor_code    TEXT NOT NULL DEFAULT '',
  patient_flags  INTEGER NOT NULL DEFAULT 0,
  birth_date     INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX patients_by_id ON patients (patient_id);

CREATE TABLE requests (
  request_id     INTEGER PRIMARY KEY,
  patient_number INTEGER NOT NULL,
  request_flags  INTEGER NOT NULL DEFAULT 0,
  request_kind   INTEGER NOT NULL,
  lab_number     TEXT NOT NULL DEFAULT '',
  doctor_code    TEXT NOT NULL DEFAULT '',
  result_number  INTEGER NOT NULL
);
-- Key 0 carries every column, so that walking a patient's requests reads the index alone
-- instead of one table page per request.
CREATE INDEX requests_key0 ON requests
  (request_kind, patient_number, request_id, result_number, request_flags, lab_number,
   doctor_code);
CREATE INDEX requests_key4 ON requests (result_number, request_id);
CREATE INDEX requests_by_lab_number ON requests (lab_number);

CREATE TABLE results (
  result_number INTEGER PRIMARY KEY CHECK (result_number > 0),
  entry_count   INTEGER NOT NULL CHECK (entry_count BETWEEN 0 AND 300),
  entries       BLOB NOT NULL  -- entry_count packed 15-byte entries
);

CREATE TABLE result_index (
  index_id      INTEGER PRIMARY KEY,
  index_kind    INTEGER NOT NULL,
  result_number INTEGER NOT NULL,
  key_word_2    INTEGER NOT NULL DEFAULT 0,
  key_word_3    INTEGER NOT NULL DEFAULT 0,
  index_state   INTEGER NOT NULL,
  index_date    INTEGER NOT NULL
);
-- Both keys carry every column: a read by either key touches the index alone.
CREATE INDEX result_index_key0 ON result_index
  (index_kind, result_number, key_word_2, key_word_3, index_state, index_id, index_date);
CREATE INDEX result_index_key2 ON result_index
  (index_kind, index_state, index_date, index_id, result_number, key_word_2, key_word_3);

-- Technologists: the passwords file. Passwords are kept only as Argon2id hashes.
CREATE TABLE technologists (
  tech_code      TEXT PRIMARY KEY,           -- 4 characters, key 1
  signon_name    TEXT NOT NULL UNIQUE,       -- 30 characters, first part of key 0
  password_hash  TEXT NOT NULL,
  rights         INTEGER NOT NULL DEFAULT 0,
  library_number INTEGER NOT NULL DEFAULT 1,
  full_name      TEXT NOT NULL DEFAULT ''
);

-- Site directory.
CREATE TABLE sites (
  unique_id       INTEGER PRIMARY KEY AUTOINCREMENT,
  name            TEXT NOT NULL UNIQUE,      -- 30 characters
  short_name      TEXT NOT NULL DEFAULT '',  -- 20 characters
  site_type       INTEGER NOT NULL,          -- 1 printer, 2 FAX, 7 the user's display
  flags           INTEGER NOT NULL DEFAULT 0,
  text1           TEXT NOT NULL DEFAULT '',
  text2           TEXT NOT NULL DEFAULT '',
  transfer_driver TEXT NOT NULL DEFAULT '',
  transfer_args   TEXT NOT NULL DEFAULT '',
  option_a        INTEGER NOT NULL DEFAULT 0,
  option_b        INTEGER NOT NULL DEFAULT 0,
  print_queue     TEXT NOT NULL DEFAULT '',  -- the system print queue of a printer site
  created_at      INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE site_params (
  unique_id INTEGER NOT NULL REFERENCES sites (unique_id) ON DELETE CASCADE,
  number    INTEGER NOT NULL,
  text      TEXT NOT NULL,
  PRIMARY KEY (unique_id, number)
);

-- Procedure catalogue.
CREATE TABLE procedures (
  proc_number INTEGER PRIMARY KEY CHECK (proc_number BETWEEN 1 AND 65535),
  code        TEXT NOT NULL UNIQUE,          -- the lab's test code, as feeds send it
  name        TEXT NOT NULL,                 -- 30 characters
  proc_type   INTEGER NOT NULL,              -- 1 numeric, 2 text, 5 calculated, 6 panel
  flags       INTEGER NOT NULL DEFAULT 0,    -- 4 confidential
  units       TEXT NOT NULL DEFAULT '',      -- 10 characters
  decimals    INTEGER NOT NULL DEFAULT 0,
  factor      REAL NOT NULL DEFAULT 1.0,
  from_feed   INTEGER NOT NULL DEFAULT 0     -- 1: made by a feed import; follows the feed until a person sets it
);
-- Reference ranges by range class, subclass and age; NULL means any. Ages in seconds,
-- age_from <= age < age_to. A NULL limit means none.
CREATE TABLE proc_ranges (
  range_id       INTEGER PRIMARY KEY,
  proc_number    INTEGER NOT NULL REFERENCES procedures (proc_number) ON DELETE CASCADE,
  range_class    INTEGER,
  range_subclass INTEGER,
  age_from       INTEGER,
  age_to         INTEGER,
  low            REAL,
  high           REAL,
  normal_text    TEXT NOT NULL DEFAULT ''    -- 15 characters, text procedures
);
CREATE INDEX proc_ranges_by_proc ON proc_ranges (proc_number);
CREATE TABLE panel_members (
  panel    INTEGER NOT NULL REFERENCES procedures (proc_number) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  member   INTEGER NOT NULL REFERENCES procedures (proc_number),
  PRIMARY KEY (panel, position)
);
-- Coded answers of text procedures, numbered across the catalogue.
CREATE TABLE answers (
  answer_number INTEGER PRIMARY KEY,
  code          TEXT NOT NULL UNIQUE,
  text          TEXT NOT NULL                -- 40 characters
);
-- Changes with every change to the catalogue's tables, so that stations holding the catalogue in
-- memory notice what an importer in another process added. A random value rather than a count:
-- a rolled-back change must not let a later one repeat a version that a station may already
-- have cached with the rolled-back contents.
CREATE TABLE catalogue_version (
  id      INTEGER PRIMARY KEY CHECK (id = 1),
  version INTEGER NOT NULL
);
INSERT INTO catalogue_version (id, version) VALUES (1, 1);
CREATE TRIGGER procedures_ins AFTER INSERT ON procedures
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER procedures_upd AFTER UPDATE ON procedures
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER procedures_del AFTER DELETE ON procedures
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER proc_ranges_ins AFTER INSERT ON proc_ranges
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER proc_ranges_upd AFTER UPDATE ON proc_ranges
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER proc_ranges_del AFTER DELETE ON proc_ranges
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER panel_members_ins AFTER INSERT ON panel_members
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER panel_members_upd AFTER UPDATE ON panel_members
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER panel_members_del AFTER DELETE ON panel_members
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER answers_ins AFTER INSERT ON answers
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER answers_upd AFTER UPDATE ON answers
  BEGIN UPDATE catalogue_version SET version = random(); END;
CREATE TRIGGER answers_del AFTER DELETE ON answers
  BEGIN UPDATE catalogue_version SET version = random(); END;

-- Doctor and location directory. Codes compare without regard to ASCII case.
CREATE TABLE doclocs (
  code      TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,  -- 8 characters
  kind      INTEGER NOT NULL,                          -- 1 doctor, 2 location
  family    TEXT NOT NULL DEFAULT '',
  given     TEXT NOT NULL DEFAULT '',
  middle    TEXT NOT NULL DEFAULT '',
  suffix    TEXT NOT NULL DEFAULT '',
  prefix    TEXT NOT NULL DEFAULT '',
  source_id TEXT                                       -- identifier a feed knows it by
);
CREATE UNIQUE INDEX doclocs_by_source ON doclocs (source_id) WHERE source_id IS NOT NULL;

-- Durable error log.
CREATE TABLE error_log (
  entry_id   INTEGER PRIMARY KEY,
  logged_at  INTEGER NOT NULL,
  station    INTEGER NOT NULL,
  app_name   TEXT NOT NULL,
  entry_type INTEGER NOT NULL,
  source     TEXT NOT NULL,
  code       INTEGER NOT NULL,
  text       TEXT NOT NULL
);

-- Print spooler queue.
CREATE TABLE spool_jobs (
  job_id          INTEGER PRIMARY KEY AUTOINCREMENT,
  site_unique     INTEGER NOT NULL,
  description     TEXT NOT NULL DEFAULT '',
  station         INTEGER NOT NULL DEFAULT 0,
  app_name        TEXT NOT NULL DEFAULT '',
  module_id       TEXT NOT NULL DEFAULT '',
  tech_code       TEXT NOT NULL DEFAULT '',
  kind            INTEGER NOT NULL,
  record          BLOB NOT NULL,
  path            TEXT NOT NULL DEFAULT '',
  title           TEXT NOT NULL DEFAULT '',
  state           TEXT NOT NULL DEFAULT 'queued'
                  CHECK (state IN ('queued', 'delivering', 'done', 'failed')),
  queued_at       INTEGER NOT NULL,
  updated_at      INTEGER NOT NULL,
  attempts        INTEGER NOT NULL DEFAULT 0,
  next_attempt_at INTEGER NOT NULL DEFAULT 0,
  reason          TEXT NOT NULL DEFAULT '',
  runner          TEXT NOT NULL DEFAULT '',
  alerted         INTEGER NOT NULL DEFAULT 0  -- logged as undelivered: 1 waiting too long, 2 failed
);
CREATE INDEX spool_jobs_by_state ON spool_jobs (state, next_attempt_at, job_id);

-- Messages already imported from a feed, so that a repeated message changes nothing. The digest
-- of a message's content apart from MSH-7 tells a message sent again from an id reused.
CREATE TABLE hl7_messages (
  sending_application TEXT NOT NULL,
  sending_facility    TEXT NOT NULL,
  control_id          TEXT NOT NULL,
  imported_at         INTEGER NOT NULL,
  content_digest      BLOB NOT NULL DEFAULT x'',  -- empty: stored before digests were kept
  PRIMARY KEY (sending_application, sending_facility, control_id)
);
-- The time (MSH-7) of the newest message that set a patient's details and doctor, so that an
-- older message arriving late does not overwrite them.
CREATE TABLE hl7_patient_sources (
  patient_number INTEGER PRIMARY KEY,
  message_time   INTEGER NOT NULL
);
)sql";

// The tables of version 4, for a new database and for one brought up to it.
constexpr const char* kFeedTables = R"sql(
-- The time (MSH-7) of the newest message a procedure made by a feed took its name, units and
-- range from.
CREATE TABLE IF NOT EXISTS hl7_procedure_sources (
  proc_number  INTEGER PRIMARY KEY REFERENCES procedures (proc_number) ON DELETE CASCADE,
  message_time INTEGER NOT NULL
);
-- Messages a feed sent that were refused, kept whole until they are imported again or purged.
-- The same message refused again keeps its row, with the newest time, source and reason.
CREATE TABLE IF NOT EXISTS hl7_problems (
  problem_id          INTEGER PRIMARY KEY,
  refused_at          INTEGER NOT NULL,            -- host clock of the newest refusal
  times               INTEGER NOT NULL DEFAULT 1,  -- how often it was refused
  source              TEXT NOT NULL,               -- the file, "(standard input)", ...
  message_number      INTEGER NOT NULL,            -- in its source, from 1
  line                INTEGER NOT NULL DEFAULT 0,  -- of its source, where the message starts
  sending_application TEXT NOT NULL DEFAULT '',    -- MSH-3, MSH-4 and MSH-10 as sent
  sending_facility    TEXT NOT NULL DEFAULT '',
  control_id          TEXT NOT NULL DEFAULT '',
  segment             INTEGER NOT NULL DEFAULT 0,  -- where it was refused: 0 for the whole
  segment_id          TEXT NOT NULL DEFAULT '',
  field               INTEGER NOT NULL DEFAULT 0,
  reason              TEXT NOT NULL,
  content_digest      BLOB NOT NULL,
  message             BLOB NOT NULL                -- as read, segments ending in carriage returns
);
CREATE INDEX IF NOT EXISTS hl7_problems_by_digest ON hl7_problems (content_digest);
)sql";

// Failed sign-ons in a row per sign-on name (case folded), whichever station they were tried at,
// so that guessing a password is slowed everywhere; a success removes the name's row. A table of
// version 3: a new database gets it with the rest, an older one as its upgrade.
constexpr const char* kSignonFailures = R"sql(
CREATE TABLE IF NOT EXISTS signon_failures (
  name         TEXT PRIMARY KEY,
  failures     INTEGER NOT NULL,
  last_failure INTEGER NOT NULL   -- host clock
);
)sql";

// hl7_messages made anew with its digest column, the messages it holds kept (without digests:
// they are known by their ids alone, as they were): the same whether or not it had the column.
constexpr const char* kMessagesWithDigests = R"sql(
CREATE TABLE hl7_messages_upgraded (
  sending_application TEXT NOT NULL,
  sending_facility    TEXT NOT NULL,
  control_id          TEXT NOT NULL,
  imported_at         INTEGER NOT NULL,
  content_digest      BLOB NOT NULL DEFAULT x'',
  PRIMARY KEY (sending_application, sending_facility, control_id)
);
INSERT INTO hl7_messages_upgraded (sending_application, sending_facility, control_id, imported_at)
  SELECT sending_application, sending_facility, control_id, imported_at FROM hl7_messages;
DROP TABLE hl7_messages;
ALTER TABLE hl7_messages_upgraded RENAME TO hl7_messages;
)sql";

// What each version adds to the one before it, for databases made by an older program.
struct Upgrade {
  int version;
  const char* sql;
  const char* tables = nullptr;  // made as a new database makes them
};
constexpr Upgrade kUpgrades[] = {
    {2,
     "ALTER TABLE procedures ADD COLUMN from_feed INTEGER NOT NULL DEFAULT 0;"
     "ALTER TABLE spool_jobs ADD COLUMN alerted INTEGER NOT NULL DEFAULT 0;"},
    {3, kSignonFailures},
    {4, kMessagesWithDigests, kFeedTables},
};

Result<int64_t> schema_version(Database& db) {
  auto stmt = db.cached("PRAGMA user_version");
  if (!stmt) return stmt.status();
  Statement& s = **stmt;
  if (!s.step()) {
    const std::string what = "cannot read the database's version: ";
    return s.error() ? Status::corrupt(what) : s.error().prefixed(what);
  }
  const int64_t version = s.column_int(0);
  s.reset();
  return version;
}

}  // namespace

Status create_schema(Database& db) {
  Database::Transaction tx(db);
  if (!tx.begun()) return tx.begun();
  if (Status s = db.exec(kSchema); !s) return s;
  if (Status s = db.exec(kSignonFailures); !s) return s;
  if (Status s = db.exec(kFeedTables); !s) return s;
  if (Status s = db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion)); !s) return s;
  return tx.commit();
}

Status check_schema(Database& db) {
  auto version = schema_version(db);
  if (!version) return version.status();
  if (*version >= 1 && *version < kSchemaVersion) {
    // Several programs may meet the old database at once: the version is read again under
    // the write lock, so that only the first upgrades it.
    Database::Transaction tx(db);
    if (!tx.begun()) return tx.begun();
    version = schema_version(db);
    if (!version) return version.status();
    for (const Upgrade& u : kUpgrades) {
      if (u.version <= *version) continue;
      Status s = db.exec(u.sql);
      if (s && u.tables) s = db.exec(u.tables);
      if (!s) {
        return s.prefixed("database " + db.path() + " cannot be brought up to version " +
                          std::to_string(u.version) + ": ");
      }
    }
    if (*version < kSchemaVersion) {
      if (Status s = db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion)); !s) {
        return s;
      }
    }
    if (Status s = tx.commit(); !s) return s;
    version = kSchemaVersion;
  }
  if (*version != kSchemaVersion) {
    return Status::invalid("database " + db.path() + " has version " + std::to_string(*version) +
                           ", this program needs version " + std::to_string(kSchemaVersion));
  }
  return Status::ok();
}

}  // namespace zelko::db
