// Stored report parameters: per-station site settings with plain keys as fallback.
#pragma once

#include <cstdint>

// 1-4: which key supplied the id; 0 with *unique 0 when none gave a readable value.
int LoadSiteSetting(const char* specific, uint32_t* unique, const char* generic);
int StoreSiteSetting(const char* specific, uint32_t unique, const char* generic);
