// The station's status line: the signed-on technologist's code at the right end of the menu bar
// ("Tech: SUPV"), kept until it is changed, and left of it the number of reports the spool has
// not delivered (spool_alerts.h). statline_show (platform/status_line.h) is the module's door to
// it; the host's own sign-on and sign-off use the functions below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status_line.h"

namespace zelko::services {

// Requests statline_show takes: the item, then the action.
inline constexpr uint32_t kStatusItemTechnologist = 2;
inline constexpr uint32_t kStatusItemEntry = STATUS_ITEM_ENTRY;
inline constexpr uint32_t kStatusClear = 0;
inline constexpr uint32_t kStatusShow = 1;

// The longest technologist code the line shows.
inline constexpr size_t kStatusCodeMax = 8;
// The longest entry reason: the last row less a blank on each side.
inline constexpr size_t kStatusEntryMax = STATUS_ENTRY_MAX;

// Shows the technologist's code (code page 437, trailing blanks dropped); a blank code clears
// the line, since nobody is signed on.
void show_technologist_status(std::string_view code);
// Clears the technologist's code.
void clear_status_line();
// The undelivered reports' item ("2 reports not delivered", code page 437); empty removes it.
void show_undelivered_status(std::string_view text);
// The line's text as shown, code page 437; empty when there is none.
std::string status_line_text();

// The entry item, on the screen's last row: why the entries of a form were refused ("To date
// 02/30/26 is not a date"), kept until the form takes it away or the station takes it away
// when the module has ended. Code page 437, trailing blanks dropped; a blank text clears it.
void show_entry_status(std::string_view reason);
void clear_entry_status();
// The reason as shown, code page 437; empty when there is none.
std::string entry_status_text();

}  // namespace zelko::services
