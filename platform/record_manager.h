// Keyed record files of the host. Each file has an operation call taking (operation, key
// buffer, key number) and returning 0 on success with the record in the bound buffer and the
// record's key in the key buffer, and a bind call naming the buffer reads land in.
// Key buffers are the key's segments packed back to back in record byte order.
#pragma once

#include "platform/api.h"

enum {
  RM_OPEN = 0,       // passwords file only: key buffer holds the data path
  RM_CLOSE = 1,      // passwords file only
  RM_GET_EQUAL = 5,
  RM_GET_NEXT = 6,   // next in the order of the given key, after the last record read
  RM_GET_GE = 9,     // greater or equal
};

// Statuses other than 0; callers treat them alike.
enum {
  RM_OK = 0,
  RM_NOT_FOUND = 4,
  RM_END_OF_FILE = 9,
  RM_NOT_OPEN = 3,
  RM_BAD_KEY = 6,
  RM_NO_POSITION = 8,  // get next before any record was read
  RM_BAD_OPERATION = 1,
  RM_NO_BUFFER = 22,
  RM_IO_ERROR = 2,
};

// patients: key 4 = patient_number (4 bytes)
ZELKO_API int32_t patient_call(int operation, void* key, int key_number);
ZELKO_API void patient_bind(void* buffer);  // 132 bytes

// requests: key 0 = request_kind, patient_number (5 bytes, duplicates in insertion order);
// key 4 = result_number (4 bytes)
ZELKO_API int32_t request_call(int operation, void* key, int key_number);
ZELKO_API void request_bind(void* buffer);  // 48 bytes

// results: key 0 = result_number (4 bytes). Never more than 300 entries.
ZELKO_API int32_t result_call(int operation, void* key, int key_number);
ZELKO_API void result_bind(void* buffer);  // 4510 bytes

// result index: key 0 = first 10 bytes; key 2 = index_kind, index_state, index_date (6 bytes)
ZELKO_API int32_t result_index_call(int operation, void* key, int key_number);
ZELKO_API void result_index_bind(void* buffer);  // 124 bytes

// technologist passwords: key 0 = signon_name + signon_password (38 bytes), verified against
// the stored hash; key 1 = tech_code (4 bytes). Also RM_OPEN and RM_CLOSE.
ZELKO_API int32_t passwds_call(int operation, void* key, int key_number);
ZELKO_API void passwds_bind(void* buffer);  // 48 bytes
ZELKO_API void passwds_bound(void** buffer);
