/*
 * Lets the user pick a site of one class and returns its id, or 0. ChooseSite opens the site
 * directory, sets up site_choice and hands SiteListItem to PickList as the item callback. Each
 * step starts from current_item, walks the directory through the one shared handle and leaves its
 * answer in current_item and item_text. For printers a usable default comes first, and where FAX
 * sites can be made an entry for creating one comes last. The handle stays open until the choice,
 * including CreateFaxSite, is finished.
 */
#include "module/routing/site_choice.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "module/entry/module_state.h"
#include "module/form/site_settings.h"
#include "module/routing/fax_site.h"
#include "module/routing/pick_list.h"

SiteChoiceState site_choice;

// Blank, name, blank: only the middle column counts as item text, so an item is SITE_NAME_LENGTH
// wide.
static const int kColumnWidths[] = {1, SITE_NAME_LENGTH, 1};

static int ClassOfMode(int mode) {
  switch (mode) {
    case 0:
      return SITE_CLASS_ALL;
    case 1:
      return SITE_CLASS_PRINTER;
    case 2:
      return SITE_CLASS_DISPLAY;
    case 3:
      return SITE_CLASS_FAX;
    // An unknown mode gets class 0, for which ChooseSite returns no site.
    default:
      return 0;
  }
}

bool SiteAcceptable() {
  uint32_t flags = 0;
  site_get_flags(site_choice.handle, &flags);
  return (flags & (SITE_HIDDEN | SITE_OUT_OF_SERVICE)) == 0;
}

static bool HasDefault() {
  return site_choice.site_class == SITE_CLASS_PRINTER && site_choice.default_site != 0;
}

// Sites the walk steps over: unacceptable ones and, among printers, the default (already
// first) and any whose id cannot be read.
static bool SkipInWalk() {
  if (!SiteAcceptable()) return true;
  if (site_choice.site_class != SITE_CLASS_PRINTER) return false;
  uint32_t unique = 0;
  if (site_get_unique(site_choice.handle, &unique) != 0) return true;
  return unique == site_choice.default_site;
}

static int ProduceCurrentSite() {
  uint32_t unique = 0;
  site_get_name(site_choice.handle, site_choice.item_text, SITE_NAME_LENGTH);
  site_choice.item_text[SITE_NAME_LENGTH] = '\0';
  site_get_unique(site_choice.handle, &unique);
  site_choice.current_item = static_cast<int32_t>(unique);
  return 1;
}

static int ProduceDefault() {
  if (site_select(site_choice.handle, site_choice.default_site) != 0) return 0;
  return ProduceCurrentSite();
}

static int ProduceCreateEntry() {
  // CREATE_FAX_TEXT must hold at least SITE_NAME_LENGTH characters, since that many are copied.
  std::memcpy(site_choice.item_text, CREATE_FAX_TEXT, SITE_NAME_LENGTH);
  site_choice.item_text[SITE_NAME_LENGTH] = '\0';
  site_choice.current_item = CREATE_FAX_ITEM;
  return 1;
}

// Makes the site of the current item current again unless it still is.
static bool SelectCurrentItem() {
  // The handle has a single current site, but the pick list may step from its top or bottom row,
  // so the handle can be far from the item the step starts at.
  const uint32_t item = static_cast<uint32_t>(site_choice.current_item);
  uint32_t unique = 0;
  if (site_get_unique(site_choice.handle, &unique) == 0 && unique == item) return true;
  return site_select(site_choice.handle, item) == 0;
}

// status is the result of the directory call just made; nonzero means the walk has ended. The
// create entry, if offered, follows the last site.
static int StepForward(int status) {
  const SiteHandle handle = site_choice.handle;
  while (status == 0 && SkipInWalk()) status = site_next(handle, site_choice.site_class);
  if (status == 0) return ProduceCurrentSite();
  return site_choice.create ? ProduceCreateEntry() : 0;
}

// Before the first walked site comes the default, because the walk itself steps over it.
static int StepBackward(int status) {
  const SiteHandle handle = site_choice.handle;
  while (status == 0 && SkipInWalk()) status = site_prev(handle, site_choice.site_class);
  if (status == 0) return ProduceCurrentSite();
  return HasDefault() ? ProduceDefault() : 0;
}

static int FirstItem() {
  const SiteHandle handle = site_choice.handle;
  if (HasDefault()) return ProduceDefault();
  int status = site_first(handle, site_choice.site_class);
  while (status == 0 && !SiteAcceptable()) status = site_next(handle, site_choice.site_class);
  if (status == 0) return ProduceCurrentSite();
  return site_choice.create ? ProduceCreateEntry() : 0;
}

// With default 7 among printers 3, 7 and 9 the order is 7, 3, 9: after 7 the walk starts at
// site_first, and on meeting 7 again it steps over it to 9.
static int NextItem() {
  const SiteHandle handle = site_choice.handle;
  if (site_choice.current_item == CREATE_FAX_ITEM) return 0;
  if (HasDefault() && static_cast<uint32_t>(site_choice.current_item) == site_choice.default_site) {
    return StepForward(site_first(handle, site_choice.site_class));
  }
  if (!SelectCurrentItem()) return 0;
  return StepForward(site_next(handle, site_choice.site_class));
}

