// Creating a FAX site from a number typed into the lookup popup.
#pragma once

#include <cstdint>

#include "platform/screen.h"

uint32_t CreateFaxSite();
int FaxPopupKeys(FormHandle form, int key);
int BuildFaxSite(FormHandle form);
