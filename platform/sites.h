// The site directory: output destinations (printers, FAX sites, the user's own display).
// A handle is an opaque 32-bit value with a current site; statuses are 0 on success.
#pragma once

#include "platform/api.h"

typedef uint32_t SiteHandle;

enum : uint8_t {
  SITE_TYPE_PRINTER = 1,
  SITE_TYPE_FAX = 2,
  SITE_TYPE_DISPLAY = 7,  // the user's own terminal
};

// Site attribute bits.
enum : uint32_t {
  SITE_HIDDEN = 0x00020000u,        // never offered for choice
  SITE_OUT_OF_SERVICE = 0x00080000u,  // never offered for choice
  SITE_CONFIDENTIAL_OK = 0x08000000u,  // may receive confidential results
};

// Site classes walked by site_first and its kin.
enum {
  SITE_CLASS_ALL = 2,       // every output site
  SITE_CLASS_PRINTER = 3,
  SITE_CLASS_DISPLAY = 4,
  SITE_CLASS_FAX = 5,
};

enum { SITE_NAME_LENGTH = 30, SITE_SHORT_NAME_LENGTH = 20, SITE_TEXT_LENGTH = 200,
       SITE_DETAILS_LENGTH = 232 };

ZELKO_API int site_open(SiteHandle* handle);
ZELKO_API void site_close(SiteHandle handle);
ZELKO_API int site_select(SiteHandle handle, uint32_t unique);
// Finds a site by its blank-padded name (case as stored); it becomes current.
ZELKO_API int site_find_name(SiteHandle handle, const char* name, int length);
ZELKO_API int site_get_unique(SiteHandle handle, uint32_t* unique);
ZELKO_API int site_get_name(SiteHandle handle, char* buffer, int length);  // blank-padded
ZELKO_API int site_get_info(SiteHandle handle, unsigned char* type, void* details);
ZELKO_API int site_get_flags(SiteHandle handle, uint32_t* flags);
ZELKO_API int site_first(SiteHandle handle, int site_class);
ZELKO_API int site_next(SiteHandle handle, int site_class);
ZELKO_API int site_prev(SiteHandle handle, int site_class);
ZELKO_API int site_last(SiteHandle handle, int site_class);
ZELKO_API int site_get_texts(SiteHandle handle, char* text1, char* text2);  // 200 bytes each

// Building a new site: site_new, the setters, then site_save, which stores it with a new
// unique id and leaves it current.
ZELKO_API int site_new(SiteHandle handle);
ZELKO_API int site_set_short_name(SiteHandle handle, const char* text, int length);
ZELKO_API int site_set_name(SiteHandle handle, const char* text, int length);
ZELKO_API int site_set_texts(SiteHandle handle, const char* text1, const char* text2);
ZELKO_API int site_set_param(SiteHandle handle, int number, const char* text);
ZELKO_API int site_set_transfer(SiteHandle handle, const char* driver, const char* arguments);
ZELKO_API int site_set_option_a(SiteHandle handle, int value);
ZELKO_API int site_set_option_b(SiteHandle handle, int value);
ZELKO_API int site_save(SiteHandle handle);
