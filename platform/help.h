// The help viewer.
#pragma once

#include "platform/api.h"

// Shows the help file's topic for the context number and returns when the user leaves it.
ZELKO_API int helpsys_go(const char* path, uint16_t context);
