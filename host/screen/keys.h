// Key codes on the host side: the PC scan code of each character, key names for the menu bar
// file and for displays, and the decoder that turns terminal input bytes into 16-bit key codes
// and clicks. Everything above the terminal backend sees only the key codes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/screen/backend.h"
#include "platform/keys.h"

namespace zelko::screen {

// Extended keys that platform/keys.h does not name.
inline constexpr int kKeyCtrlLeft = 0x7300;
inline constexpr int kKeyCtrlRight = 0x7400;
inline constexpr int kKeyCtrlEnd = 0x7500;
inline constexpr int kKeyCtrlPgDn = 0x7600;
inline constexpr int kKeyCtrlHome = 0x7700;
inline constexpr int kKeyCtrlPgUp = 0x8400;
inline constexpr int kKeyCtrlUp = 0x8D00;
inline constexpr int kKeyCtrlDown = 0x9100;
inline constexpr int kKeyCtrlIns = 0x9200;
inline constexpr int kKeyCtrlDel = 0x9300;
inline constexpr int kKeyAltHome = 0x9700;
inline constexpr int kKeyAltUp = 0x9800;
inline constexpr int kKeyAltPgUp = 0x9900;
inline constexpr int kKeyAltLeft = 0x9B00;
inline constexpr int kKeyAltRight = 0x9D00;
inline constexpr int kKeyAltEnd = 0x9F00;
inline constexpr int kKeyAltDown = 0xA000;
inline constexpr int kKeyAltPgDn = 0xA100;
inline constexpr int kKeyAltIns = 0xA200;
inline constexpr int kKeyAltDel = 0xA300;
inline constexpr int kKeyShiftF11 = 0x8700;
inline constexpr int kKeyShiftF12 = 0x8800;
inline constexpr int kKeyCtrlF11 = 0x8900;
inline constexpr int kKeyCtrlF12 = 0x8A00;
inline constexpr int kKeyAltF11 = 0x8B00;
inline constexpr int kKeyAltF12 = 0x8C00;

// Mouse buttons of a click.
inline constexpr int kButtonLeft = 1;
inline constexpr int kButtonRight = 2;
inline constexpr int kButtonMiddle = 4;

// The key that types a code page 437 character: the PC scan code of a US keyboard in the high
// byte (0 for characters without a key of their own) and the character in the low byte.
int key_for_char(unsigned char ch);
// Alt with a letter or digit (Alt-A 0x1E00, Alt-1 0x7800); 0 for other characters.
int alt_key_for_char(char ch);
// The capital letter or digit of an Alt key, 0 when the key is none.
char char_of_alt_key(int key);

// Key names as the menu bar file and displays write them: "F2", "Shift-F8", "Ctrl-F1",
// "Alt-F4", "Alt-X", "Alt-1", "Ins", "Del", "Home", "End", "PgUp", "PgDn", "Up", "Down",
// "Left", "Right", "Enter", "Esc", "Tab", "Shift-Tab", "Backspace", "Space". Case does not matter.
std::optional<int> key_from_name(std::string_view name);
// The name of a key; empty when it has none.
std::string key_name(int key);

// Terminal input. The decoder looks at the start of the bytes received so far.
struct DecodeResult {
  enum class Status {
    kEvent,     // event holds a key or a click; length bytes were used
    kNeedMore,  // the bytes may begin a longer sequence: wait for more (or the wait to end)
    kSkip,      // length bytes form nothing the toolkit uses (a release, an unknown sequence)
  };
  Status status = Status::kNeedMore;
  InputEvent event;
  size_t length = 0;
};
// final: no more bytes came within the wait, so a lone ESC is the ESC key and an ESC followed by
// a character is Alt with that character.
DecodeResult decode_input(std::string_view bytes, bool final);

}  // namespace zelko::screen
