// The information store: setting texts under keys, shared by the stations of an installation,
// and file name stems unique across them.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/db/installation.h"
#include "host/records/record_files.h"
#include "host/services/service_db.h"
#include "platform/info_store.h"

namespace {

constexpr size_t kMaxKeyLength = 255;
constexpr size_t kMaxValueLength = INFO_VALUE_SIZE - 1;
// Stems are "Z", four digits of the station number and up to six base-36 digits of the
// installation's counter: at most 11 characters. The counter alone makes them unique.
constexpr uint64_t kCounterRange = 36ull * 36 * 36 * 36 * 36 * 36;

enum Status { kOk = 0, kBadArgument = 1, kNoInstallation = 2, kFailed = 3, kNotFound = 4 };

// Values read while the lab files' read snapshot is open, answered from memory until it ends: a
// report asks for the same setting on every line it prints, and sees it, as it sees the
// records, as it was when the run first read it. The next run reads it afresh.
class SnapshotValues {
 public:
  // The value kept for the key in the open snapshot: a text, or nullopt for a key not there.
  std::optional<std::optional<std::string>> find(const std::string& key) {
    std::lock_guard lock(mutex_);
    const uint64_t now = zelko::records::open_snapshot();
    if (now == 0 || now != snapshot_) return std::nullopt;
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void keep(const std::string& key, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    const uint64_t now = zelko::records::open_snapshot();
    if (now == 0) return;
    if (now != snapshot_ || values_.size() >= kMaxKept) {
      values_.clear();
      snapshot_ = now;
    }
    values_.insert_or_assign(key, std::move(value));
  }
  // This process's own write is seen by its next read.
  void forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
  }

 private:
  static constexpr size_t kMaxKept = 64;
  std::mutex mutex_;
  uint64_t snapshot_ = 0;
  std::unordered_map<std::string, std::optional<std::string>> values_;
};

SnapshotValues& snapshot_values() {
  static SnapshotValues values;
  return values;
}

void copy_value(std::string_view value, char* buffer) {
  const size_t n = value.size() < kMaxValueLength ? value.size() : kMaxValueLength;
  if (n) std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
}

bool usable_key(const char* key) {
  if (!key) return false;
  const size_t n = strnlen(key, kMaxKeyLength + 1);
  return n > 0 && n <= kMaxKeyLength;
}

int unique_name(char* buffer) {
  zelko::db::Installation* installation = zelko::db::current_installation();
  if (!installation) return kNoInstallation;
  zelko::db::Database& db = installation->db();
  zelko::db::Database::Transaction tx(db);
  if (!tx.begun()) return kFailed;
  int64_t taken = -1;
  {
    // Reset before the commit, which a running statement would hold up.
    zelko::services::CachedStatement s(
        db, "UPDATE unique_names SET next = next + 1 WHERE id = 1 RETURNING next - 1");
    if (!s.ok() || !s->step()) return kFailed;
    taken = s->column_int(0);
  }
  if (taken < 0 || !tx.commit()) return kFailed;

  uint64_t counter = static_cast<uint64_t>(taken) % kCounterRange;
  char digits[8];
  int n = 0;
  do {
    const int d = static_cast<int>(counter % 36);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    counter /= 36;
  } while (counter > 0);
  const long station = installation->station_number() % 10000;
  char stem[16];
  int at = std::snprintf(stem, sizeof stem, "Z%04ld", station < 0 ? -station : station);
  while (n > 0) stem[at++] = digits[--n];
  stem[at] = '\0';
  std::memcpy(buffer, stem, static_cast<size_t>(at) + 1);
  return kOk;
}

}  // namespace

int info_get(const char* key, char* buffer) {
  if (!usable_key(key) || !buffer) return kBadArgument;
  try {
    zelko::db::Installation* installation = zelko::db::current_installation();
    if (!installation) return kNoInstallation;
    SnapshotValues& kept = snapshot_values();
    if (const auto value = kept.find(key)) {
      if (!*value) return kNotFound;
      copy_value(**value, buffer);
      return kOk;
    }
    zelko::services::CachedStatement s(installation->db(), "SELECT value FROM info WHERE key = ?1");
    if (!s.ok()) return kFailed;
    s->bind(1, key);
    if (!s->step()) {
      if (!s->error().is_ok()) return kFailed;
      kept.keep(key, std::nullopt);
      return kNotFound;
    }
    const std::string_view value = s->column_text(0);
    kept.keep(key, std::string(value));
    copy_value(value, buffer);
    return kOk;
  } catch (...) {
    return kFailed;
  }
}

int info_put(const char* key, const char* value) {
  if (!usable_key(key) || !value) return kBadArgument;
  // A value is refused rather than stored longer than a reader can take back.
  const size_t n = strnlen(value, kMaxValueLength + 1);
  if (n > kMaxValueLength) return kBadArgument;
  try {
    zelko::db::Installation* installation = zelko::db::current_installation();
    if (!installation) return kNoInstallation;
    snapshot_values().forget(key);
    auto stmt = installation->db().cached(
        "INSERT INTO info (key, value) VALUES (?1, ?2)"
        " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    if (!stmt) return kFailed;
    (*stmt)->bind(1, key).bind(2, std::string_view(value, n));
    return (*stmt)->run() ? kOk : kFailed;
  } catch (...) {
    return kFailed;
  }
}

int info_unique_name(char* buffer) {
  if (!buffer) return kBadArgument;
  try {
    return unique_name(buffer);
  } catch (...) {
    return kFailed;
  }
}
