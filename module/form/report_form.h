// The report form: its key handler, field entry and cursor helpers, and host messages.
#pragma once

#include "platform/screen.h"

int FormKeyHandler(FormHandle form, int key);
void FieldEntry(FormHandle form);
void GotoFirstEnterable(FormHandle form, int from);

// Shows host message number (0: empty) in the form's prompt line; tone 0, 1 or 2.
void ShowMessage(int number, FormHandle form, int tone);
void ShowPrompt(const char* text, FormHandle form, int tone);
