// 16-bit key codes: scan code in the high byte, character in the low byte.
#pragma once

enum : int {
  KEY_ESC = 0x011B,
  KEY_ENTER = 0x1C0D,
  KEY_TAB = 0x0F09,
  KEY_SHIFT_TAB = 0x0F00,
  KEY_BACKSPACE = 0x0E08,
  KEY_SPACE = 0x3920,
  KEY_HOME = 0x4700,
  KEY_UP = 0x4800,
  KEY_PGUP = 0x4900,
  KEY_LEFT = 0x4B00,
  KEY_RIGHT = 0x4D00,
  KEY_END = 0x4F00,
  KEY_DOWN = 0x5000,
  KEY_PGDN = 0x5100,
  KEY_INS = 0x5200,
  KEY_DEL = 0x5300,
  KEY_F1 = 0x3B00,
  KEY_F2 = 0x3C00,
  KEY_F3 = 0x3D00,
  KEY_F4 = 0x3E00,
  KEY_F5 = 0x3F00,
  KEY_F6 = 0x4000,
  KEY_F7 = 0x4100,
  KEY_F8 = 0x4200,
  KEY_F9 = 0x4300,
  KEY_F10 = 0x4400,
  KEY_F11 = 0x8500,
  KEY_F12 = 0x8600,
  KEY_SHIFT_F1 = 0x5400,  // Shift-F1 .. Shift-F10: 0x5400 .. 0x5D00
  KEY_CTRL_F1 = 0x5E00,   // Ctrl-F1 .. Ctrl-F10: 0x5E00 .. 0x6700
  KEY_ALT_F1 = 0x6800,    // Alt-F1 .. Alt-F10: 0x6800 .. 0x7100
  KEY_CLEAR = 0x1615,     // Ctrl-U: empties the field being edited
  KEY_CLICK = 0x4606,     // a mouse click, delivered after the cursor moved to the clicked field
  KEY_NONE = 0,
};

// Alt with a letter: the letter's scan code with character 0 (Alt-A 0x1E00, Alt-X 0x2D00).