static int PrevItem() {
  const SiteHandle handle = site_choice.handle;
  // The create entry is no directory site and cannot be selected, so stepping back from it starts
  // at the last site.
  if (site_choice.current_item == CREATE_FAX_ITEM) {
    return StepBackward(site_last(handle, site_choice.site_class));
  }
  if (HasDefault() && static_cast<uint32_t>(site_choice.current_item) == site_choice.default_site) {
    return 0;
  }
  if (!SelectCurrentItem()) return 0;
  return StepBackward(site_prev(handle, site_choice.site_class));
}

static int LastItem() {
  if (site_choice.create) return ProduceCreateEntry();
  return StepBackward(site_last(site_choice.handle, site_choice.site_class));
}

int SiteListItem(int request) {
  switch (request) {
    case LIST_FIRST:
      return FirstItem();
    case LIST_NEXT:
      return NextItem();
    case LIST_PREV:
      return PrevItem();
    case LIST_LAST:
      return LastItem();
    default:
      return 0;
  }
}

// Whether the walk of the choice's class reaches the site.
static bool InClass(uint32_t unique) {
  const SiteHandle handle = site_choice.handle;
  // The walk moves the shared handle, so a caller must select the site it wants afterwards.
  for (int status = site_first(handle, site_choice.site_class); status == 0;
       status = site_next(handle, site_choice.site_class)) {
    uint32_t walked = 0;
    if (site_get_unique(handle, &walked) == 0 && walked == unique) return true;
  }
  return false;
}

// The stored default is the destination of the last run, which may be the user's own screen or
// a FAX site: the printer list offers it first only when it is a printer.
static void FindDefaultSite() {
  // Each early return leaves default_site at the 0 set by ChooseSite, and HasDefault then reports
  // none.
  uint32_t unique = 0;
  if (LoadSiteSetting(nullptr, &unique, DEFAULT_SITE_KEY) == 0 || unique == 0) return;
  if (!InClass(unique)) return;
  if (site_select(site_choice.handle, unique) != 0 || !SiteAcceptable()) return;
  site_choice.default_site = unique;
}

// FAX sites can be made only where the connection driver is installed and the station has a
// display site to copy the new site's texts from.
static void OfferCreateEntry() {
  // item_text serves as scratch space for the path here; the first item produced overwrites it.
  std::snprintf(site_choice.item_text, sizeof site_choice.item_text, "%sDLLS/CONNECT/FAXLNK_.DLL",
                host_root_path());
  std::error_code error;
  if (!std::filesystem::exists(site_choice.item_text, error)) return;
  uint32_t display = 0;
  if (LoadSiteSetting(nullptr, &display, DEFAULT_SCREEN_KEY) == 0 || display == 0) return;
  site_choice.display_site = display;
  site_choice.create = true;
}

// Printer, display and FAX site commands take a single site without showing a list.
static bool SingleSite(uint32_t* unique) {
  // No site at all also counts as settled, and unique then keeps the caller's 0. The first id is
  // read before LIST_NEXT, which moves the handle on.
  if (SiteListItem(LIST_FIRST) == 0) return true;
  uint32_t first = 0;
  site_get_unique(site_choice.handle, &first);
  if (SiteListItem(LIST_NEXT) != 0) return false;
  *unique = first;
  return true;
}

uint32_t ChooseSite(int mode) {
  std::memset(&site_choice, 0, sizeof site_choice);
  site_choice.site_class = ClassOfMode(mode);
  if (site_choice.site_class == 0) return 0;
  if (site_open(&site_choice.handle) != 0) return 0;

  if (mode == 1) FindDefaultSite();
  if (mode == 0 || mode == 3) OfferCreateEntry();

  uint32_t result = 0;
  // The create entry is a choice of its own, so with it the list is shown even for one site.
  if (mode != 0 && !site_choice.create && SingleSite(&result)) {
    site_close(site_choice.handle);
    return result;
  }

  const StationProfile* station = host_context->station;
  PickListLayout layout = {};
  layout.regular_colour = station->popup_background;
  layout.background_colour = station->popup_background;
  layout.selected_colour = station->popup_selected;
  layout.border_colour = station->popup_border;
  layout.row = 3;
  layout.column = 25;
  layout.title = nullptr;
  layout.lines = 20;
  layout.column_count = 3;
  layout.column_widths = kColumnWidths;
  // AskItem writes the starting id straight into site_choice.current_item, where SiteListItem
  // reads it, so the list must be given these very fields and not copies.
  if (PickList(SiteListItem, &site_choice.current_item, site_choice.item_text, &layout) == 0) {
    result = site_choice.current_item == CREATE_FAX_ITEM
                 ? CreateFaxSite()
                 : static_cast<uint32_t>(site_choice.current_item);
  }
  site_close(site_choice.handle);
  return result;
}
