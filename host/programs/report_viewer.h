// The report viewer ("USER", "GENUSER", "TEXTDISP"): shows a report file, named by a display
// entry's argument text, on the whole screen as a pager does. The title on top; below it the
// pages with a rule line where each page after the first begins; at the foot the page and line
// of the top line and the keys. A report whose run stopped before its end says so on the top
// line too. Up, Down, PgUp, PgDn (and Space), Home, End, Left and Right move; G goes to a page;
// / or F finds a text (without regard to case), n or F3 finds it again, N or Shift-F3
// backwards, and the match is highlighted; ESC or Q goes back. The file is read as every report
// is (spool::load_report_file: in TEMP, no link); one that is missing or damaged is named on the
// screen with what is wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/status.h"
#include "host/programs/program_registry.h"

namespace zelko::programs {

// Runs the viewer until ESC, Q or the end of input.
ProgramEnd run_report_viewer(std::string_view arguments);

}  // namespace zelko::programs
