// The directory codes of the doctors and locations a message names: found by the identifier
// the feed knows them by, else added to the directory with their names. An identifier of up
// to 8 characters is the code itself when no other entry holds that code; a longer one (or a
// doctor known only by name) gets a generated code "X0000001", "X0000002", ... that the
// directory keeps with the identifier, so the next message finds it again. Used by the
// importer, inside its transaction.
#pragma once

#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/db/database.h"
#include "tools/hl7/oru_mapping.h"

namespace zelko::hl7 {

// The 8-character (or shorter) code of the provider; notes what was added to the directory.
Result<std::string> directory_code(db::Database& db, const Provider& provider,
                                   std::vector<std::string>& notes);

}  // namespace zelko::hl7
