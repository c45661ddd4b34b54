/*
 * Stores technologists in a database table and decides who may sign on by checking a typed
 * password against a stored Argon2id hash. Adding one runs the text checks, then the slow hashing,
 * then a transaction that looks for a clash and inserts the row. Lookups by person read the rows
 * and compare names in C++ without regard to case, putting an exact spelling first. The hash
 * limits are shared by the whole process behind a mutex, and the library is started on first use.
 * The record builders at the end turn a technologist into the fixed-width forms, with blanks for
 * the password.
 */
#include "host/services/technologists.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "host/core/cp437.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"

namespace zelko::services {
namespace {

constexpr const char* kArgon2idPrefix = "$argon2id$";

// sodium_init returns 0 the first time, 1 when already started and -1 on failure, so both 0 and 1
// count as ready. The static runs it once, even with several threads, and a failure is remembered
// until the process ends.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Guards current_limits, so that a reader never gets the operations of one setting with the memory
// of another.
std::mutex limits_mutex;
PasswordLimits current_limits = interactive_password_limits();

std::string quoted_text(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A key text: trailing blanks dropped, then 1 to width characters, no leading blank, no
// control characters.
Result<std::string> key_text(std::string_view what, std::string_view text, size_t width) {
  // Trimming comes before the tests: a text of blanks counts as empty, and trailing blanks do not
  // count towards the width. With width 4, "SUPV  " gives "SUPV" while "SUPV1" is refused. The
  // empty test must also stay ahead of front(). Blanks inside the text are allowed.
  const std::string_view t = trim_trailing(text);
  if (t.empty()) return Status::invalid(std::string(what) + " is empty");
  if (t.size() > width) {
    return Status::invalid(std::string(what) + " " + quoted_text(t) + " is longer than " +
                           std::to_string(width) + " characters");
  }
  if (t.front() == ' ') {
    return Status::invalid(std::string(what) + " " + quoted_text(t) +
                           " must not start with a blank");
  }
  if (has_control_character(t)) {
    return Status::invalid(std::string(what) + " " + quoted_text(t) + " holds a control character");
  }
  return std::string(t);
}

// Made once per set of limits: the hash an unknown name is checked against.
std::string dummy_hash() {
  static std::mutex mutex;
  static std::string hash;
  static PasswordLimits made_with{0, 0};
  // The limits are copied before this function's own mutex is taken, so the two mutexes are never
  // held together. The mutex stays held while hashing, so threads that arrive meanwhile wait and
  // then share the one result.
  const PasswordLimits limits = password_limits();
  std::lock_guard<std::mutex> lock(mutex);
  if (hash.empty() || made_with.operations != limits.operations ||
      made_with.memory != limits.memory) {
    // Sixteen random bytes serve as the password; they are not kept, as only the cost of checking
    // against the hash matters. If hashing fails, hash and made_with stay as they were, so the
    // result may be empty and the next call tries again.
    std::array<char, 16> random{};
    randombytes_buf(random.data(), random.size());
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str_alg(out.data(), random.data(), random.size(), limits.operations,
                              limits.memory, crypto_pwhash_ALG_ARGON2ID13) == 0) {
      hash = out.data();
      made_with = limits;
    }
  }
  return hash;
}

// The order is a contract with read_technologist, which reads by position: a column added or moved
// here must be changed there too. FROM is included so that callers append only their WHERE or
// ORDER BY. The password hash is left out, so these queries never load it.
constexpr const char* kColumns =
    "tech_code, signon_name, full_name, rights, library_number FROM technologists";

Technologist read_technologist(const db::Statement& s) {
  Technologist t;
  t.code = std::string(s.column_text(0));
  t.signon_name = std::string(s.column_text(1));
  t.full_name = std::string(s.column_text(2));
  t.rights = static_cast<uint32_t>(s.column_int(3));
  t.library_number = static_cast<int>(s.column_int(4));
  return t;
}

// Only checks: the trimmed texts from key_text are dropped, and add_technologist trims again for
// what it stores. The full name is not a key, so it may be empty and its trailing blanks count
// towards its width.
Status check_technologist(const Technologist& t) {
  if (auto code = key_text("technologist code", t.code, kTechCodeWidth); !code) {
    return code.status();
  }
  if (auto name = key_text("sign-on name", t.signon_name, kSignonNameWidth); !name) {
    return name.status();
  }
  if (t.full_name.size() > kFullNameWidth) {
    return Status::invalid("full name " + quoted_text(t.full_name) + " is longer than " +
                           std::to_string(kFullNameWidth) + " characters");
  }
  if (has_control_character(t.full_name)) {
    return Status::invalid("full name " + quoted_text(t.full_name) + " holds a control character");
  }
  // The upper bound also keeps password_record correct, which narrows this number to an int8_t.
  if (t.library_number < 0 || t.library_number > 127) {
    return Status::invalid("screen library number " + std::to_string(t.library_number) +
                           " is outside 0 to 127");
  }
  return Status::ok();
}

// The technologists whose code (or sign-on name) differs from the text at most in case, the
// one spelt so first.
Result<std::vector<Technologist>> holders(db::Database& db, bool by_code, std::string_view text) {
  auto all = list_technologists(db);
  if (!all) return all.status();
  std::vector<Technologist> found;
  for (Technologist& t : *all) {
    const std::string& held = by_code ? t.code : t.signon_name;
    if (!core::same_ignoring_case(held, text)) continue;
    // An exact spelling goes to the front, the others follow in code order. With "SUPV" and "Supv"
    // stored, the text "Supv" gives "Supv" first, then "SUPV". Callers rely on this and look only
    // at the front to learn whether an exact match exists.
    found.insert(held == text ? found.begin() : found.end(), std::move(t));
  }
  return found;
}

// Who a technologist is to the person who typed the text: the code for a sign-on name, the
// sign-on name for a code.
std::string known_as(const Technologist& t, bool by_code) {
  return by_code ? t.signon_name : t.code;
}

}  // namespace

PasswordLimits interactive_password_limits() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordLimits fastest_password_limits() {
  return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

void set_password_limits(const PasswordLimits& limits) {
  std::lock_guard<std::mutex> lock(limits_mutex);
  current_limits = limits;
}

PasswordLimits password_limits() {
  std::lock_guard<std::mutex> lock(limits_mutex);
  return current_limits;
}

// Unlike key_text, the messages here never quote the text, so a refused password does not end up
// on a screen or in a log.
Status check_password(std::string_view password) {
  const std::string_view p = trim_trailing(password);
  if (p.empty()) return Status::invalid("the password is empty");
  if (p.size() > kPasswordWidth) {
    return Status::invalid("the password is longer than " + std::to_string(kPasswordWidth) +
                           " characters");
  }
  if (p.front() == ' ') return Status::invalid("the password must not start with a blank");
  if (has_control_character(p)) return Status::invalid("the password holds a control character");
  return Status::ok();
}

Result<std::string> hash_password(std::string_view password) {
  if (Status s = check_password(password); !s) return s;
  if (!sodium_ready()) return Status::io_error("the password library could not be started");
  const std::string_view p = trim_trailing(password);
  const PasswordLimits limits = password_limits();
  std::array<char, crypto_pwhash_STRBYTES> out{};
  // The library picks a fresh salt each time and writes it into the text with the limits. Hashing
  // one password twice therefore gives different texts, which is why a match is found with
  // verify_password and not by comparing hashes.
  if (crypto_pwhash_str_alg(out.data(), p.data(), p.size(), limits.operations, limits.memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return Status::io_error("the password could not be hashed (out of memory)");
  }
  return std::string(out.data());
}

bool verify_password(std::string_view password, std::string_view hash) {
  if (!sodium_ready()) return false;
  if (hash.substr(0, std::strlen(kArgon2idPrefix)) != kArgon2idPrefix) return false;
  // The verifier needs a text ended by a zero byte. Refusing a hash that fills the buffer keeps at
  // least one zero of the cleared array behind the copy, and keeps the memcpy within bounds.
  if (hash.size() >= crypto_pwhash_STRBYTES) return false;
  std::array<char, crypto_pwhash_STRBYTES> stored{};
  std::memcpy(stored.data(), hash.data(), hash.size());
  const std::string_view p = trim_trailing(password);
  return crypto_pwhash_str_verify(stored.data(), p.data(), p.size()) == 0;
}

void verify_against_nothing(std::string_view password) {
  if (!sodium_ready()) return;
  const std::string hash = dummy_hash();
  if (!hash.empty()) (void)verify_password(password, hash);
}

Status add_technologist(db::Database& db, const Technologist& technologist,
                        std::string_view password) {
  // The cheap checks come first, so a bad code or name is refused without paying for a hash.
  if (Status s = check_technologist(technologist); !s) return s;
  const std::string code = std::string(trim_trailing(technologist.code));
  const std::string name = std::string(trim_trailing(technologist.signon_name));
  // Hashing is slow on purpose: done before the write lock is taken.
  auto hash = hash_password(password);
  if (!hash) return hash.status();

  db::Database::Transaction tx(db);
  if (!tx.begun()) return tx.begun();
  // Looked up inside the transaction that also inserts, so that the answer still holds when the
  // row is written. A clash returns before commit.
  if (Status s = check_unused(db, code, name); !s) return s;
  auto stmt = db.cached(
      "INSERT INTO technologists (tech_code, signon_name, password_hash, rights, library_number,"
      " full_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!stmt) return stmt.status();
  (*stmt)->bind(1, code).bind(2, name).bind(3, *hash);
  (*stmt)->bind(4, static_cast<int64_t>(technologist.rights));
  (*stmt)->bind(5, technologist.library_number).bind(6, technologist.full_name);
  if (Status s = (*stmt)->run(); !s) return s;
  return tx.commit();
}

Status change_password(db::Database& db, std::string_view code, std::string_view password) {
  const std::string c = std::string(trim_trailing(code));
  auto hash = hash_password(password);
  if (!hash) return hash.status();
  auto stmt = db.cached("UPDATE technologists SET password_hash = ?1 WHERE tech_code = ?2");
  if (!stmt) return stmt.status();
  (*stmt)->bind(1, *hash).bind(2, c);
  if (Status s = (*stmt)->run(); !s) return s;
  // An UPDATE that matches no row still succeeds, so the count of changed rows is what reveals an
  // unknown code.
  if (db.changes() == 0) return Status::not_found("no technologist has the code " + quoted_text(c));
  return Status::ok();
}

Status remove_technologist(db::Database& db, std::string_view code) {
  const std::string c = std::string(trim_trailing(code));
  auto stmt = db.cached("DELETE FROM technologists WHERE tech_code = ?1");
  if (!stmt) return stmt.status();
  (*stmt)->bind(1, c);
  if (Status s = (*stmt)->run(); !s) return s;
  if (db.changes() == 0) return Status::not_found("no technologist has the code " + quoted_text(c));
  return Status::ok();
}

Result<std::vector<Technologist>> list_technologists(db::Database& db) {
  CachedStatement s(db, std::string("SELECT ") + kColumns + " ORDER BY tech_code");
  if (!s.ok()) return s.status();
  std::vector<Technologist> all;
  while (s->step()) all.push_back(read_technologist(*s));
  // step() ends the loop both after the last row and on a failure; without this test a list cut
  // short would pass for a complete one.
  if (!s->error()) return s->error();
  return all;
}

Result<Technologist> find_technologist(db::Database& db, std::string_view code) {
  const std::string_view c = trim_trailing(code);
  CachedStatement s(db, std::string("SELECT ") + kColumns + " WHERE tech_code = ?1");
  if (!s.ok()) return s.status();
  s->bind(1, c);
  if (Status found = s->find_row("no technologist has the code " + quoted_text(c)); !found) {
    return found;
  }
  return read_technologist(*s);
}

Status check_unused(db::Database& db, std::string_view code, std::string_view signon_name) {
  struct Key {
    bool by_code;
    const char* what;
    const char* plural;
    std::string_view text;
  };
  // The code is tested before the sign-on name, and only the first clash is reported. Codes are
  // compared with codes and names with names, so one person's code may equal another's sign-on
  // name.
  for (const Key& k : {Key{true, "technologist code", "codes", trim_trailing(code)},
                       Key{false, "sign-on name", "sign-on names", trim_trailing(signon_name)}}) {
    auto found = holders(db, k.by_code, k.text);
    if (!found) return found.status();
    if (found->empty()) continue;
    const Technologist& t = found->front();
    const std::string& held = k.by_code ? t.code : t.signon_name;
    std::string text = std::string(k.what) + " " + quoted_text(k.text) + " is already used by " +
                       known_as(t, k.by_code);
    // Adds the stored spelling when it differs from the typed one. If LAB1 holds the code "SUPV"
    // and "supv" is asked for, the message reads: technologist code "supv" is already used by LAB1
    // as "SUPV" (codes are not told apart by case).
    if (held != k.text) {
      text += " as " + quoted_text(held) + " (" + k.plural + " are not told apart by case)";
    }
    return Status::conflict(text);
  }
  return Status::ok();
}

Result<std::vector<Technologist>> find_named_technologist(db::Database& db, std::string_view text) {
  const std::string_view t = trim_trailing(text);
  for (bool by_code : {true, false}) {
    auto found = holders(db, by_code, t);
    if (!found) return found.status();
    if (found->empty()) continue;
    const std::string& first = by_code ? found->front().code : found->front().signon_name;
    // holders puts an exact spelling first, so testing the front is enough; the others are then
    // dropped and the answer is no longer ambiguous.
    if (first == t) found->resize(1);
    return found;
  }
  return std::vector<Technologist>();
}

Result<std::string> signon_code(db::Database& db, std::string_view signon_name,
                                std::string_view password) {
  const std::string_view name = trim_trailing(signon_name);
  // The comparison in ORDER BY yields 0 for the exact spelling and 1 otherwise, so the exact one
  // is read first. Every row is read until a password fits, because the case rule is applied in
  // C++ and not in the query.
  CachedStatement s(db,
                    "SELECT tech_code, signon_name, password_hash FROM technologists"
                    " ORDER BY signon_name <> ?1, tech_code");
  if (!s.ok()) return s.status();
  s->bind(1, name);
  bool named = false;
  while (s->step()) {
    if (!core::same_ignoring_case(s->column_text(1), name)) continue;
    named = true;
    if (verify_password(password, s->column_text(2))) return std::string(s->column_text(0));
  }
  // A failed read is reported as such, before it could be taken for an unknown name.
  if (!s->error()) return s->error();
  // A name that matched has already cost at least one verification in the loop; this spends one
  // for a name that did not.
  if (!named) verify_against_nothing(password);
  return Status::not_found("the sign-on name or the password is wrong");
}

Result<Technologist> check_signon(db::Database& db, std::string_view signon_name,
                                  std::string_view password) {
  auto code = signon_code(db, signon_name, password);
  if (!code) return code.status();
  return find_technologist(db, *code);
}

TechPasswordRecord password_record(const Technologist& technologist) {
  TechPasswordRecord r{};
  put_padded(r.signon_name, sizeof r.signon_name, technologist.signon_name);
  std::memset(r.signon_password, ' ', sizeof r.signon_password);
  put_padded(r.tech_code, sizeof r.tech_code, technologist.code);
  r.rights = technologist.rights;
  // Fits because check_technologist admits only 0 to 127.
  r.library_number = static_cast<int8_t>(technologist.library_number);
  return r;
}

TechnologistRecord signed_on_record(const Technologist& technologist, uint32_t now) {
  TechnologistRecord r{};
  put_padded(r.short_name, sizeof r.short_name, technologist.signon_name);
  std::memset(r.signon_password, ' ', sizeof r.signon_password);
  r.rights = technologist.rights;
  put_padded(r.tech_code, sizeof r.tech_code, technologist.code);
  r.library_number = technologist.library_number;
  r.last_activity = now;
  return r;
}

}  // namespace zelko::services
