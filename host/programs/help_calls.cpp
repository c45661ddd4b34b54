// helpsys_go: the module's door to the help viewer (platform/help.h).
#include "host/programs/help_viewer.h"
#include "platform/help.h"

int helpsys_go(const char* path, uint16_t context) {
  if (!path) return 1;
  const zelko::programs::HelpPage page =
      zelko::programs::help_page(path, context, zelko::programs::kHelpWidth);
  zelko::programs::run_help_viewer(page);
  return page.topic_shown ? 0 : 1;
}
