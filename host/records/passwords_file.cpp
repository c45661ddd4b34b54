/*
 * Answers the record manager's calls on the passwords file. Opens and closes are counted, and
 * reads are refused while the count is zero. Reads by a key other than 0 pass straight to the
 * wrapped RecordFile, while key 0 goes to get_by_signon(), which has the caller's check turn name
 * and password into a technologist code and then fetches that code's row.
 */
#include "host/records/passwords_file.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/db/installation.h"
#include "host/records/lab_files.h"
#include "host/records/record_codec.h"
#include "platform/lab_records.h"
#include "platform/record_manager.h"

namespace zelko::records {
namespace {

// The text, with its NUL, must fit in this many bytes: 4095 characters are accepted, 4096 are not.
constexpr size_t kMaxPathText = 4096;

// Makes two spellings of a directory comparable: "/data/./lab//" becomes "/data/lab", and "/"
// stays as it is. This works on the text alone, so a symbolic link and its target still differ.
std::string directory_text(std::string_view text) {
  std::string normal = std::filesystem::path(text).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace

PasswordsFile::PasswordsFile() : file_(kPasswordsFile) {}

void PasswordsFile::attach(db::Database* db, const char* data_dir) {
  db_ = db;
  // Only the pointer is kept, so the text must outlive its use by open().
  data_dir_ = data_dir;
  file_.attach(db);
}

int32_t PasswordsFile::call(int operation, void* key, int key_number, SignonCheck check) {
  switch (operation) {
    case RM_OPEN:
      return open(key);
    case RM_CLOSE:
      if (open_count_ == 0) return RM_NOT_OPEN;
      if (--open_count_ == 0) file_.release();
      return RM_OK;
    case RM_GET_EQUAL:
    case RM_GET_NEXT:
    case RM_GET_GE:
      break;
    default:
      return RM_BAD_OPERATION;
  }
  if (open_count_ == 0) return RM_NOT_OPEN;
  if (key_number != 0) return file_.call(operation, key, key_number);
  // The sign-on key holds a password: it can only be matched, never walked or ranged.
  if (operation != RM_GET_EQUAL) return RM_BAD_OPERATION;
  if (!file_.bound()) return RM_NO_BUFFER;
  if (!key) return RM_BAD_KEY;
  return get_by_signon(static_cast<uint8_t*>(key), check);
}

int32_t PasswordsFile::open(const void* key) {
  if (!key) return RM_BAD_KEY;
  if (!db_ || !data_dir_) return RM_NOT_OPEN;
  const char* text = static_cast<const char*>(key);
  const size_t n = strnlen(text, kMaxPathText);
  if (n == kMaxPathText) return RM_BAD_KEY;
  if (directory_text(std::string_view(text, n)) != directory_text(data_dir_)) {
    return RM_NOT_FOUND;
  }
  ++open_count_;
  return RM_OK;
}

int32_t PasswordsFile::get_by_signon(uint8_t* key, SignonCheck check) {
  // Prepared at the first sign-on and reused. The select list has the column order that deliver()
  // expects, rowid included.
  if (!by_code_.valid()) {
    auto s = db_->prepare("SELECT " + select_list(kPasswordsFile) +
                          " FROM technologists WHERE tech_code = ?1");
    if (!s) return RM_IO_ERROR;
    by_code_ = std::move(s.value());
  }
  const KeyDef& key0 = *find_key(kPasswordsFile, 0);
  const FieldDef& name = kPasswordsFile.fields[0];
  const FieldDef& password = kPasswordsFile.fields[1];

  // The password is copied out of the caller's key only for as long as the check takes.
  std::array<char, sizeof(TechPasswordRecord::signon_password)> typed{};
  // The field's offset in the record is applied to the key buffer, so name and password must lie
  // at the same offsets in both.
  std::memcpy(typed.data(), key + password.offset, typed.size());
  const size_t typed_length = strnlen(typed.data(), typed.size());
  // Counted through the installation's own connection: the record manager's only reads.
  db::Installation* installation = db::current_installation();
  if (!installation) return RM_NOT_OPEN;
  auto code = check(installation->db(), field_text(name, key),
                    std::string_view(typed.data(), typed_length));
  // Wiped before the result is looked at, so the failure path leaves no copy either. Unlike a
  // plain memset, sodium_memzero is not optimized away.
  sodium_memzero(typed.data(), typed.size());
  if (!code) return record_status(code.status());

  by_code_.bind(1, *code);
  int32_t status = RM_NOT_FOUND;  // removed since it was checked
  if (by_code_.step()) {
    file_.release();
    // Delivery rewrites the key buffer from the record, whose password field is blank, and sets
    // the position from which a get-next by another key goes on.
    file_.deliver(by_code_, key0, key);
    status = RM_OK;
  } else if (!by_code_.error().is_ok()) {
    status = RM_IO_ERROR;
  }
  by_code_.reset();
  return status;
}

}  // namespace zelko::records
