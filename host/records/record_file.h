// One keyed record file on its table: get equal, get next and get greater or equal by any of
// its keys, into the bound buffer, with one position per file. A get-next that follows a read
// by the same key steps the statement that found the last record instead of seeking again, so
// a walk costs one step per record and a seek per batch of kWalkBatch records; point reads use
// statements prepared once.
#pragma once

#include <array>
#include <cstdint>

#include "host/core/status.h"
#include "host/db/database.h"
#include "host/records/record_definition.h"

// Used only inside the host library: bound directly, without symbol interposition.
#pragma GCC visibility push(hidden)

namespace zelko::records {

// The record manager's status for what a Status says: RM_OK, RM_NOT_FOUND when what was looked
// up is not there, RM_IO_ERROR for any other failure (busy, I/O, damaged), which stops a report
// run instead of reading as the end of the records.
int32_t record_status(const Status& status);

class RecordFile {
 public:
  // Records a walk's statement reads before it seeks past the last of them for more.
  static constexpr int kWalkBatch = 256;

  explicit RecordFile(const FileDef& def);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const FileDef& definition() const { return def_; }

  // The connection the file reads through; statements are prepared on first use of a key.
  void attach(db::Database* db) { db_ = db; }
  void bind(void* buffer) { buffer_ = static_cast<uint8_t*>(buffer); }
  void* bound() const { return buffer_; }

  // RM_GET_EQUAL, RM_GET_NEXT or RM_GET_GE by a key of the file. 0 with the record in the
  // bound buffer and its key in the key buffer; otherwise a nonzero status and the position
  // left where it was.
  int32_t call(int operation, void* key, int key_number);

  // Makes the row a statement is on the file's current record: the bound buffer, the caller's
  // key buffer for the given key, and the position. For lookups the file cannot phrase itself
  // (the passwords file's verified sign-on key).
  void deliver(const db::Statement& row, const KeyDef& key, void* key_buffer);

  // Ends the read snapshot a stepping cursor holds; the position stays and the next get-next
  // seeks from it.
  void release() { drop_cursor(); }
  // Unbinds the buffer and forgets the position; the prepared statements stay.
  void forget() {
    drop_cursor();
    positioned_ = false;
    buffer_ = nullptr;
  }

 private:
  struct KeyStatements {
    bool prepared = false;
    db::Statement equal, greater_equal, after;
  };

  KeyStatements* statements(size_t key_index);  // prepared on first use; null on failure
  int32_t get_equal(size_t key_index, uint8_t* key);
  int32_t get_greater_equal(size_t key_index, uint8_t* key);
  int32_t get_next(size_t key_index, uint8_t* key);
  void drop_cursor();
  // Reads the row into the bound buffer and makes it the position.
  void take_row(const db::Statement& row);

  const FileDef& def_;
  db::Database* db_ = nullptr;
  uint8_t* buffer_ = nullptr;
  std::array<KeyStatements, kMaxKeys> keys_;

  // The last record read: its rowid and the bytes of the record that hold its keys, so that a
  // get-next by any key can seek past it.
  static constexpr size_t kMaxKeySpan = 160;
  bool positioned_ = false;
  int64_t position_rowid_ = 0;
  std::array<uint8_t, kMaxKeySpan> position_record_{};
  size_t key_span_ = 0;  // bytes from the record's start that cover every key field
  int rowid_column_ = 0;
  bool needs_rowid_ = false;
  std::array<bool, kMaxKeys> numeric_key_{};
  // The statement still on the last record read, and the key it walks; null when none.
  db::Statement* cursor_ = nullptr;
  size_t cursor_key_ = 0;
  int cursor_rows_ = 0;  // rows the cursor has delivered of its batch
};

#pragma GCC visibility pop

}  // namespace zelko::records
