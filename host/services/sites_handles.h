// What a site directory handle holds: its current site, the site being built with site_new,
// and the text of its last failure. Shared by the reading and the building operations.
#pragma once

#include <optional>
#include <string>

#include "host/services/handle_table.h"
#include "host/services/sites_store.h"

namespace zelko::services {

struct SiteHandleState {
  std::optional<SiteRow> current;
  std::optional<NewSite> building;
  std::string error;
};

HandleTable<SiteHandleState>& site_handles();

// Records the failure on the handle and returns the nonzero status the operations give.
int site_failure(SiteHandleState& state, std::string message);

}  // namespace zelko::services
