// Every kind of entry the host writes to the error log (host/, tools/, app/): its code and its
// source, in one table, so that no two kinds share a code. The module's codes are in
// module/form/error_report.h; tests/unit/core/error_codes_test.cpp checks that no code stands on
// both sides, nor in any other file of the tree. A new kind takes the next code free on both
// sides and a row here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace zelko::core {

struct ErrorKind {
  uint32_t code;
  const char* source;  // as the log shows it
};

// A screen library file or a form definition is damaged (host/screen).
inline constexpr ErrorKind kLibraryFault{0x80007532, "SCREEN"};
// A menu bar file is damaged (host/screen).
inline constexpr ErrorKind kMenuFault{0x80007533, "MENUBAR"};
// A help file is damaged (host/programs/help_file.cpp).
inline constexpr ErrorKind kHelpFault{0x80007534, "HELP"};
// The viewer could not show a report; the text says which file and why.
inline constexpr ErrorKind kViewerFault{0x80007536, "TEXTDISP"};
// The file list named a program this station does not have.
inline constexpr ErrorKind kUnknownProgram{0x80007537, "STATION"};
// The DOS shell could not be started; the text says which and why.
inline constexpr ErrorKind kShellFault{0x8000753A, "STATION"};
// A sign-on failed (host/services/signon_guard.h), with the name and where it was tried.
inline constexpr ErrorKind kFailedSignon{0x8000753B, "SIGNON"};
// A message of a results feed was refused and kept for review (tools/hl7).
inline constexpr ErrorKind kRefusedMessage{0x8000753C, "HL7"};
// A value of a results feed was kept otherwise than it was sent (tools/hl7).
inline constexpr ErrorKind kNotedValue{0x8000753D, "HL7"};
// A report was not delivered: its job failed, or waits longer than spool.alert_minutes (told
// once per job).
inline constexpr ErrorKind kUndelivered{0x80007540, "SPOOL"};
// A file rendered for a delivery could not be written whole; the text names errno, and the job
// is tried again.
inline constexpr ErrorKind kDeliveryFile{0x80007541, "SPOOL"};

inline constexpr ErrorKind kHostErrorKinds[] = {
    kLibraryFault, kMenuFault,      kHelpFault,  kViewerFault, kUnknownProgram, kShellFault,
    kFailedSignon, kRefusedMessage, kNotedValue, kUndelivered, kDeliveryFile,
};

constexpr bool error_codes_differ() {
  for (size_t i = 0; i < std::size(kHostErrorKinds); ++i) {
    for (size_t j = i + 1; j < std::size(kHostErrorKinds); ++j) {
      if (kHostErrorKinds[i].code == kHostErrorKinds[j].code) return false;
    }
  }
  return true;
}
static_assert(error_codes_differ(), "two kinds of error-log entry share a code");

}  // namespace zelko::core
