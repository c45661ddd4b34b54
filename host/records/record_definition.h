// The declarative description of one record file: the record's length, each field's place in
// the record and its column in the file's table, and the key segments. One definition drives
// reading a row into the bound buffer, filling the key buffer and binding key values to SQL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zelko::records {

enum class FieldType : uint8_t {
  kText,      // code page 437, blank-padded in the record, trailing blanks trimmed in the table
  kUnsigned,  // little-endian unsigned integer of 1, 2 or 4 bytes
  kSigned,    // little-endian two's-complement integer of 1, 2 or 4 bytes
  kBlank,     // no column: always handed out as blanks (the password of the passwords file)
};

struct FieldDef {
  const char* column;  // null for kBlank
  uint16_t offset;
  uint16_t width;  // bytes; characters for text
  FieldType type;
};

inline constexpr size_t kMaxSegments = 6;
inline constexpr size_t kMaxKeyLength = 40;
inline constexpr size_t kMaxKeys = 3;

// A key: its segments, each a field of the record, packed back to back in the key buffer.
struct KeyDef {
  int number;
  std::array<uint8_t, kMaxSegments> segments;  // field indexes
  uint8_t segment_count;
  // The key is the table's rowid: no tie-breaking column needed, no duplicates.
  bool is_rowid;
};

// Repeated fixed-size items kept in one BLOB column, with their count in a field of the head.
struct BlobDef {
  const char* column;
  uint8_t count_field;  // index of the field holding the count
  uint16_t offset;      // where the items start in the record
  uint16_t item_size;
  uint16_t max_items;
};

struct FileDef;

// A field that holds another file's key: a batch of records that a walk reads brings the
// records they refer to in the same few round trips, so that the point reads which follow are
// answered without one. The key referred to is a single numeric field.
struct Reference {
  uint8_t field;  // index of the referring field
  const FileDef* file;
  int key_number;
};

struct FileDef {
  const char* name = "";   // for messages
  const char* table = "";  // SQL table
  const char* rowid = "";  // the column that orders duplicates: the order rows were inserted in
  uint16_t record_length = 0;
  std::span<const FieldDef> fields;
  std::span<const KeyDef> keys;   // at most kMaxKeys
  const BlobDef* blob = nullptr;  // null when the file has none
  std::span<const Reference> references = {};
};

// Sum of the widths of a key's segments.
constexpr size_t key_length(const FileDef& file, const KeyDef& key) {
  size_t n = 0;
  for (size_t i = 0; i < key.segment_count; ++i) n += file.fields[key.segments[i]].width;
  return n;
}

// The key with the given number, or null.
constexpr const KeyDef* find_key(const FileDef& file, int number) {
  for (const KeyDef& key : file.keys) {
    if (key.number == number) return &key;
  }
  return nullptr;
}

}  // namespace zelko::records
