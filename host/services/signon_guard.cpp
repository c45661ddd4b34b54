/*
 * Slows down repeated wrong sign-ons and carries a checked technologist into the host session.
 * try_signon runs a try from start to end: it sits out the time signon_wait works out from the
 * name's row in signon_failures, checks the password, then deletes the row or raises its count and
 * logs the failure. look_up_signon goes through the record manager instead, with its own record
 * bound for the length of the call, and sign_on_technologist turns such a record into the
 * session's technologist. The log text draws on the process-wide place, which SignonPlace sets and
 * puts back.
 */
#include "host/services/signon_guard.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "host/core/clock.h"
#include "host/core/cp437.h"
#include "host/core/error_codes.h"
#include "host/db/installation.h"
#include "host/services/error_log.h"
#include "host/services/host_session.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "host/services/technologists.h"
#include "platform/record_manager.h"

namespace zelko::services {
namespace {

constexpr uint32_t kForgottenAfter = 86400;

std::string place;  // where this process tries sign-ons; empty: at the station

// The key a name's failures are counted under.
std::string counted_name(std::string_view signon_name) {
  // Folded and trimmed so that "lab1  " and "LAB1" share one row. Reading, counting and clearing
  // must all use this key, or a success would not end the row of failures.
  return core::fold_case(trim_trailing(signon_name));
}

uint32_t wait_after(int64_t failures) {
  if (failures < kFailuresBeforeWaiting) return 0;
  // The cap of 5 keeps the shift small however long the row gets. 3 failures give 1 s, 5 give 1 <<
  // 2 = 4 s, and 8 or more give 1 << 5 = 32, cut to 30 s.
  const int64_t doublings = std::min<int64_t>(failures - kFailuresBeforeWaiting, 5);
  return std::min<uint32_t>(uint32_t{1} << doublings, kLongestSignonWait);
}

// Counts a failure and says how many there are in a row now; 0 when it could not be counted.
int64_t count_failure(db::Database& db, const std::string& name, uint32_t now) {
  // The subtraction is unsigned: without this test a clock near zero would wrap the limit to a
  // huge value and delete current rows. Cleaning up before the insert lets a name with a stale row
  // start again at 1.
  if (now > kForgottenAfter) {
    CachedStatement old(db, "DELETE FROM signon_failures WHERE last_failure < ?1");
    if (old.ok()) (void)old->bind(1, now - kForgottenAfter).run();
  }
  CachedStatement s(db,
                    "INSERT INTO signon_failures (name, failures, last_failure) VALUES (?1, 1, ?2)"
                    " ON CONFLICT (name) DO UPDATE SET failures = signon_failures.failures + 1,"
                    " last_failure = ?2"
                    " RETURNING failures");
  if (!s.ok()) return 0;
  s->bind(1, name).bind(2, now);
  const int64_t failures = s->step() ? s->column_int(0) : 0;
  // Runs the INSERT to its end, so that it completes instead of being reset with its returned row
  // still pending.
  while (s->step()) {
  }
  return failures;
}

void count_success(db::Database& db, const std::string& name) {
  CachedStatement s(db, "DELETE FROM signon_failures WHERE name = ?1");
  if (s.ok()) (void)s->bind(1, name).run();
}

void log_failure(std::string_view signon_name, int64_t in_a_row) {
  const db::Installation* inst = db::current_installation();
  std::string text = "Failed sign-on as \"" + std::string(trim_trailing(signon_name)) + "\"";
  if (inst) text += " at station " + std::to_string(inst->station_number());
  if (!place.empty()) text += " by " + place;
  // A count of 0 (not counted) or 1 adds nothing to the text.
  if (in_a_row > 1) text += " (" + std::to_string(in_a_row) + " in a row)";
  log_error(core::kFailedSignon.source, core::kFailedSignon.code, text);
}

}  // namespace

uint32_t signon_wait(db::Database& db, std::string_view signon_name) {
  CachedStatement s(db, "SELECT failures, last_failure FROM signon_failures WHERE name = ?1");
  if (!s.ok()) return 0;
  s->bind(1, counted_name(signon_name));
  if (!s->step()) return 0;
  const uint32_t wait = wait_after(s->column_int(0));
  const auto last = static_cast<uint32_t>(s->column_int(1));
  const uint32_t now = core::clock_now();
  // A clock set back counts as no time gone by.
  const uint32_t gone = now >= last ? now - last : 0;
  // With a wait of 4 s, last failure at 1000 and now at 1003, 1 s is left.
  return gone >= wait ? 0 : wait - gone;
}

Result<std::string> try_signon(db::Database& db, std::string_view signon_name,
                               std::string_view password) {
  if (const uint32_t wait = signon_wait(db, signon_name); wait > 0) core::clock_sleep(wait);
  auto code = signon_code(db, signon_name, password);
  // Only a wrong name or password counts as a failure; an error while checking is passed on and
  // leaves the row as it is.
  if (!code && !code.is_not_found()) return code;
  const std::string name = counted_name(signon_name);
  if (code) {
    count_success(db, name);
  } else {
    log_failure(signon_name, count_failure(db, name, core::clock_now()));
  }
  return code;
}

// Keeps the former place, so nested objects work as long as they end in reverse order.
SignonPlace::SignonPlace(std::string where) : previous_(std::exchange(place, std::move(where))) {}

SignonPlace::~SignonPlace() { place = std::move(previous_); }

Result<TechPasswordRecord> look_up_signon(std::string_view name, std::string_view password) {
  std::array<char, kSignonNameWidth + kPasswordWidth> key;
  put_padded(key.data(), kSignonNameWidth, name);
  put_padded(key.data() + kSignonNameWidth, kPasswordWidth, password);
  TechPasswordRecord record{};
  void* saved = nullptr;
  // The caller's buffer is noted first and bound again right after the call, before any return, so
  // that the look-up cannot overwrite the host's own record.
  passwds_bound(&saved);
  passwds_bind(&record);
  const int32_t status = passwds_call(RM_GET_EQUAL, key.data(), 0);
  passwds_bind(saved);
  sodium_memzero(key.data(), key.size());
  if (status == RM_OK) return record;
  if (status == RM_NOT_FOUND) return Status::not_found("the sign-on name or the password is wrong");
  return Status::io_error("The technologists (passwords) file cannot be read: status " +
                          std::to_string(status));
}

void sign_on_technologist(const TechPasswordRecord& record) {
  HostSession* session = current_session();
  if (!session) return;
  TechnologistRecord tech{};
  std::memcpy(tech.short_name, record.signon_name, sizeof tech.short_name);
  std::memset(tech.signon_password, ' ', sizeof tech.signon_password);
  std::memcpy(tech.tech_code, record.tech_code, sizeof tech.tech_code);
  tech.rights = record.rights;
  tech.library_number = record.library_number;
  tech.last_activity = core::clock_now();
  session->sign_on(tech);
  if (HostContext* context = session->context(); context->on_library_change) {
    context->on_library_change(tech.library_number);
  }
}

}  // namespace zelko::services
