#include "host/records/record_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/records/record_codec.h"
#include "platform/record_manager.h"

namespace zelko::records {
namespace {

// The key's columns, "a, b, c"; segments without a column are left out.
std::string key_columns(const FileDef& file, const KeyDef& key) {
  std::string list;
  for (size_t i = 0; i < key.segment_count; ++i) {
    const FieldDef& field = file.fields[key.segments[i]];
    if (!field.column) continue;
    if (!list.empty()) list += ", ";
    list += field.column;
  }
  return list;
}

size_t column_segments(const FileDef& file, const KeyDef& key) {
  size_t n = 0;
  for (size_t i = 0; i < key.segment_count; ++i) n += file.fields[key.segments[i]].column ? 1 : 0;
  return n;
}

std::string parameters(size_t from, size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    if (i) list += ", ";
    list += "?" + std::to_string(from + i);
  }
  return list;
}

// The three statements of a key. Duplicates come in the order they were inserted, so every
// ordering ends with the rowid. A walk reads a batch of records at a time and seeks past the
// last one for the next batch: a server sends each statement's rows whole, and a batch keeps
// that to a round trip per so many records and a bounded memory.
struct KeySql {
  std::string equal, greater_equal, after;
};

KeySql key_sql(const FileDef& file, const KeyDef& key) {
  const std::string select = "SELECT " + select_list(file) + " FROM " + file.table + " WHERE ";
  const std::string columns = key_columns(file, key);
  const size_t n = column_segments(file, key);
  const std::string rowid = file.rowid;
  KeySql sql;

  std::string equal_terms;
  size_t parameter = 1;
  for (size_t i = 0; i < key.segment_count; ++i) {
    const FieldDef& field = file.fields[key.segments[i]];
    if (!field.column) continue;
    if (!equal_terms.empty()) equal_terms += " AND ";
    equal_terms += std::string(field.column) + " = ?" + std::to_string(parameter++);
  }
  sql.equal = select + equal_terms + (key.is_rowid ? "" : " ORDER BY " + rowid) + " LIMIT 1";

  const std::string order = " ORDER BY " + columns + (key.is_rowid ? "" : ", " + rowid) +
                            " LIMIT " + std::to_string(RecordFile::kWalkBatch);
  sql.greater_equal = select + "(" + columns + ") >= (" + parameters(1, n) + ")" + order;
  if (key.is_rowid) {
    sql.after = select + columns + " > ?1" + order;
  } else {
    sql.after =
        select + "(" + columns + ", " + rowid + ") > (" + parameters(1, n + 1) + ")" + order;
  }
  return sql;
}

}  // namespace

int32_t record_status(const Status& status) {
  if (status) return RM_OK;
  return status.is_not_found() ? RM_NOT_FOUND : RM_IO_ERROR;
}

RecordFile::RecordFile(const FileDef& def)
    : def_(def), rowid_column_(select_column_count(def) - 1) {
  // The definitions are compiled in; one beyond these limits is a programming error.
  if (def.keys.size() > kMaxKeys) std::abort();
  for (const KeyDef& key : def.keys) {
    if (key_length(def, key) > kMaxKeyLength || key.segment_count > kMaxSegments) std::abort();
    for (size_t i = 0; i < key.segment_count; ++i) {
      const FieldDef& field = def.fields[key.segments[i]];
      key_span_ = std::max<size_t>(key_span_, field.offset + field.width);
    }
  }
  if (key_span_ > kMaxKeySpan) std::abort();
  needs_rowid_ = selects_rowid(def);
  for (size_t k = 0; k < def.keys.size(); ++k) {
    const KeyDef& key = def.keys[k];
    numeric_key_[k] = true;
    for (size_t i = 0; i < key.segment_count; ++i) {
      const FieldType type = def.fields[key.segments[i]].type;
      if (type != FieldType::kUnsigned && type != FieldType::kSigned) numeric_key_[k] = false;
    }
  }
}

RecordFile::KeyStatements* RecordFile::statements(size_t key_index) {
  KeyStatements& k = keys_[key_index];
  if (k.prepared) [[likely]]
    return &k;
  if (!db_) return nullptr;
  const KeySql sql = key_sql(def_, def_.keys[key_index]);
  auto equal = db_->prepare(sql.equal);
  auto greater_equal = db_->prepare(sql.greater_equal);
  auto after = db_->prepare(sql.after);
  if (!equal || !greater_equal || !after) return nullptr;
  k.equal = std::move(equal.value());
  k.greater_equal = std::move(greater_equal.value());
  k.after = std::move(after.value());
  k.prepared = true;
  return &k;
}

