// Adds a catalogue file to the current installation's procedure catalogue and, with update,
// changes the procedures and answers it already has where the file differs: all of it or
// nothing. Used by `zelko catalogue import`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "tools/catalogue/catalogue_file.h"

namespace zelko::catalogue {

struct CatalogueImportOptions {
  // Change the name, type, units, decimals, factor, flags, ranges and members of procedures,
  // and the texts of answers, that the catalogue has and the file describes otherwise.
  bool update = false;
};

// A procedure the import changed, and what of it: "name", "decimals", "reference ranges", ...
struct ProcedureChange {
  std::string code;  // code page 437
  uint16_t number = 0;
  std::vector<std::string> what;
};

struct CatalogueImportSummary {
  size_t procedures_added = 0;
  size_t procedures_changed = 0;
  size_t procedures_unchanged = 0;  // already in the catalogue exactly as the file has them
  size_t ranges_added = 0;          // of the added procedures
  size_t panels_added = 0;
  size_t answers_added = 0;
  size_t answers_changed = 0;
  size_t answers_unchanged = 0;
  std::vector<ProcedureChange> changes;  // in the file's order
};

// An item already there exactly as the file describes it is left alone, so a file can be
// imported again and an exported catalogue imported with update changes nothing. Without
// update, one there with other attributes is refused; with it, it is changed, and set by a
// person from then on (no longer following the feed). Refused with update too: a procedure or
// answer whose number would change, and a type or factor change while results of the
// procedure are stored. Every refusal names the file, line and column. Numbers the file leaves
// out are the next free ones.
Result<CatalogueImportSummary> import_catalogue(const CatalogueFile& file,
                                                const CatalogueImportOptions& options = {});

}  // namespace zelko::catalogue
