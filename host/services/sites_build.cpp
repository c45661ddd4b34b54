// Building a new site on a handle: site_new, the setters, site_save. Each setter refuses a
// value that does not fit rather than cutting it; site_save checks the whole site again and
// stores it in one transaction.
#include <cstring>

#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "host/services/sites.h"
#include "host/services/sites_handles.h"
#include "platform/sites.h"

namespace zelko::services {
namespace {

// The site being built on the handle, or null with the failure recorded.
NewSite* building(SiteHandle handle, SiteHandleState** state_out = nullptr) {
  // An unknown handle has no state to hold a message, so that failure shows only in the return
  // value.
  SiteHandleState* state = site_handles().find(handle);
  if (!state) return nullptr;
  // Set before the test for a site being built. A caller that gets a site back can therefore rely
  // on the state being set as well.
  if (state_out) *state_out = state;
  if (!state->building) {
    site_failure(*state, "no new site is being built: call site_new first");
    return nullptr;
  }
  // Points into the handle's state: it stays good only until site_new replaces the site or
  // site_save ends the build.
  return &*state->building;
}

// A NUL-terminated text of at most max characters.
std::optional<std::string_view> c_text(const char* text, size_t max) {
  // The extra byte is for the NUL: with max 3, "abc" and its NUL take 4 bytes and fit. A null
  // pointer and a text without a NUL in reach give the same empty result.
  if (!text) return std::nullopt;
  return terminated_text(text, max + 1);
}

// Stores a counted text in the member that field points to, so that both name setters share the
// same checks. Trailing blanks go before the width is measured: "Lab" in a blank-padded 40-byte
// buffer fits a width of 20. A refused value leaves the former one in place, and a length of 0 is
// not refused here.
int set_fixed(SiteHandle handle, const char* text, int length, size_t width,
              std::string SiteRow::*field, const char* what) {
  SiteHandleState* state = nullptr;
  NewSite* site = building(handle, &state);
  if (!site) return 1;
  // The negative length must be caught before the cast to size_t, which would turn it into a huge
  // one.
  if (!text || length < 0) return site_failure(*state, std::string("no ") + what + " given");
  const std::string_view value = trim_trailing(field_text(text, static_cast<size_t>(length)));
  if (value.size() > width) {
    return site_failure(
        *state, std::string(what) + " is longer than " + std::to_string(width) + " characters");
  }
  site->row.*field = std::string(value);
  return 0;
}

}  // namespace

int site_set_type(SiteHandle handle, uint8_t type) {
  SiteHandleState* state = nullptr;
  NewSite* site = building(handle, &state);
  if (!site) return 1;
  if (type != SITE_TYPE_PRINTER && type != SITE_TYPE_FAX && type != SITE_TYPE_DISPLAY) {
    return site_failure(*state, "site type " + std::to_string(type) +
                                    " is not 1 (printer), 2 (FAX) or 7 (display)");
  }
  site->row.type = type;
  return 0;
}

}  // namespace zelko::services

using zelko::services::building;
using zelko::services::NewSite;
using zelko::services::site_failure;
using zelko::services::SiteHandleState;
using zelko::services::SiteRow;

int site_new(SiteHandle handle) {
  SiteHandleState* state = zelko::services::site_handles().find(handle);
  if (!state) return 1;
  // A site half built on the handle is dropped. The current site stays, so reading can go on while
  // a new one is built.
  state->building = NewSite{};
  state->error.clear();
  return 0;
}

int site_set_short_name(SiteHandle handle, const char* text, int length) {
  return zelko::services::set_fixed(handle, text, length, SITE_SHORT_NAME_LENGTH,
                                    &SiteRow::short_name, "short name");
}

int site_set_name(SiteHandle handle, const char* text, int length) {
  return zelko::services::set_fixed(handle, text, length, SITE_NAME_LENGTH, &SiteRow::name,
                                    "site name");
}

int site_set_texts(SiteHandle handle, const char* text1, const char* text2) {
  SiteHandleState* state = nullptr;
  NewSite* site = building(handle, &state);
  if (!site) return 1;
  auto one = zelko::services::c_text(text1, zelko::services::kSiteTextMax);
  auto two = zelko::services::c_text(text2, zelko::services::kSiteTextMax);
  // Both texts are checked before either is stored, so a refusal changes neither.
  if (!one || !two) {
    return site_failure(*state, "a site text must end with a NUL within 200 bytes");
  }
  site->row.text1 = std::string(*one);
  site->row.text2 = std::string(*two);
  return 0;
}

int site_set_param(SiteHandle handle, int number, const char* text) {
  SiteHandleState* state = nullptr;
  NewSite* site = building(handle, &state);
  if (!site) return 1;
  // The limit itself is a valid number; 0 is too.
  if (number < 0 || number > zelko::services::kSiteParamNumberMax) {
    return site_failure(*state, "site parameter number " + std::to_string(number) +
                                    " is not between 0 and " +
                                    std::to_string(zelko::services::kSiteParamNumberMax));
  }
  auto value = zelko::services::c_text(text, zelko::services::kSiteParamMax);
  if (!value) {
    return site_failure(*state, "site parameter " + std::to_string(number) +
                                    " is missing or longer than " +
                                    std::to_string(zelko::services::kSiteParamMax) + " characters");
  }
  // Setting the same number again replaces its text. An empty text still makes an entry.
  site->params[number] = std::string(*value);
  return 0;
}

int site_set_transfer(SiteHandle handle, const char* driver, const char* arguments) {
  SiteHandleState* state = nullptr;
  NewSite* site = building(handle, &state);
  if (!site) return 1;
  auto path = zelko::services::c_text(driver, zelko::services::kSiteDriverMax);
  auto args = zelko::services::c_text(arguments, zelko::services::kSiteDriverMax);
  // As with the texts, one bad value refuses the pair and leaves the former driver and arguments
  // together.
  if (!path || !args) {
    return site_failure(*state,
                        "the transfer driver and its arguments must each end with a NUL "
                        "within " +
                            std::to_string(zelko::services::kSiteDriverMax + 1) + " bytes");
  }
  site->row.transfer_driver = std::string(*path);
  site->row.transfer_args = std::string(*args);
  return 0;
}

// Takes any value. Like the other setters it leaves the error text alone on success, so site_error
// may still show an earlier failure; the return value is what counts.
int site_set_option_a(SiteHandle handle, int value) {
  NewSite* site = building(handle);
  if (!site) return 1;
  site->row.option_a = value;
  return 0;
}

int site_set_option_b(SiteHandle handle, int value) {
  NewSite* site = building(handle);
  if (!site) return 1;
  site->row.option_b = value;
  return 0;
}

int site_save(SiteHandle handle) {
  SiteHandleState* state = nullptr;
  NewSite* site = building(handle, &state);
  if (!site) return 1;
  auto db = zelko::services::service_db();
  if (!db) return site_failure(*state, db.message());
  // The site is passed without being moved from, so after a refusal it is still on the handle and
  // the caller can correct one value and save again.
  auto unique = zelko::services::insert_site(**db, *site);
  if (!unique) return site_failure(*state, unique.message());
  auto saved = zelko::services::load_site(**db, *unique);
  if (!saved || !saved->has_value()) {
    return site_failure(*state, "site stored with unique id " + std::to_string(*unique) +
                                    " but it cannot be read back");
  }
  state->current = std::move(**saved);
  // Ends the build, so a second site_save without a site_new is refused rather than storing the
  // site twice. The pointer site must not be used after this.
  state->building.reset();
  state->error.clear();
  return 0;
}
