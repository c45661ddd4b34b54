// The menu shell's main menu and hot keys, and what it notes of the technologist. The module's
// doors are mainmenu_doit, dohotkey and mainmenu_set_tech (platform/menu_shell.h):
//  - mainmenu_doit shows the main menu as a popup over whatever runs: the installation's
//    programs and "Leave the station". A choice puts the program on the file list (leaving
//    empties it) and returns 1, so that the module ends its form and the station acts; ESC
//    returns 0.
//  - dohotkey(n) does the same for hot key n (0 to 19) as zelko.toml's [hotkeys] maps it; an
//    unmapped key returns 0. A mapping that names no program was refused when zelko.toml was
//    read.
//  - mainmenu_set_tech notes the signed-on technologist: the main menu's heading shows them and
//    the sign-on program offers their sign-on name next time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/programs/program_registry.h"

namespace zelko::programs {

inline constexpr int kHotKeyCount = 20;

// Code page 437; empty when nobody is signed on or nothing was noted.
struct MenuTechnologist {
  std::string code;
  std::string full_name;
  std::string last_signon_name;  // stays when the technologist signs off
};

const MenuTechnologist& menu_technologist();
// Reads the signed-on technologist of the current session (what mainmenu_set_tech does).
void note_technologist();
// Forgets everything noted; for a new station or test.
void reset_menu_technologist();

// Shows the main menu and returns the choice; nullopt for ESC or the end of input.
std::optional<ProgramChoice> run_main_menu();

// The choice hot key n stands for; nullopt when it is unmapped.
std::optional<ProgramChoice> hot_key_choice(int number);

// Acts on a choice: leaving empties the file list; a program is put on it.
void request_choice(const ProgramChoice& choice);

}  // namespace zelko::programs
