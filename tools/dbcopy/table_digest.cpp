/*
 * Encodes each row as bytes, hashes them to 32 bytes and adds the hash to four 64-bit sums, so a
 * table of any length needs just those and a row count. A value's place in the row affects the
 * hash, so digests can be compared only if both were fed the same columns in the same order.
 */
#include "tools/dbcopy/table_digest.h"

#include <sodium.h>

#include <bit>
#include <cstdio>
#include <cstring>

namespace zelko::dbcopy {
namespace {

// Least significant byte first on every machine: 258 becomes 02 01 and six zero bytes.
void put_number(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The length keeps neighbours apart: "ab", "c" and "a", "bc" would otherwise join to the same
// bytes.
void put_bytes(std::string& out, std::string_view bytes) {
  put_number(out, bytes.size());
  out.append(bytes);
}

}  // namespace

void TableDigest::add_row(const db::Statement& row, std::span<const CopiedColumn> columns) {
  // A tag and a length before each value: no two rows of different values encode alike.
  std::string encoded;
  for (size_t i = 0; i < columns.size(); ++i) {
    const int c = static_cast<int>(i);
    // A null is its tag alone, which tells it from an empty text: that has a tag and a length of
    // zero.
    if (row.column_is_null(c)) {
      encoded.push_back('N');
      continue;
    }
    switch (columns[i].type) {
      case ColumnType::kInteger:
        encoded.push_back('I');
        put_number(encoded, static_cast<uint64_t>(row.column_int(c)));
        break;
      case ColumnType::kReal:
        encoded.push_back('R');
        // The bit pattern is hashed, with no rounding through text, so even 0.0 and -0.0 count as
        // different.
        put_number(encoded, std::bit_cast<uint64_t>(row.column_double(c)));
        break;
      case ColumnType::kText:
        encoded.push_back('T');
        put_bytes(encoded, row.column_text(c));
        break;
      case ColumnType::kBlob:
        encoded.push_back('B');
        put_bytes(encoded, row.column_blob(c));
        break;
    }
  }
  unsigned char hash[32];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(encoded.data()),
                     encoded.size(), nullptr, 0);
  for (size_t lane = 0; lane < sum_.size(); ++lane) {
    uint64_t part = 0;
    std::memcpy(&part, hash + 8 * lane, 8);
    sum_[lane] += part;  // modulo 2^64: the order of the rows does not count
  }
  ++rows_;
}

std::string TableDigest::hex() const {
  std::string out;
  char text[17];
  for (uint64_t lane : sum_) {
    // Leading zeros are kept, so each sum takes exactly 16 digits; the buffer's last place is for
    // the terminator.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(lane));
    out += text;
  }
  return out;
}

}  // namespace zelko::dbcopy
