// The site directory's operations (platform/sites.h). Reading: a failed site_select or
// site_find_name leaves the handle without a current site, so that nothing read afterwards can
// belong to another site; a walk that finds nothing keeps the current site. Building a new site
// on a handle (site_new, the setters, site_save): each setter refuses a value that does not fit
// rather than cutting it; site_save checks the whole site again and stores it in one
// transaction.
#include <algorithm>
#include <cstring>

#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "host/services/sites.h"
#include "host/services/sites_handles.h"
#include "platform/sites.h"

namespace zelko::services {

// The one table behind all site handles. As a function-local static it is made on the first call,
// whichever code makes it, and so does not depend on the order in which globals are set up.
HandleTable<SiteHandleState>& site_handles() {
  static HandleTable<SiteHandleState> table(0x51);
  return table;
}

// Returns the operations' failure value, so that a caller can record the reason and leave in one
// statement.
int site_failure(SiteHandleState& state, std::string message) {
  state.error = std::move(message);
  return 1;
}

// An empty text does not tell an unknown handle from one without a failure.
std::string site_error(SiteHandle handle) {
  SiteHandleState* state = site_handles().find(handle);
  return state ? state->error : std::string();
}

namespace {

// Makes the found site current, or reports why there is none; a look-up that fails leaves no
// site current (clear_on_failure) whether the site is missing or could not be read.
int take_site(SiteHandleState& state, Result<SiteRow> found, bool clear_on_failure) {
  if (!found) {
    // Done for look-ups by id or name: the caller asked for one particular site, and the former
    // one must not answer in its place.
    if (clear_on_failure) state.current.reset();
    return site_failure(state, found.message());
  }
  // The handle keeps its own copy of the row. Later reads use that copy and do not see changes
  // made in the database since.
  state.current = std::move(*found);
  state.error.clear();
  return 0;
}

// Moves the current site within one class of sites. The class and the starting point are checked
// before the database is asked, and each failure past the handle check leaves its reason on the
// handle.
int walk(SiteHandle handle, int site_class, SiteWalk how) {
  SiteHandleState* state = site_handles().find(handle);
  if (!state) return 1;
  const std::optional<int> type = class_site_type(site_class);
  if (!type)
    return site_failure(*state, "site class " + std::to_string(site_class) + " is unknown");
  // First and last need no starting point, so they work on a newly opened handle.
  if ((how == SiteWalk::kNext || how == SiteWalk::kPrev) && !state->current) {
    return site_failure(*state, "no current site to step from");
  }
  auto db = service_db();
  if (!db) return site_failure(*state, db.message());
  // The current site itself is the position; there is no separate cursor. A walk can therefore go
  // on from a site that site_select or site_find_name made current.
  auto found = walk_sites(**db, *type, how, state->current ? &*state->current : nullptr);
  // Caught before take_site to give a message that names the class. The current site stays, so a
  // caller who has run past the last site can still step back from it.
  if (found.is_not_found()) {
    return site_failure(*state, "no further site of class " + std::to_string(site_class));
  }
  // With false, a read error keeps the position too, and the same step can be tried again.
  return take_site(*state, std::move(found), false);
}

// The current site, or null with the failure recorded.
const SiteRow* current_site(SiteHandle handle) {
  // Without a state there is nowhere to record a reason, so site_error stays empty for an unknown
  // handle.
  SiteHandleState* state = site_handles().find(handle);
  if (!state) return nullptr;
  if (!state->current) {
    site_failure(*state, "no site is current");
    return nullptr;
  }
  // Points into the handle's state and holds only until the next look-up, walk or save on the
  // handle; the readers below copy from it at once.
  return &*state->current;
}

// The site being built on the handle, or null with the failure recorded.
NewSite* building(SiteHandle handle, SiteHandleState** state_out = nullptr) {
  SiteHandleState* state = site_handles().find(handle);
  if (!state) return nullptr;
  // Handed out before the test below; whenever a site is returned, the state is set too.
  if (state_out) *state_out = state;
  if (!state->building) {
    site_failure(*state, "no new site is being built: call site_new first");
    return nullptr;
  }
  // Valid until site_new, site_save or site_close; setters fetch it anew on each call and do not
  // keep it.
  return &*state->building;
}

// A NUL-terminated text of at most max characters.
std::optional<std::string_view> c_text(const char* text, size_t max) {
  if (!text) return std::nullopt;
  // One byte more than max, to leave room for the NUL.
  return terminated_text(text, max + 1);
}

// The shared body of the two name setters; field picks the member and what names it in the
// message. The value is measured after its trailing blanks are gone and stored only if it fits, so
// a failed call leaves the former value.
int set_fixed(SiteHandle handle, const char* text, int length, size_t width,
              std::string SiteRow::*field, const char* what) {
  SiteHandleState* state = nullptr;
  NewSite* site = building(handle, &state);
  if (!site) return 1;
  // A negative length has to be refused before it is cast to size_t below.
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

// A host extension of the building operations (sites.h).
int site_set_type(SiteHandle handle, uint8_t type) {
  SiteHandleState* state = nullptr;
  NewSite* site = building(handle, &state);
  if (!site) return 1;
  // Checked against the three known types before storing, so a wrong number leaves the type as it
  // was.
  if (type != SITE_TYPE_PRINTER && type != SITE_TYPE_FAX && type != SITE_TYPE_DISPLAY) {
    return site_failure(*state, "site type " + std::to_string(type) +
                                    " is not 1 (printer), 2 (FAX) or 7 (display)");
  }
  site->row.type = type;
  return 0;
}

}  // namespace zelko::services

using zelko::services::building;
using zelko::services::current_site;
using zelko::services::NewSite;
using zelko::services::site_failure;
using zelko::services::site_handles;
using zelko::services::SiteHandleState;
using zelko::services::SiteRow;
using zelko::services::SiteWalk;

int site_open(SiteHandle* handle) {
  if (!handle) return 1;
  // A handle is given out only while an installation is open; otherwise the caller's variable is
  // left unwritten. The database is not kept in the state: each operation that needs it asks
  // service_db again.
  if (!zelko::services::service_db()) return 1;
  *handle = site_handles().open(SiteHandleState{});
  return 0;
}

void site_close(SiteHandle handle) { site_handles().close(handle); }

int site_select(SiteHandle handle, uint32_t unique) {
  SiteHandleState* state = site_handles().find(handle);
  if (!state) return 1;
  auto db = zelko::services::service_db();
  if (!db) return zelko::services::site_failure(*state, db.message());
  // With true, an id that does not exist or cannot be read leaves no current site, so a following
  // site_get_name fails instead of naming the former site.
  return zelko::services::take_site(*state, zelko::services::load_site(**db, unique), true);
}

int site_find_name(SiteHandle handle, const char* name, int length) {
  SiteHandleState* state = site_handles().find(handle);
  if (!state) return 1;
  // The name is counted, not NUL-terminated, so a length of 0 means no name.
  if (!name || length <= 0) {
    state->current.reset();
    return zelko::services::site_failure(*state, "no site name given");
  }
  const std::string_view wanted = zelko::services::trim_trailing(
      zelko::services::field_text(name, static_cast<size_t>(length)));
  // A field full of blanks trims to nothing. It is refused here without asking the database, and
  // the current site is dropped as for a name that is not found.
  if (wanted.empty()) {
    state->current.reset();
    return zelko::services::site_failure(*state, "the site name is blank");
  }
  auto db = zelko::services::service_db();
  if (!db) return zelko::services::site_failure(*state, db.message());
  return zelko::services::take_site(*state, zelko::services::load_site_by_name(**db, wanted), true);
}

int site_get_unique(SiteHandle handle, uint32_t* unique) {
  const SiteRow* site = current_site(handle);
  // A null result pointer fails without a recorded reason, unlike a missing current site.
  if (!site || !unique) return 1;
  *unique = site->unique;
  return 0;
}

int site_get_name(SiteHandle handle, char* buffer, int length) {
  const SiteRow* site = current_site(handle);
  if (!site || !buffer || length <= 0) return 1;
  // Fills the whole length the caller gave, padding with blanks; no NUL marks the end.
  zelko::services::put_padded(buffer, static_cast<size_t>(length), site->name);
  return 0;
}

int site_get_info(SiteHandle handle, unsigned char* type, void* details) {
  const SiteRow* site = current_site(handle);
  // The type is required, the details are optional: a caller that wants only the type passes null
  // for them.
  if (!site || !type) return 1;
  *type = site->type;
  if (details) {
    zelko::services::SiteDetails d;
    // Clears the reserved bytes too, so that no leftover stack content reaches the caller.
    std::memset(&d, 0, sizeof d);
    zelko::services::put_padded(d.name, sizeof d.name, site->name);
    zelko::services::put_padded(d.short_name, sizeof d.short_name, site->short_name);
    zelko::services::put_padded(d.print_queue, sizeof d.print_queue, site->print_queue);
    d.type = site->type;
    d.flags = site->flags;
    d.unique = site->unique;
    d.option_a = site->option_a;
    d.option_b = site->option_b;
    // Built locally and copied bytewise, since the caller's untyped buffer need not be aligned for
    // the structure. It must hold all SITE_DETAILS_LENGTH bytes.
    std::memcpy(details, &d, sizeof d);
  }
  return 0;
}

// Without a current site the word is 0: a site that cannot be read gets no rights.
int site_get_flags(SiteHandle handle, uint32_t* flags) {
  if (!flags) return 1;
  const SiteRow* site = current_site(handle);
  *flags = site ? site->flags : 0;
  return site ? 0 : 1;
}

// A full pass calls site_first and then site_next with the same class until one returns 1. That
// value also stands for a read error; site_error tells the two apart.
int site_first(SiteHandle handle, int site_class) {
  return zelko::services::walk(handle, site_class, SiteWalk::kFirst);
}
int site_next(SiteHandle handle, int site_class) {
  return zelko::services::walk(handle, site_class, SiteWalk::kNext);
}
int site_prev(SiteHandle handle, int site_class) {
  return zelko::services::walk(handle, site_class, SiteWalk::kPrev);
}
int site_last(SiteHandle handle, int site_class) {
  return zelko::services::walk(handle, site_class, SiteWalk::kLast);
}

int site_get_texts(SiteHandle handle, char* text1, char* text2) {
  const SiteRow* site = current_site(handle);
  if (!site || !text1 || !text2) return 1;
  // The caller gives no sizes: both buffers must have room for SITE_TEXT_LENGTH bytes.
  zelko::services::put_terminated(text1, SITE_TEXT_LENGTH, site->text1);
  zelko::services::put_terminated(text2, SITE_TEXT_LENGTH, site->text2);
  return 0;
}

// Building a new site.

int site_new(SiteHandle handle) {
  SiteHandleState* state = zelko::services::site_handles().find(handle);
  if (!state) return 1;
  // Starts from an empty site, so no value of an earlier unfinished one carries over. The current
  // site is not touched.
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
  // Tested together before storing, so the two texts change as a pair or not at all.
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
  // Numbers from 0 up to and including the maximum are taken.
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
  // A repeated number overwrites its earlier text, so the last call before site_save wins.
  site->params[number] = std::string(*value);
  return 0;
}

int site_set_transfer(SiteHandle handle, const char* driver, const char* arguments) {
  SiteHandleState* state = nullptr;
  NewSite* site = building(handle, &state);
  if (!site) return 1;
  auto path = zelko::services::c_text(driver, zelko::services::kSiteDriverMax);
  auto args = zelko::services::c_text(arguments, zelko::services::kSiteDriverMax);
  // Driver and arguments belong together: if either is refused, both former values stay.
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

// No range is checked, and as with the other setters success does not clear an earlier error text.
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
  // Given without a move, so a refused site remains on the handle to be corrected and saved again.
  auto unique = zelko::services::insert_site(**db, *site);
  if (!unique) return site_failure(*state, unique.message());
  // Reads the stored row back, so that the current site shows what the database holds rather than
  // what was set on the handle.
  auto saved = zelko::services::load_site(**db, *unique);
  if (!saved) {
    // The insert has already succeeded here, so the message gives the id under which the site can
    // be found.
    return site_failure(*state, "site stored with unique id " + std::to_string(*unique) +
                                    " but it cannot be read back");
  }
  state->current = std::move(*saved);
  // From here site points to nothing valid. A further site_save needs a new site_new first, which
  // keeps one build from being stored twice.
  state->building.reset();
  state->error.clear();
  return 0;
}
