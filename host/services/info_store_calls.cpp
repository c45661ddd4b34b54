// The information store: setting texts under keys, shared by the stations of an installation,
// and file name stems unique across them.
#include <cstdio>
#include <cstring>

#include "host/db/installation.h"
#include "host/services/service_db.h"
#include "platform/info_store.h"

namespace {

constexpr size_t kMaxKeyLength = 255;
constexpr size_t kMaxValueLength = INFO_VALUE_SIZE - 1;
// Stems are "Z", four digits of the station number and up to six base-36 digits of the
// installation's counter: at most 11 characters. The counter alone makes them unique.
constexpr uint64_t kCounterRange = 36ull * 36 * 36 * 36 * 36 * 36;

enum Status { kOk = 0, kBadArgument = 1, kNoInstallation = 2, kFailed = 3, kNotFound = 4 };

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
    zelko::services::CachedStatement s(installation->db(), "SELECT value FROM info WHERE key = ?1");
    if (!s.ok()) return kFailed;
    s->bind(1, key);
    if (!s->step()) return s->error().is_ok() ? kNotFound : kFailed;
    const std::string_view value = s->column_text(0);
    const size_t n = value.size() < kMaxValueLength ? value.size() : kMaxValueLength;
    if (n) std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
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
