// Choosing the destination site from the site directory.
#pragma once

#include <cstdint>

enum { CREATE_FAX_ITEM = -1 };

uint32_t ChooseSite(int mode);
bool SiteAcceptable();
int SiteListItem(int request);
