// What a fault may not change: the lab's records, the catalogue and directory entries a feed adds,
// and what the import remembers of the messages it stored, read from the database file through a
// connection of its own. Each row is a line of text naming what it belongs to by its natural keys
// (patient id, lab number, procedure code), not by numbers a run hands out, so that a feed
// imported in two runs compares with one imported in one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/fault_suite.h"

namespace zelko::testing {

// "ok", or what PRAGMA integrity_check found, and any row that breaks a foreign key.
std::string database_integrity(const std::filesystem::path& database);
// A problem of the fault unless the database is whole.
void expect_database_whole(const std::filesystem::path& database, FaultCheck& check);

struct LabContents {
  std::vector<std::string> rows;  // sorted
  // The rows beginning with the prefix ("request ", "patient ", "message ").
  std::vector<std::string> rows_of(const std::string& prefix) const;
};
LabContents read_lab_contents(const std::filesystem::path& database);

// What one set of rows has that the other lacks, as multisets: a row twice where it was once is
// one unexpected row.
struct RowDifference {
  std::vector<std::string> missing;     // expected and not found
  std::vector<std::string> unexpected;  // found and not expected
  bool empty() const { return missing.empty() && unexpected.empty(); }
  std::string text(size_t shown = 5) const;
};
RowDifference compare_rows(const std::vector<std::string>& expected,
                           const std::vector<std::string>& found);

}  // namespace zelko::testing
