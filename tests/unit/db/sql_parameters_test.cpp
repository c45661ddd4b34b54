// SQL written once for both backends: its parameters renumbered for the server, and which texts
// only read (for the fault injection's read steps).
#include "host/db/sql_parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace zelko::db::detail {
namespace {

struct Numbering {
  const char* sql;
  const char* text;
  int parameters;
};

TEST(NumberParameters, RenumbersAndLeavesQuotesAndCommentsAlone) {
  const Numbering cases[] = {
      {"SELECT 1", "SELECT 1", 0},
      {"SELECT a FROM t WHERE b = ?1 AND c = ?2", "SELECT a FROM t WHERE b = $1 AND c = $2", 2},
      {"UPDATE t SET a = ?2 WHERE b = ?1 OR c = ?1", "UPDATE t SET a = $2 WHERE b = $1 OR c = $1",
       2},
      // A bare ? takes the number after the highest so far, as SQLite numbers it.
      {"INSERT INTO t VALUES (?, ?, ?)", "INSERT INTO t VALUES ($1, $2, $3)", 3},
      {"SELECT ?3, ?", "SELECT $3, $4", 4},
      {"SELECT ?12", "SELECT $12", 12},
      {"SELECT '?1', \"a?\" FROM t WHERE x = ?1", "SELECT '?1', \"a?\" FROM t WHERE x = $1", 1},
      {"SELECT 'it''s ?' || ?1", "SELECT 'it''s ?' || $1", 1},
      {"SELECT 1 -- ?1 is not\n + ?1", "SELECT 1 -- ?1 is not\n + $1", 1},
      {"SELECT /* ? */ ?1", "SELECT /* ? */ $1", 1},
      {"SELECT 'unclosed ?1", "SELECT 'unclosed ?1", 0},
  };
  for (const Numbering& c : cases) {
    const NumberedSql numbered = number_parameters(c.sql);
    EXPECT_EQ(numbered.text, c.text) << c.sql;
    EXPECT_EQ(numbered.parameters, c.parameters) << c.sql;
  }
}

TEST(ReadsOnly, QueriesThatLockOrWriteAreNotReads) {
  const std::pair<const char*, bool> cases[] = {
      {"SELECT a FROM t", true},
      {"  (SELECT a FROM t)", true},
      {"select last_update, updated_at FROM t", true},
      {"WITH x AS (SELECT 1) SELECT * FROM x", true},
      {"SELECT 'UPDATE' FROM t", true},
      {"VALUES (1)", true},
      {"SELECT job_id FROM spool_jobs FOR UPDATE SKIP LOCKED", false},
      {"SELECT a FROM t FOR SHARE", false},
      {"WITH x AS (DELETE FROM t RETURNING a) SELECT a FROM x", false},
      {"INSERT INTO t VALUES (1)", false},
      {"UPDATE t SET a = 1", false},
      {"DELETE FROM t", false},
      {"BEGIN", false},
      {"", false},
  };
  for (const auto& [sql, reads] : cases) EXPECT_EQ(reads_only(sql), reads) << sql;
}

}  // namespace
}  // namespace zelko::db::detail
