/*
 * Converts records between their fixed byte layout and table columns, driven by a FileDef. Reading
 * a row, binding an insert and building the select list each walk the definition's fields in the
 * same order, skip those without a column and put the blob after them, so column and parameter
 * numbers agree only while these functions change together. Keys are handled apart, as segments
 * packed without gaps in a buffer of their own.
 */
#include "host/records/record_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zelko::records {
namespace {

// Records are little-endian; on a little-endian host the bytes are copied as they are.
inline void put_integer(uint8_t* at, uint16_t width, int64_t value) {
  // Going through unsigned keeps the low bytes of a negative or oversized value: -2 in two bytes
  // is stored as FE FF, and 65537 as 01 00.
  auto v = static_cast<uint64_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    switch (width) {
      case 1:
        *at = static_cast<uint8_t>(v);
        return;
      case 2: {
        const auto v16 = static_cast<uint16_t>(v);
        std::memcpy(at, &v16, 2);
        return;
      }
      case 4: {
        const auto v32 = static_cast<uint32_t>(v);
        std::memcpy(at, &v32, 4);
        return;
      }
      default:
        break;
    }
  }
  // Reached on a big-endian host, or for a width the switch does not name; it writes the lowest
  // byte first in either case.
  for (uint16_t i = 0; i < width; ++i) {
    at[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

inline int64_t get_integer(const uint8_t* at, uint16_t width, FieldType type) {
  uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (width <= 8) std::memcpy(&v, at, width);
  } else {
    for (uint16_t i = width; i > 0; --i) v = (v << 8) | at[i - 1];
  }
  // Copies the sign bit into the bytes above the field. For a one-byte FF, sign is 0x80 and the
  // mask sets everything above the low 8 bits, so 255 becomes -1. Eight bytes already fill the
  // result and need no extension.
  if (type == FieldType::kSigned && width < 8) {
    const uint64_t sign = uint64_t{1} << (width * 8 - 1);
    if (v & sign) v |= ~((sign << 1) - 1);
  }
  return static_cast<int64_t>(v);
}

// Returns a view into the record or key buffer, not a copy, so it lives only as long as those
// bytes. "AB" followed by blanks gives "AB", and a field of blanks gives an empty text.
std::string_view stored_text(const uint8_t* at, uint16_t width) {
  const char* text = reinterpret_cast<const char*>(at);
  const void* nul = std::memchr(text, '\0', width);
  size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : width;
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string_view(text, n);
}

bool has_column(const FieldDef& field) { return field.type != FieldType::kBlank; }

}  // namespace

std::string select_list(const FileDef& file, std::string_view table) {
  std::string list;
  const std::string prefix = table.empty() ? "" : std::string(table) + ".";
  for (const FieldDef& field : file.fields) {
    if (!has_column(field)) continue;
    list += prefix + field.column;
    list += ", ";
  }
  if (file.blob) {
    list += prefix + file.blob->column;
    list += ", ";
  }
  if (selects_rowid(file)) {
    list += prefix + file.rowid;
  } else {
    // Each entry above left a ", " behind it; the last one is cut off here. This relies on the
    // file having at least one column.
    list.resize(list.size() - 2);
  }
  return list;
}

// One key that is not the rowid is enough, since the select list is shared by all keys of the
// file.
bool selects_rowid(const FileDef& file) {
  for (const KeyDef& key : file.keys) {
    if (!key.is_rowid) return true;
  }
  return false;
}

// Has to count exactly what select_list() names: RecordFile takes the last column as the rowid and
// finds where joined records begin from this number.
int select_column_count(const FileDef& file) {
  int n = (selects_rowid(file) ? 1 : 0) + (file.blob ? 1 : 0);
  for (const FieldDef& field : file.fields) n += has_column(field) ? 1 : 0;
  return n;
}

void read_row(const FileDef& file, const db::Statement& row, uint8_t* record, int first_column) {
  // Clearing first gives gaps between fields and the unused tail of the items a defined value,
  // whatever the buffer held before.
  std::memset(record, 0, file.record_length);
  // Without a blob this is one past the last field index, so the comparison in the loop never
  // matches.
  const size_t count_field = file.blob ? file.blob->count_field : file.fields.size();
  int64_t stored_count = 0;
  int column = first_column;
  for (size_t i = 0; i < file.fields.size(); ++i) {
    const FieldDef& field = file.fields[i];
    uint8_t* at = record + field.offset;
    switch (field.type) {
      case FieldType::kBlank:
        std::memset(at, ' ', field.width);
        // Goes on to the next field without advancing column, because the select list has no entry
        // for this one.
        continue;
      case FieldType::kText: {
        // Read as bytes: the text needs no terminator here, and asking for one makes the
        // database copy every value first.
        const std::string_view text = row.column_blob(column);
        const size_t n = std::min<size_t>(text.size(), field.width);
        if (n) std::memcpy(at, text.data(), n);
        std::memset(at + n, ' ', field.width - n);
        break;
      }
      case FieldType::kUnsigned:
      case FieldType::kSigned: {
        const int64_t value = row.column_int(column);
        if (i == count_field) stored_count = value;
        put_integer(at, field.width, value);
        break;
      }
    }
    ++column;
  }
  if (!file.blob) return;

  const BlobDef& blob = *file.blob;
  // The clamp runs on the signed value: a stored -1 becomes 0 instead of a huge size_t.
  const size_t count = static_cast<size_t>(std::clamp<int64_t>(stored_count, 0, blob.max_items));
  // The count handed out never promises more items than the buffer holds.
  const FieldDef& count_def = file.fields[blob.count_field];
  put_integer(record + count_def.offset, count_def.width, static_cast<int64_t>(count));
  const std::string_view items = row.column_blob(column);
  const size_t room = file.record_length - blob.offset;
  // The smallest of three bounds wins. With a count of 5, items of 10 bytes and a 30-byte blob, 30
  // bytes are copied; the last two items stay zero while the count remains 5.
  const size_t n = std::min({items.size(), count * blob.item_size, room});
  if (n) std::memcpy(record + blob.offset, items.data(), n);
}

// The segments are packed in key order, wherever their fields lie in the record. The buffer must
// have room for key_length() bytes, as no length is passed to check against.
void copy_key(const FileDef& file, const KeyDef& key, const uint8_t* record, uint8_t* key_buffer) {
  for (size_t i = 0; i < key.segment_count; ++i) {
    const FieldDef& field = file.fields[key.segments[i]];
    const uint8_t* from = record + field.offset;
    // Most segments are 1, 2 or 4 bytes: copied in place rather than through a library call.
    switch (field.width) {
      case 1:
        *key_buffer = *from;
        break;
      case 2:
        std::memcpy(key_buffer, from, 2);
        break;
      case 4:
        std::memcpy(key_buffer, from, 4);
        break;
      default:
        std::memcpy(key_buffer, from, field.width);
        break;
    }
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
      // A blank segment uses no parameter, yet its width is still skipped below so that the next
      // segment is read from the right place.
      case FieldType::kBlank:
        break;  // not a column: nothing to look up
    }
    key_buffer += field.width;
  }
  return first;
}

void bind_record(const FileDef& file, const uint8_t* record, db::Statement& statement) {
  // Numbers run over columns, not fields: a blank field leaves the index unchanged, and after the
  // loop it is the blob's, the last parameter of the insert.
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
    // Only the items in use are stored, so the unused tail of the record never reaches the table;
    // a negative count stores an empty blob.
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(count, 0, blob.max_items));
    statement.bind_blob(index, record + blob.offset, n * blob.item_size);
  }
}

// The field's offset is applied to the pointer given, so a caller holding a bare key buffer must
// pass a field whose offset fits that buffer, as RecordFile does by setting it to 0.
int64_t field_value(const FieldDef& field, const uint8_t* record) {
  return get_integer(record + field.offset, field.width, field.type);
}

std::string_view field_text(const FieldDef& field, const uint8_t* record) {
  return stored_text(record + field.offset, field.width);
}

}  // namespace zelko::records
