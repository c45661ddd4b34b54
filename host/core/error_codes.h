// Every entry the host writes to the error log (host/, tools/, app/): its code and its source,
// in one table, so that no two kinds of entry share a code. The module's codes are in
// module/form/error_report.h; tests/unit/core/error_codes_test.cpp checks that no code stands on
// both sides, nor in any other file of the tree. A new code takes the next number free on both
// sides and a row here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelko::core {

// Sources, as the log shows them.
inline constexpr const char* kScreenSource = "SCREEN";
inline constexpr const char* kMenuBarSource = "MENUBAR";
inline constexpr const char* kHelpSource = "HELP";
inline constexpr const char* kViewerSource = "TEXTDISP";
inline constexpr const char* kStationSource = "STATION";
inline constexpr const char* kSignonSource = "SIGNON";
inline constexpr const char* kHl7Source = "HL7";
inline constexpr const char* kSpoolSource = "SPOOL";

// SCREEN: a screen library file or a form definition is damaged (host/screen).
inline constexpr uint32_t kLibraryFaultCode = 0x80007532;
// MENUBAR: a menu bar file is damaged (host/screen).
inline constexpr uint32_t kMenuFaultCode = 0x80007533;
// HELP: a help file is damaged (host/programs/help_file.cpp).
inline constexpr uint32_t kHelpFaultCode = 0x80007534;
// TEXTDISP: the viewer could not show a report; the text says which file and why.
inline constexpr uint32_t kViewerFaultCode = 0x80007536;
// STATION: the file list named a program this station does not have.
inline constexpr uint32_t kUnknownProgramCode = 0x80007537;
// STATION: the DOS shell could not be started; the text says which and why.
inline constexpr uint32_t kShellFaultCode = 0x8000753A;
// SIGNON: a sign-on failed (host/services/signon_guard.h), with the name and where.
inline constexpr uint32_t kFailedSignonCode = 0x8000753B;
// HL7: a message was refused and kept for review (tools/hl7).
inline constexpr uint32_t kRefusedMessageCode = 0x8000753C;
// HL7: a value was kept otherwise than it was sent (tools/hl7).
inline constexpr uint32_t kNotedValueCode = 0x8000753D;
// SPOOL: a report was not delivered: its job failed, or waits longer than spool.alert_minutes
// (once per job).
inline constexpr uint32_t kUndeliveredCode = 0x80007540;
// SPOOL: a file rendered for a delivery could not be written whole; the text names errno, and
// the job is tried again.
inline constexpr uint32_t kDeliveryFileCode = 0x80007541;

struct ErrorCodeUse {
  uint32_t code;
  const char* source;
};
// The table: each code with the source its entries carry.
inline constexpr ErrorCodeUse kHostErrorCodes[] = {
    {kLibraryFaultCode, kScreenSource},     {kMenuFaultCode, kMenuBarSource},
    {kHelpFaultCode, kHelpSource},          {kViewerFaultCode, kViewerSource},
    {kUnknownProgramCode, kStationSource},  {kShellFaultCode, kStationSource},
    {kFailedSignonCode, kSignonSource},     {kRefusedMessageCode, kHl7Source},
    {kNotedValueCode, kHl7Source},          {kUndeliveredCode, kSpoolSource},
    {kDeliveryFileCode, kSpoolSource},
};

constexpr bool error_codes_differ() {
  constexpr size_t n = sizeof kHostErrorCodes / sizeof kHostErrorCodes[0];
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (kHostErrorCodes[i].code == kHostErrorCodes[j].code) return false;
    }
  }
  return true;
}
static_assert(error_codes_differ(), "two kinds of error-log entry share a code");

}  // namespace zelko::core
