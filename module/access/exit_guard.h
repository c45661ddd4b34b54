// The confirmation popups that guard leaving and the DOS shell.
#pragma once

#include "platform/screen.h"

bool ConfirmExit();
bool ConfirmDos();
int RunConfirmPopup(const char* base, int first_field);
int popup_special(FormHandle popup, int key);
