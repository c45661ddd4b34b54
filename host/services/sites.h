// The site directory as the host's own code uses it: the administration of sites (add, list,
// find, delete, the installation's display site), the details record site_get_info fills, and
// two host extensions of the site_ operations. Texts are code page 437.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/status.h"
#include "platform/sites.h"

namespace zelko::services {

// Every installation has this display site (type 7): the user's own terminal.
inline constexpr const char* kDisplaySiteName = "Screen";

#pragma pack(push, 1)
// The 232-byte details site_get_info fills. Texts blank-padded, no terminators; the bytes not
// named here are zero.
struct SiteDetails {
  char name[30];
  char short_name[20];
  uint8_t type;
  uint8_t reserved_51;
  uint32_t flags;
  uint32_t unique;
  int32_t option_a;
  int32_t option_b;
  char print_queue[100];  // printer sites: the system print queue
  uint8_t reserved_168[64];
};
ZELKO_CHECK_OFFSET(SiteDetails, short_name, 30);
ZELKO_CHECK_OFFSET(SiteDetails, type, 50);
ZELKO_CHECK_OFFSET(SiteDetails, flags, 52);
ZELKO_CHECK_OFFSET(SiteDetails, unique, 56);
ZELKO_CHECK_OFFSET(SiteDetails, option_a, 60);
ZELKO_CHECK_OFFSET(SiteDetails, print_queue, 68);
ZELKO_CHECK_SIZE(SiteDetails, SITE_DETAILS_LENGTH);
#pragma pack(pop)

// A site to add. An empty short name takes the first 20 characters of the name. A FAX site
// needs its phone number; only a printer takes a print queue.
struct SiteFields {
  std::string name;
  std::string short_name;
  uint8_t type = SITE_TYPE_PRINTER;
  uint32_t flags = 0;
  std::string print_queue;
  std::string phone;
};

struct SiteInfo {
  uint32_t unique = 0;
  std::string name, short_name;
  uint8_t type = 0;
  uint32_t flags = 0;
  std::string print_queue;
  std::string phone;  // FAX sites: the number of parameter 3
  std::string text1, text2;
  std::string transfer_driver, transfer_args;
  int32_t option_a = 0, option_b = 0;
  std::map<int, std::string> params;
  uint32_t created_at = 0;
};

// Adds a site and returns its new unique id. Refuses, naming the fault: an empty name, a name
// over 30 characters or one another site has (in any case), a short name over 20, an unknown type,
// a FAX site without a valid number, a print queue that is not a plain queue name.
Result<uint32_t> add_site(const SiteFields& fields);
// Every site in the walk order: by name, then unique id.
Result<std::vector<SiteInfo>> list_sites();
// By name, in any case (load_site_by_name; trailing blanks do not count), or by unique id;
// not found when there is none.
Result<SiteInfo> find_site(std::string_view name);
Result<SiteInfo> find_site(uint32_t unique);
// Deletes a site. Refused while print jobs for it wait in the spool queue.
Status delete_site(uint32_t unique);
// Creates the display site "Screen" when the installation has none and returns its unique id.
// Refused when a site of that name exists with another type.
Result<uint32_t> ensure_display_site();

// Host extensions of the building operations, for the host's own screens.
// Sets the type of the site being built (1 printer, 2 FAX, 7 display). Without it, site_save
// makes a site whose parameter 3 reads phone "NUMBER" a FAX site and refuses any other.
int site_set_type(SiteHandle handle, uint8_t type);
// The text of the handle's last failure, empty when the handle has none or is unknown.
std::string site_error(SiteHandle handle);

}  // namespace zelko::services
