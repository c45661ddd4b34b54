// Adds a catalogue file to the current installation's procedure catalogue, all of it or
// nothing. Used by `zelko catalogue import`.
#pragma once

#include <cstddef>

#include "host/core/status.h"
#include "tools/catalogue/catalogue_file.h"

namespace zelko::catalogue {

struct CatalogueImportSummary {
  size_t procedures_added = 0;
  size_t procedures_unchanged = 0;  // already in the catalogue exactly as the file has them
  size_t ranges_added = 0;
  size_t panels_added = 0;
  size_t answers_added = 0;
  size_t answers_unchanged = 0;
};

// The import adds procedures and answers and never changes one the catalogue has: an item
// already there exactly as the file describes it is left alone (so a file can be imported
// again), one there with other attributes is refused, naming its place in the file. Numbers
// the file leaves out are the next free ones.
Result<CatalogueImportSummary> import_catalogue(const CatalogueFile& file);

}  // namespace zelko::catalogue
