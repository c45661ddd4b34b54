// Moving an installation's data from its SQLite file to an empty PostgreSQL database: every
// table, in one transaction on the server, checked before it commits.
#pragma once

#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"

namespace zelko::dbcopy {

struct CopiedTable {
  std::string name;
  int64_t rows = 0;
  std::string digest;  // the same on both sides, or nothing was committed
};

struct CopyOutcome {
  std::vector<CopiedTable> tables;  // in the order they were written
  double seconds = 0;
};

// Copies the SQLite database `source` into `target`, a server database holding nothing yet.
// The source is taken for this connection alone first (busy while another program has it
// open: a station, an import, a listener, a spool runner) and stays so until the connection
// closes, so that nothing is written to it that the copy would miss. Both must hold this
// program's version of the tables. The server's tables are made and filled in one transaction,
// whose identity columns continue past the copied ids; each table's row count and digest
// (table_digest.h) are compared on both sides before the commit, and a difference rolls it all
// back, naming the table. On any failure the target is left as empty as it was.
Result<CopyOutcome> copy_database(db::Database& source, db::Database& target);

}  // namespace zelko::dbcopy
