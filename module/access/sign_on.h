// Technologist sign-on and the rights guard of commands.
#pragma once

#include <cstdint>

#include "platform/screen.h"

// 0 go ahead, 1 left without such a sign-on, 3 library missing, 4 screen missing.
int TechSignOn(uint32_t required);
int getpass_special(FormHandle popup, int key);