int32_t RecordFile::call(int operation, void* key, int key_number) {
  if (!buffer_) return RM_NO_BUFFER;
  if (!key) return RM_BAD_KEY;
  size_t index = 0;
  while (index < def_.keys.size() && def_.keys[index].number != key_number) ++index;
  if (index == def_.keys.size()) return RM_BAD_KEY;
  uint8_t* key_bytes = static_cast<uint8_t*>(key);
  switch (operation) {
    case RM_GET_EQUAL:
      return get_equal(index, key_bytes);
    case RM_GET_GE:
      return get_greater_equal(index, key_bytes);
    case RM_GET_NEXT:
      return get_next(index, key_bytes);
    default:
      return RM_BAD_OPERATION;
  }
}

int32_t RecordFile::get_equal(size_t key_index, uint8_t* key) {
  KeyStatements* k = statements(key_index);
  if (!k) return RM_IO_ERROR;
  db::Statement& s = k->equal;
  bind_key(def_, def_.keys[key_index], key, s, 1);
  if (!s.step()) {
    const bool failed = !s.error().is_ok();
    s.reset();
    return failed ? RM_IO_ERROR : RM_NOT_FOUND;
  }
  drop_cursor();
  // A key of numbers found by equality already holds the record's key, byte for byte.
  if (numeric_key_[key_index]) {
    take_row(s);
  } else {
    deliver(s, def_.keys[key_index], key);
  }
  s.reset();
  return RM_OK;
}

int32_t RecordFile::get_greater_equal(size_t key_index, uint8_t* key) {
  KeyStatements* k = statements(key_index);
  if (!k) return RM_IO_ERROR;
  db::Statement& s = k->greater_equal;
  // The statement is about to be bound afresh: when it was the cursor, the cursor is gone.
  if (cursor_ == &s) cursor_ = nullptr;
  s.reset();
  bind_key(def_, def_.keys[key_index], key, s, 1);
  if (!s.step()) {
    const bool failed = !s.error().is_ok();
    s.reset();
    return failed ? RM_IO_ERROR : RM_END_OF_FILE;
  }
  drop_cursor();
  deliver(s, def_.keys[key_index], key);
  cursor_ = &s;
  cursor_key_ = key_index;
  cursor_rows_ = 1;
  return RM_OK;
}

int32_t RecordFile::get_next(size_t key_index, uint8_t* key) {
  if (!positioned_) return RM_NO_POSITION;
  const KeyDef& key_def = def_.keys[key_index];
  if (cursor_ && cursor_key_ == key_index) {
    if (cursor_->step()) {
      ++cursor_rows_;
      deliver(*cursor_, key_def, key);
      return RM_OK;
    }
    const bool failed = !cursor_->error().is_ok();
    // A batch that ran out full may have more after it: the seek below fetches the next.
    const bool batch_full = cursor_rows_ == kWalkBatch;
    drop_cursor();
    if (failed) return RM_IO_ERROR;
    if (!batch_full) return RM_END_OF_FILE;
  }

  KeyStatements* k = statements(key_index);
  if (!k) return RM_IO_ERROR;
  drop_cursor();
  db::Statement& s = k->after;
  s.reset();
  std::array<uint8_t, kMaxKeyLength> last_key;
  copy_key(def_, key_def, position_record_.data(), last_key.data());
  const int next = bind_key(def_, key_def, last_key.data(), s, 1);
  if (!key_def.is_rowid) s.bind(next, position_rowid_);
  if (!s.step()) {
    const bool failed = !s.error().is_ok();
    s.reset();
    return failed ? RM_IO_ERROR : RM_END_OF_FILE;
  }
  deliver(s, key_def, key);
  cursor_ = &s;
  cursor_key_ = key_index;
  cursor_rows_ = 1;
  return RM_OK;
}

void RecordFile::deliver(const db::Statement& row, const KeyDef& key, void* key_buffer) {
  take_row(row);
  copy_key(def_, key, buffer_, static_cast<uint8_t*>(key_buffer));
}

void RecordFile::take_row(const db::Statement& row) {
  read_row(def_, row, buffer_);
  positioned_ = true;
  // A file whose keys are all its rowid seeks by the key alone.
  if (needs_rowid_) position_rowid_ = row.column_int(rowid_column_);
  std::memcpy(position_record_.data(), buffer_, key_span_);
}

void RecordFile::drop_cursor() {
  if (!cursor_) return;
  cursor_->reset();
  cursor_ = nullptr;
}

}  // namespace zelko::records
