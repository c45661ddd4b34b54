// Creating a FAX site from a number typed into the lookup popup.
#pragma once

#include <cstdint>

#include "platform/screen.h"

// Results of BuildFaxSite.
enum { FAX_SITE_NOT_BUILT = 0, FAX_SITE_STORED = 1, FAX_NUMBER_REFUSED = 2 };

// Asks for the number in the lookup popup and stores a new FAX site through the site choice's
// handle; its id, or 0 when none was stored.
uint32_t CreateFaxSite();
int FaxPopupKeys(FormHandle form, int key);
// FAX_SITE_STORED, FAX_SITE_NOT_BUILT (no number, or the site directory refused it), or
// FAX_NUMBER_REFUSED when the number holds anything but dialling characters: the popup then
// shows why and stays open.
int BuildFaxSite(FormHandle form);
