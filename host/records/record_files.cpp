#include "host/records/record_files.h"

#include <array>
#include <memory>

#include "host/core/idle.h"
#include "host/db/installation.h"
#include "host/records/lab_files.h"
#include "host/records/passwords_file.h"
#include "host/records/record_file.h"
#include "platform/record_manager.h"

namespace zelko::records {
namespace {

struct Files {
  std::array<RecordFile, 4> lab{RecordFile(kPatientsFile), RecordFile(kRequestsFile),
                                RecordFile(kResultsFile), RecordFile(kResultIndexFile)};
  PasswordsFile passwords;
};

// Declared so that the files (and their statements) go before the connection they use.
struct State {
  uint64_t generation = 0;
  uint64_t snapshots = 0;  // taken so far, for open_snapshot()
  std::unique_ptr<db::Database> db;
  std::unique_ptr<Files> files = std::make_unique<Files>();
};

State& state() {
  static State s;
  return s;
}

// The files of the current installation; they have a connection when the installation has a
// database that opens.
Files& files(State& s) {
  const uint64_t now = db::installation_generation();
  if (now != s.generation) {
    s.files = std::make_unique<Files>();
    s.db.reset();
    s.generation = now;
  }
  return *s.files;
}

bool connect(State& s, Files& f) {
  if (s.db) return true;
  db::Installation* installation = db::current_installation();
  if (!installation) return false;
  auto db = installation->db().open_another();
  if (!db) return false;
  // The record manager only reads; the connection is made unable to do anything else.
  if (!(*db)->make_read_only()) return false;
  s.db = std::move(db.value());
  // A walk the report left open would hold its snapshot while the station waits on the form,
  // keeping the WAL from being checkpointed.
  core::add_idle_hook(&refresh);
  for (RecordFile& file : f.lab) file.attach(s.db.get());
  // SQLite answers a point read in microseconds, under what a batch read ahead costs to keep;
  // a server takes a round trip for each.
  if (s.db->backend() != db::Backend::kSqlite) {
    for (RecordFile& file : f.lab) {
      file.read_ahead([&f](const FileDef& def) -> RecordFile* {
        for (RecordFile& peer : f.lab) {
          if (&peer.definition() == &def) return &peer;
        }
        return nullptr;
      });
    }
  }
  f.passwords.attach(s.db.get(), installation->data_text());
  return true;
}

// The run's reads share one snapshot, taken by the first of them: what another process commits
// meanwhile is seen only once the host ends it (refresh).
int32_t begin_reads(State& s) {
  if (s.db->in_snapshot()) [[likely]]
    return RM_OK;
  const int32_t status = record_status(s.db->begin_snapshot());
  if (status == RM_OK) ++s.snapshots;
  return status;
}

}  // namespace

int32_t lab_call(LabFile file, int operation, void* key, int key_number) {
  State& s = state();
  Files& f = files(s);
  if (!s.db && !connect(s, f)) return db::current_installation() ? RM_IO_ERROR : RM_NOT_OPEN;
  if (const int32_t status = begin_reads(s); status != RM_OK) return status;
  return f.lab[static_cast<size_t>(file)].call(operation, key, key_number);
}

void lab_bind(LabFile file, void* buffer) {
  State& s = state();
  files(s).lab[static_cast<size_t>(file)].bind(buffer);
}

int32_t passwords_call(int operation, void* key, int key_number, SignonCheck check) {
  State& s = state();
  Files& f = files(s);
  if (!s.db && !connect(s, f)) return db::current_installation() ? RM_IO_ERROR : RM_NOT_OPEN;
  // Sign-on and the confidentiality set-up read the passwords file before a run's first record
  // read, never within its reads: a snapshot left open must not hide a technologist added since.
  refresh();
  return f.passwords.call(operation, key, key_number, check);
}

void passwords_bind(void* buffer) {
  State& s = state();
  files(s).passwords.bind(buffer);
}

void* passwords_bound() {
  State& s = state();
  return files(s).passwords.bound();
}

void refresh() {
  State& s = state();
  Files& f = files(s);
  // Cursors first: a statement still stepping would keep its view after the snapshot ends.
  for (RecordFile& file : f.lab) file.release();
  f.passwords.release();
  if (s.db) s.db->end_snapshot();
}

uint64_t open_snapshot() {
  State& s = state();
  files(s);  // an installation changed since has no snapshot open
  return s.db && s.db->in_snapshot() ? s.snapshots : 0;
}

void unbind_lab_files() {
  State& s = state();
  Files& f = files(s);
  for (RecordFile& file : f.lab) file.forget();
}

}  // namespace zelko::records
