// The record the host passes to Appstart, with its sub-records. Owned by the host and valid for
// the whole call; the module keeps the pointer for every other routine.
#pragma once

#include "platform/api.h"

#pragma pack(push, 1)

struct HostOptions {
  uint8_t reserved_0;
  int8_t trace_level;  // 2 or more turns on the confidentiality trace
  uint8_t reserved_2[14];
};
ZELKO_CHECK_OFFSET(HostOptions, trace_level, 1);

// Settings of this station. Colours are one-byte text attributes (4-bit foreground, 3-bit
// background).
struct StationProfile {
  uint32_t signon_timeout;  // seconds a sign-on stays valid; 0 = no limit
  uint8_t tone1_enabled;
  int16_t tone1_pitch;
  uint8_t tone2_enabled;
  int16_t tone2_pitch;
  uint8_t reserved_0a[7];
  uint8_t form_background;
  uint8_t form_border;
  uint8_t field_colour;     // report form and sign-on fields
  uint8_t selected_colour;  // report form and sign-on fields
  uint8_t reserved_15[6];
  uint8_t counter_colour;  // fields 6 and 7 of the report form
  uint8_t popup_background;
  uint8_t popup_border;
  uint8_t popup_field;
  uint8_t popup_selected;
  uint8_t reserved_20[9];
  char heading_name[20];  // printed in the report's page heading, blank-padded
  uint8_t reserved_3d[36];
  int16_t default_library;  // screen library number used when the technologist's fails
};
ZELKO_CHECK_OFFSET(StationProfile, tone1_enabled, 0x04);
ZELKO_CHECK_OFFSET(StationProfile, tone1_pitch, 0x05);
ZELKO_CHECK_OFFSET(StationProfile, tone2_enabled, 0x07);
ZELKO_CHECK_OFFSET(StationProfile, tone2_pitch, 0x08);
ZELKO_CHECK_OFFSET(StationProfile, form_background, 0x11);
ZELKO_CHECK_OFFSET(StationProfile, form_border, 0x12);
ZELKO_CHECK_OFFSET(StationProfile, field_colour, 0x13);
ZELKO_CHECK_OFFSET(StationProfile, selected_colour, 0x14);
ZELKO_CHECK_OFFSET(StationProfile, counter_colour, 0x1B);
ZELKO_CHECK_OFFSET(StationProfile, popup_background, 0x1C);
ZELKO_CHECK_OFFSET(StationProfile, popup_border, 0x1D);
ZELKO_CHECK_OFFSET(StationProfile, popup_field, 0x1E);
ZELKO_CHECK_OFFSET(StationProfile, popup_selected, 0x1F);
ZELKO_CHECK_OFFSET(StationProfile, heading_name, 0x29);
ZELKO_CHECK_OFFSET(StationProfile, default_library, 0x61);
ZELKO_CHECK_SIZE(StationProfile, 0x63);

// Three NUL-terminated names of at most 8 characters, in 9-byte slots.
struct ModuleNames {
  char group_dir[9];
  char app_dir[9];
  char module_name[9];
};
ZELKO_CHECK_OFFSET(ModuleNames, app_dir, 9);
ZELKO_CHECK_OFFSET(ModuleNames, module_name, 18);
ZELKO_CHECK_SIZE(ModuleNames, 27);

// The signed-on technologist; written by sign-on.
struct TechnologistRecord {
  char short_name[4];  // first four characters of the sign-on name
  uint8_t reserved_04[26];
  char signon_password[8];  // always blank: passwords are never handed out in clear
  uint8_t reserved_26[2];
  uint32_t rights;  // 0x80000000 DOS shell, 0x20000000 confidential results on the display
  char tech_code[4];        // blank = none
  int32_t library_number;   // the technologist's screen library number
  uint32_t last_activity;   // host clock of the last sign-on or confirmation
};
ZELKO_CHECK_OFFSET(TechnologistRecord, signon_password, 0x1E);
ZELKO_CHECK_OFFSET(TechnologistRecord, rights, 0x28);
ZELKO_CHECK_OFFSET(TechnologistRecord, tech_code, 0x2C);
ZELKO_CHECK_OFFSET(TechnologistRecord, library_number, 0x30);
ZELKO_CHECK_OFFSET(TechnologistRecord, last_activity, 0x34);
ZELKO_CHECK_SIZE(TechnologistRecord, 0x38);

#pragma pack(pop)

// Natural alignment: on a 32-bit host this is exactly the classic layout; wider hosts widen the
// pointer slots and keep the order.
struct HostContext {
  HostOptions* options;
  void* reserved_04;
  StationProfile* station;
  const char* screens_dir;  // prefix, ending in '/', of the shared popup screen libraries
  ModuleNames* names;
  void* reserved_14;
  TechnologistRecord* technologist;
  void* reserved_1c;
  void* reserved_20;
  int32_t exit_code;     // set to 0 by the module as the last step of Appstart
  uint32_t active_form;  // the report form's handle while it runs
  int16_t form_state;
  void (*on_library_change)(int library_number);
  // Copies the text of host message index+1 into the buffer, NUL-terminated within size.
  void (*get_message)(int index, char* buffer, int size);
};
ZELKO_CHECK_OFFSET32(HostContext, station, 0x08);
ZELKO_CHECK_OFFSET32(HostContext, screens_dir, 0x0C);
ZELKO_CHECK_OFFSET32(HostContext, names, 0x10);
ZELKO_CHECK_OFFSET32(HostContext, technologist, 0x18);
ZELKO_CHECK_OFFSET32(HostContext, exit_code, 0x24);
ZELKO_CHECK_OFFSET32(HostContext, active_form, 0x28);
ZELKO_CHECK_OFFSET32(HostContext, form_state, 0x2C);
ZELKO_CHECK_OFFSET32(HostContext, on_library_change, 0x30);
ZELKO_CHECK_OFFSET32(HostContext, get_message, 0x34);
ZELKO_CHECK_ORDER(HostContext, technologist, exit_code);
ZELKO_CHECK_ORDER(HostContext, form_state, on_library_change);
ZELKO_CHECK_ORDER(HostContext, on_library_change, get_message);

// The module's only export.
extern "C" int Appstart(HostContext* context);
typedef int (*AppstartFn)(HostContext* context);
