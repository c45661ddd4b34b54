// The screen toolkit as the host's own code and the tests see it: reset between uses, the
// faults of the last library, menu or form definition that failed, the clock of the output
// throttle, and where the toolkit writes its error-log entries (host/core/error_codes.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelko::screen {

// Where the toolkit writes its own entries. The toolkit stands below the installation's error
// log (host/services), which sets this when the host library is loaded; reset() keeps it. With
// none, an entry is only kept as the last fault below.
using FaultLog = bool (*)(std::string_view source, uint32_t code, std::string_view text);
void set_fault_log(FaultLog log);

// Closes every form, form definition and library, removes the menu bar, empties the key queue,
// clears the host canvas and puts insert mode back on. The backend stays.
void reset();

// "FILE:LINE: what is wrong" of the last screen_lib_open, screen_load, menubar_open or form
// definition that failed; empty when the last one succeeded.
const std::string& last_library_error();
const std::string& last_menubar_error();
const std::string& last_form_def_error();

// The output throttle shows the screen at most once per kPresentIntervalMs during long loops.
// Tests fix its clock (milliseconds); nullopt goes back to the steady clock.
inline constexpr uint64_t kPresentIntervalMs = 33;
void set_fake_milliseconds(std::optional<uint64_t> now);

// A field sounds this tone for a character it cannot take (the field is full); nullopt keeps
// the fields silent. The station takes it from its tone settings; reset() puts the default back.
inline constexpr int kDefaultRefusalPitch = 440;
void set_refusal_tone(std::optional<int> pitch);

// The status line: a short text at the right end of the menu bar, drawn while a bar is open and
// kept from one bar to the next; the bar's hint then stays left of it, or is left out when the
// titles leave no room. Empty removes it, and so does reset().
void set_status_text(std::string_view cp437);
const std::string& status_text();

// What the station's hot key n runs, for the menu items that stand for a hot key ("Error
// log", UTF-8); empty for a key without a program, which the item shows as "no program on this
// key". Without it (the default, and after reset()) those items show their labels alone.
using HotKeyTitles = std::function<std::string(int number)>;
void set_hot_key_titles(HotKeyTitles titles);

// The status line's message: a text on the screen's last row (row 24), over whatever lies
// there, in the menu bar's colours; cut to the row's width. Empty removes it, and so does
// reset().
void set_status_message(std::string_view cp437);
const std::string& status_message();

}  // namespace zelko::screen
