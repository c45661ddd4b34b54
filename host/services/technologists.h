// The technologists of an installation (the passwords file): who may sign on, with which
// rights and screen library. Passwords are kept only as Argon2id hashes; no function here hands
// a password back, and records made from a technologist always carry a blank password.
// Texts are code page 437. Codes and sign-on names are not told apart by case (core::fold_case):
// no two technologists have codes, or sign-on names, that differ only in case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "platform/host_context.h"
#include "platform/lab_records.h"

namespace zelko::services {

inline constexpr size_t kTechCodeWidth = 4;
inline constexpr size_t kSignonNameWidth = 30;
inline constexpr size_t kPasswordWidth = 8;
inline constexpr size_t kFullNameWidth = 60;

// The cost of one Argon2id hash. New hashes use the current limits; a stored hash carries its
// own, so lowering them never locks anybody out.
struct PasswordLimits {
  unsigned long long operations;
  size_t memory;  // bytes
};
// The default: libsodium's interactive limits.
PasswordLimits interactive_password_limits();
// The cheapest hash libsodium allows; for tests, so that hashing does not dominate them.
PasswordLimits fastest_password_limits();
void set_password_limits(const PasswordLimits& limits);
PasswordLimits password_limits();

// Checks a password as the sign-on popup can type it: 1 to 8 characters, no control
// characters, no leading blank (the popup drops leading blanks). Trailing blanks do not count.
Status check_password(std::string_view password);
// The Argon2id hash of the password, trailing blanks dropped. Fails on a password that
// check_password refuses, or when the hash cannot be made.
Result<std::string> hash_password(std::string_view password);
// Whether the password (trailing blanks dropped) matches the stored hash.
bool verify_password(std::string_view password, std::string_view hash);
// Takes as long as a verification does, for a name that does not exist, so that a wrong name
// cannot be told from a wrong password by the time the answer takes.
void verify_against_nothing(std::string_view password);

struct Technologist {
  std::string code;         // 1 to 4 characters, key 1 of the passwords file
  std::string signon_name;  // 1 to 30 characters, typed at sign-on
  std::string full_name;    // up to 60 characters
  uint32_t rights = 0;      // RIGHT_DOS_SHELL, RIGHT_CONFIDENTIAL, ...
  int library_number = 1;   // 0 to 127, the technologist's screen library number
  bool operator==(const Technologist&) const = default;
};

// Adds a technologist. Refuses a code or sign-on name already in use (check_unused), texts wider
// than their fields, a library number outside 0 to 127 and a password check_password refuses.
Status add_technologist(db::Database& db, const Technologist& technologist,
                        std::string_view password);
Status change_password(db::Database& db, std::string_view code, std::string_view password);
Status remove_technologist(db::Database& db, std::string_view code);
// Every technologist, ordered by code.
Result<std::vector<Technologist>> list_technologists(db::Database& db);
// Not found when no technologist has the code (trailing blanks do not count).
Result<Technologist> find_technologist(db::Database& db, std::string_view code);
// Refuses a code or a sign-on name that another technologist's differs from at most in case;
// the message names who has it.
Status check_unused(db::Database& db, std::string_view code, std::string_view signon_name);
// The technologist a person names, by code or by sign-on name, in any case: a code first, then
// a sign-on name, the one spelt so before the others. Empty when nobody; several when their
// codes or names differ only in case (an installation may hold such from before they were
// refused) and none is spelt as typed.
Result<std::vector<Technologist>> find_named_technologist(db::Database& db, std::string_view text);
// The code of the technologist who signs on with this name (in any case) and password; not
// found when the name is unknown or the password wrong (the two cannot be told apart). Where
// several sign-on names differ only in case, the one spelt so is tried first, then the others,
// and the password decides. Counts nothing: try_signon (signon_guard.h) is the sign-on a person
// makes.
Result<std::string> signon_code(db::Database& db, std::string_view signon_name,
                                std::string_view password);
// The technologist of signon_code, read whole.
Result<Technologist> check_signon(db::Database& db, std::string_view signon_name,
                                  std::string_view password);

// The passwords file's record of a technologist (blank password).
TechPasswordRecord password_record(const Technologist& technologist);
// The signed-on technologist's record as the HostContext holds it (blank password).
TechnologistRecord signed_on_record(const Technologist& technologist, uint32_t now);

}  // namespace zelko::services
