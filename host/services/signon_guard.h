// Sign-on as a person tries it, wherever: the station's sign-on screen and the module's popup
// (the passwords file's key 0), `zelko report --tech`, `zelko tech passwd`. Failures are counted
// in a row per sign-on name (in any case) in the installation's database, so that every station
// and command counts the same. Each failure is written to the error log with the name and the
// station (the entry keeps the time), never the password. After three failures in a row the
// next try for the name waits 1 s, doubling with each failure to at most 30 s, counted from the
// last failure; a success ends the row, and a row a day old is forgotten.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/status.h"
#include "host/db/database.h"
#include "platform/lab_records.h"

namespace zelko::services {

inline constexpr int kFailuresBeforeWaiting = 3;
inline constexpr uint32_t kLongestSignonWait = 30;  // seconds

// How many seconds the next try for the name waits, as of now.
uint32_t signon_wait(db::Database& db, std::string_view signon_name);

// One sign-on try: waits as signon_wait says (core::clock_sleep), checks the name and password
// (signon_code), and counts the outcome. The code of the technologist who signed on; not found
// for a wrong name or password.
Result<std::string> try_signon(db::Database& db, std::string_view signon_name,
                               std::string_view password);

// The passwords record of a sign-on name and password, looked up with the passwords file's
// key 0 (a try as above) while the host's own buffer stays bound around the call. Not found
// when the name is unknown or the password wrong; an I/O error when the file cannot be read.
Result<TechPasswordRecord> look_up_signon(std::string_view name, std::string_view password);

// Makes the record's technologist the signed-on one of the current session (blank password,
// sign-on time now) and tells the host's on_library_change. The caller tells the menu shell
// (programs::note_technologist).
void sign_on_technologist(const TechPasswordRecord& record);

// While it lives, the failures this process writes to the error log say where they were tried
// (for example "zelko report --tech"); without one they were tried at the station.
class SignonPlace {
 public:
  explicit SignonPlace(std::string where);
  ~SignonPlace();
  SignonPlace(const SignonPlace&) = delete;
  SignonPlace& operator=(const SignonPlace&) = delete;

 private:
  std::string previous_;
};

}  // namespace zelko::services
