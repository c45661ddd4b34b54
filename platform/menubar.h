// The application menu bar on the top screen line, read from the module's menu definition file.
#pragma once

#include "platform/api.h"

typedef void (*MenuCommandFn)(int command);

// Registers the bar read from the file; its commands arrive at the callback. Nonzero = success.
ZELKO_API unsigned char menubar_open(const char* path, MenuCommandFn callback);
// 1 when the key belonged to the bar (its command has then been delivered), else 0.
ZELKO_API int menubar_key(int key);
ZELKO_API void menubar_close(void);
