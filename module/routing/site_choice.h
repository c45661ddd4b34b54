// Choosing the destination site from the site directory.
#pragma once

#include <cstdint>

#include "platform/sites.h"

enum { CREATE_FAX_ITEM = -1 };

// The choice of one ChooseSite call; FAX site creation works on its handle and display site.
struct SiteChoiceState {
  SiteHandle handle;      // opened by ChooseSite, closed before it returns
  int site_class;         // class of the walk
  uint32_t default_site;  // class 3: the stored default, 0 when none
  bool create;            // the create-new-FAX-site entry ends the list
  uint32_t display_site;  // the stored default display site
  int32_t current_item;   // id of the list's current item, CREATE_FAX_ITEM for the entry
  char item_text[200];    // text of the item last produced (30 characters used)
};
extern SiteChoiceState site_choice;

// The text of the entry that creates a FAX site: exactly 30 characters.
inline constexpr const char* CREATE_FAX_TEXT = "---- create new FAX site ---- ";

// Mode 0 look-up on the site field, 1 printers, 2 display sites, 3 FAX sites. The id of the
// chosen or created site, 0 when none.
uint32_t ChooseSite(int mode);
bool SiteAcceptable();
int SiteListItem(int request);
