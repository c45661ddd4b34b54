#include "host/records/record_codec.h"

#include <algorithm>
#include <cstring>

namespace zelko::records {
namespace {

void put_integer(uint8_t* at, uint16_t width, int64_t value) {
  auto v = static_cast<uint64_t>(value);
  for (uint16_t i = 0; i < width; ++i) {
    at[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

int64_t get_integer(const uint8_t* at, uint16_t width, FieldType type) {
  uint64_t v = 0;
  for (uint16_t i = width; i > 0; --i) v = (v << 8) | at[i - 1];
  if (type == FieldType::kSigned && width < 8) {
    const uint64_t sign = uint64_t{1} << (width * 8 - 1);
    if (v & sign) v |= ~((sign << 1) - 1);
  }
  return static_cast<int64_t>(v);
}

std::string_view stored_text(const uint8_t* at, uint16_t width) {
  const char* text = reinterpret_cast<const char*>(at);
  const void* nul = std::memchr(text, '\0', width);
  size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : width;
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string_view(text, n);
}

bool has_column(const FieldDef& field) { return field.type != FieldType::kBlank; }

// The select-list column of a field.
int column_of(const FileDef& file, size_t field_index) {
  int column = 0;
  for (size_t i = 0; i < field_index; ++i) column += has_column(file.fields[i]) ? 1 : 0;
  return column;
}

}  // namespace

std::string select_list(const FileDef& file) {
  std::string list;
  for (const FieldDef& field : file.fields) {
    if (!has_column(field)) continue;
    list += field.column;
    list += ", ";
  }
  if (file.blob) {
    list += file.blob->column;
    list += ", ";
  }
  list += file.rowid;
  return list;
}

int select_column_count(const FileDef& file) {
  int n = 1 + (file.blob ? 1 : 0);
  for (const FieldDef& field : file.fields) n += has_column(field) ? 1 : 0;
  return n;
}

void read_row(const FileDef& file, const db::Statement& row, uint8_t* record) {
  const size_t head = file.blob ? file.blob->offset : file.record_length;
  std::memset(record, 0, head);
  int column = 0;
  for (const FieldDef& field : file.fields) {
    uint8_t* at = record + field.offset;
    switch (field.type) {
      case FieldType::kBlank:
        std::memset(at, ' ', field.width);
        continue;
      case FieldType::kText: {
        const std::string_view text = row.column_text(column);
        const size_t n = std::min<size_t>(text.size(), field.width);
        if (n) std::memcpy(at, text.data(), n);
        std::memset(at + n, ' ', field.width - n);
        break;
      }
      case FieldType::kUnsigned:
      case FieldType::kSigned:
        put_integer(at, field.width, row.column_int(column));
        break;
    }
    ++column;
  }
  if (!file.blob) return;

  const BlobDef& blob = *file.blob;
  const FieldDef& count_field = file.fields[blob.count_field];
  const int64_t stored = row.column_int(column_of(file, blob.count_field));
  const size_t count = static_cast<size_t>(std::clamp<int64_t>(stored, 0, blob.max_items));
  // The count handed out never promises more items than the buffer holds.
  put_integer(record + count_field.offset, count_field.width, static_cast<int64_t>(count));
  const std::string_view items = row.column_blob(column);
  const size_t room = file.record_length - blob.offset;
  const size_t n = std::min({items.size(), count * blob.item_size, room});
  if (n) std::memcpy(record + blob.offset, items.data(), n);
  std::memset(record + blob.offset + n, 0, room - n);
}

int64_t row_id(const FileDef& file, const db::Statement& row) {
  return row.column_int(select_column_count(file) - 1);
}

void copy_key(const FileDef& file, const KeyDef& key, const uint8_t* record, uint8_t* key_buffer) {
  for (size_t i = 0; i < key.segment_count; ++i) {
    const FieldDef& field = file.fields[key.segments[i]];
    std::memcpy(key_buffer, record + field.offset, field.width);
    key_buffer += field.width;
  }
}

int bind_key(const FileDef& file, const KeyDef& key, const uint8_t* key_buffer,
             db::Statement& statement, int first) {
  for (size_t i = 0; i < key.segment_count; ++i) {
    const FieldDef& field = file.fields[key.segments[i]];
    switch (field.type) {
      case FieldType::kText:
        statement.bind(first++, stored_text(key_buffer, field.width));
        break;
      case FieldType::kUnsigned:
      case FieldType::kSigned:
        statement.bind(first++, get_integer(key_buffer, field.width, field.type));
        break;
      case FieldType::kBlank:
        break;  // not a column: nothing to look up
    }
    key_buffer += field.width;
  }
  return first;
}

void bind_record(const FileDef& file, const uint8_t* record, db::Statement& statement) {
  int index = 1;
  for (const FieldDef& field : file.fields) {
    switch (field.type) {
      case FieldType::kBlank:
        continue;
      case FieldType::kText:
        statement.bind(index, stored_text(record + field.offset, field.width));
        break;
      case FieldType::kUnsigned:
      case FieldType::kSigned:
        statement.bind(index, get_integer(record + field.offset, field.width, field.type));
        break;
    }
    ++index;
  }
  if (file.blob) {
    const BlobDef& blob = *file.blob;
    const int64_t count = field_value(file.fields[blob.count_field], record);
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(count, 0, blob.max_items));
    statement.bind_blob(index, record + blob.offset, n * blob.item_size);
  }
}

int64_t field_value(const FieldDef& field, const uint8_t* record) {
  return get_integer(record + field.offset, field.width, field.type);
}

std::string_view field_text(const FieldDef& field, const uint8_t* record) {
  return stored_text(record + field.offset, field.width);
}

}  // namespace zelko::records
