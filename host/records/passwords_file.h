// The technologist passwords file as the module borrows it: opened and closed by count, read
// by tech_code (key 1) or by sign-on name and password (key 0), where the name and password are
// checked by the sign-on check the caller gives (host/services/signon_guard.h: against the
// stored Argon2id hash, in any case, counted, slowed after failures). Every record handed out
// carries a blank password, and so does the key buffer after a key-0 read: the clear password
// does not outlive the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/status.h"
#include "host/db/database.h"
#include "host/records/record_file.h"

// Used only inside the host library: bound directly, without symbol interposition.
#pragma GCC visibility push(hidden)

namespace zelko::records {

// A sign-on try with a name and password: the technologist's code, not found for a wrong name
// or password. The record manager stands below the sign-on rules, so its entry point gives them.
using SignonCheck = Result<std::string> (*)(db::Database& db, std::string_view signon_name,
                                            std::string_view password);

class PasswordsFile {
 public:
  PasswordsFile();

  // data_dir is the installation's data directory; RM_OPEN must name it.
  void attach(db::Database* db, const char* data_dir);
  void bind(void* buffer) { file_.bind(buffer); }
  void* bound() const { return file_.bound(); }
  int32_t call(int operation, void* key, int key_number, SignonCheck check);
  void release() { file_.release(); }

 private:
  int32_t open(const void* key);
  int32_t get_by_signon(uint8_t* key, SignonCheck check);

  RecordFile file_;
  db::Database* db_ = nullptr;
  const char* data_dir_ = nullptr;
  db::Statement by_code_;
  int open_count_ = 0;
};

#pragma GCC visibility pop

}  // namespace zelko::records
