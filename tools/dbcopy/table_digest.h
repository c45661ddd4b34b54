// What a table holds, as a row count and a digest of its rows' values, computed alike from the
// rows of either backend: the values are read as the server's column types say and encoded the
// same way, whatever each backend keeps on disk. The digest is a sum of each row's hash, so the
// order the rows come in does not count (the backends sort texts of some keys differently) while
// every row, a repeated one too, does.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "host/db/database.h"

namespace zelko::dbcopy {

enum class ColumnType : uint8_t { kInteger, kReal, kText, kBlob };

struct CopiedColumn {
  std::string name;  // on the server
  ColumnType type = ColumnType::kText;
  std::string source;  // what the SQLite query selects for it: the name, or rowid
};

class TableDigest {
 public:
  // The statement's current row, column i being columns[i].
  void add_row(const db::Statement& row, std::span<const CopiedColumn> columns);

  int64_t rows() const { return rows_; }
  std::string hex() const;  // 64 hexadecimal digits
  bool operator==(const TableDigest&) const = default;

 private:
  std::array<uint64_t, 4> sum_{};
  int64_t rows_ = 0;
};

}  // namespace zelko::dbcopy
