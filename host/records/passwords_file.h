// The technologist passwords file as the module borrows it: opened and closed by count, read
// by tech_code (key 1) or by sign-on name and password (key 0), where the password is checked
// against the stored Argon2id hash as a sign-on try (signon_guard.h: in any case, counted,
// slowed after failures). Every record handed out carries a blank password, and so
// does the key buffer after a key-0 read: the clear password does not outlive the call.
#pragma once

#include <cstdint>

#include "host/db/database.h"
#include "host/records/record_file.h"

// Used only inside the host library: bound directly, without symbol interposition.
#pragma GCC visibility push(hidden)

namespace zelko::records {

class PasswordsFile {
 public:
  PasswordsFile();

  // data_dir is the installation's data directory; RM_OPEN must name it.
  void attach(db::Database* db, const char* data_dir);
  void bind(void* buffer) { file_.bind(buffer); }
  void* bound() const { return file_.bound(); }
  int32_t call(int operation, void* key, int key_number);
  void release() { file_.release(); }

 private:
  int32_t open(const void* key);
  int32_t get_by_signon(uint8_t* key);

  RecordFile file_;
  db::Database* db_ = nullptr;
  const char* data_dir_ = nullptr;
  db::Statement by_code_;
  int open_count_ = 0;
};

#pragma GCC visibility pop

}  // namespace zelko::records
