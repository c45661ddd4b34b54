// The information store: keyed setting texts shared by the stations of an installation, and
// unique file name stems.
#pragma once

#include "platform/api.h"

enum { INFO_VALUE_SIZE = 80 };  // a value read fills at most 79 characters and a NUL

ZELKO_API int info_get(const char* key, char* buffer);  // 0 when the key exists
ZELKO_API int info_put(const char* key, const char* value);
// Writes a stem of at most 11 characters, unique for the installation, into a 16-byte buffer.
ZELKO_API int info_unique_name(char* buffer);
