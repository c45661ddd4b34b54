// Layouts of the laboratory's record files as the module reads them, and of the technologist
// passwords file. Little-endian numbers; text is single-byte code page 437, blank-padded,
// without a terminating NUL.
#pragma once

#include "platform/api.h"

#pragma pack(push, 1)

enum : uint16_t {
  PATIENT_BIRTH_OFFSET = 0x0001,  // birth_date is stored with an offset
  PATIENT_NO_ID = 0x0004,         // no printable identifier
};
// Added to a birth date stored with PATIENT_BIRTH_OFFSET to give its clock value (modulo 2^32):
// births before the clock's start are kept that way.
enum : uint32_t { PATIENT_BIRTH_DATE_OFFSET = 0x43E83E00u };

struct PatientRecord {
  char patient_id[20];
  char last_name[30];
  char first_name[30];
  char middle_initial;  // blank when none
  uint8_t reserved_81;
  uint8_t range_class;
  uint8_t range_subclass;
  char doctor_code[8];  // the patient's doctor or location; blank when none
  uint8_t reserved_92[8];
  uint16_t patient_flags;
  uint32_t birth_date;  // clock value
  uint8_t reserved_106[20];
  uint32_t patient_number;  // key 4
  uint8_t reserved_130[2];
};
ZELKO_CHECK_OFFSET(PatientRecord, last_name, 20);
ZELKO_CHECK_OFFSET(PatientRecord, first_name, 50);
ZELKO_CHECK_OFFSET(PatientRecord, middle_initial, 80);
ZELKO_CHECK_OFFSET(PatientRecord, range_class, 82);
ZELKO_CHECK_OFFSET(PatientRecord, range_subclass, 83);
ZELKO_CHECK_OFFSET(PatientRecord, doctor_code, 84);
ZELKO_CHECK_OFFSET(PatientRecord, patient_flags, 100);
ZELKO_CHECK_OFFSET(PatientRecord, birth_date, 102);
ZELKO_CHECK_OFFSET(PatientRecord, patient_number, 126);
ZELKO_CHECK_SIZE(PatientRecord, 132);

enum : uint8_t { REQUEST_NO_LAB_NUMBER = 0x80 };

struct RequestRecord {
  uint8_t reserved_0[2];
  uint32_t patient_number;  // second part of key 0
  uint8_t request_flags;
  uint8_t request_kind;  // first part of key 0; reports list kind 1
  char lab_number[20];
  char doctor_code[8];  // the request's doctor or location; blank when none
  uint8_t reserved_36[8];
  uint32_t result_number;  // key 4
};
ZELKO_CHECK_OFFSET(RequestRecord, patient_number, 2);
ZELKO_CHECK_OFFSET(RequestRecord, request_flags, 6);
ZELKO_CHECK_OFFSET(RequestRecord, request_kind, 7);
ZELKO_CHECK_OFFSET(RequestRecord, lab_number, 8);
ZELKO_CHECK_OFFSET(RequestRecord, doctor_code, 28);
ZELKO_CHECK_OFFSET(RequestRecord, result_number, 44);
ZELKO_CHECK_SIZE(RequestRecord, 48);

// Key 0 is the first 10 bytes (kind, result number, two words, state); key 2 is
// (index_kind, index_state, index_date).
struct ResultIndexRecord {
  uint8_t index_kind;
  uint32_t result_number;
  uint16_t key_word_2;
  uint16_t key_word_3;
  uint8_t index_state;
  uint32_t index_date;  // clock value the report's date range applies to
  uint8_t reserved_14[110];
};
ZELKO_CHECK_OFFSET(ResultIndexRecord, result_number, 1);
ZELKO_CHECK_OFFSET(ResultIndexRecord, key_word_2, 5);
ZELKO_CHECK_OFFSET(ResultIndexRecord, key_word_3, 7);
ZELKO_CHECK_OFFSET(ResultIndexRecord, index_state, 9);
ZELKO_CHECK_OFFSET(ResultIndexRecord, index_date, 10);
ZELKO_CHECK_SIZE(ResultIndexRecord, 124);

enum : uint8_t { ENTRY_STATUS_REPORTABLE = 16 };

struct ResultEntry {
  uint16_t proc_number;  // 0 ends the list for the confidentiality filter
  uint8_t entry_status;  // only status 16 is reported
  uint8_t value_state;   // (value_state & 6) == 4: no value
  float value;           // for text procedures the number of a coded answer
  uint16_t flag_word;    // abnormality bits
  uint8_t reserved_10[5];
};
ZELKO_CHECK_OFFSET(ResultEntry, entry_status, 2);
ZELKO_CHECK_OFFSET(ResultEntry, value_state, 3);
ZELKO_CHECK_OFFSET(ResultEntry, value, 4);
ZELKO_CHECK_OFFSET(ResultEntry, flag_word, 8);
ZELKO_CHECK_SIZE(ResultEntry, 15);

enum { RESULT_MAX_ENTRIES = 300 };

struct ResultRecord {
  uint8_t reserved_0[4];
  uint32_t result_number;  // key 0
  uint16_t entry_count;    // entries in use, at most 300
  ResultEntry entries[RESULT_MAX_ENTRIES];
};
ZELKO_CHECK_OFFSET(ResultRecord, result_number, 4);
ZELKO_CHECK_OFFSET(ResultRecord, entry_count, 8);
ZELKO_CHECK_OFFSET(ResultRecord, entries, 10);
ZELKO_CHECK_SIZE(ResultRecord, 4510);

enum : uint32_t {
  RIGHT_DOS_SHELL = 0x80000000u,
  RIGHT_CONFIDENTIAL = 0x20000000u,
};

// Technologist passwords file. Key 0 is signon_name followed by signon_password (38 bytes);
// key 1 is tech_code. The host verifies the password against its stored hash and always hands
// back a blank signon_password.
struct TechPasswordRecord {
  char signon_name[30];
  char signon_password[8];
  char tech_code[4];
  uint32_t rights;
  uint8_t reserved_46;
  int8_t library_number;
};
ZELKO_CHECK_OFFSET(TechPasswordRecord, signon_password, 30);
ZELKO_CHECK_OFFSET(TechPasswordRecord, tech_code, 38);
ZELKO_CHECK_OFFSET(TechPasswordRecord, rights, 42);
ZELKO_CHECK_OFFSET(TechPasswordRecord, library_number, 47);
ZELKO_CHECK_SIZE(TechPasswordRecord, 48);

#pragma pack(pop)
