// The station's status line: the signed-on technologist's code at the right end of the menu bar
// ("Tech: SUPV"), kept until it is changed, and left of it the number of reports the spool has
// not delivered (spool_alerts.h). statline_show (platform/status_line.h) is the module's door to
// it; the host's own sign-on and sign-off use the functions below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelko::services {

// Requests statline_show takes: the item, then the action.
inline constexpr uint32_t kStatusItemTechnologist = 2;
inline constexpr uint32_t kStatusClear = 0;
inline constexpr uint32_t kStatusShow = 1;

// The longest technologist code the line shows.
inline constexpr size_t kStatusCodeMax = 8;

// Shows the technologist's code (code page 437, trailing blanks dropped); a blank code clears
// the line, since nobody is signed on.
void show_technologist_status(std::string_view code);
// Clears the technologist's code.
void clear_status_line();
// The undelivered reports' item ("2 reports not delivered", code page 437); empty removes it.
void show_undelivered_status(std::string_view text);
// The line's text as shown, code page 437; empty when there is none.
std::string status_line_text();

}  // namespace zelko::services
