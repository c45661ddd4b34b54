// The report form's menu commands and the ways out of the module.
#pragma once

void MenuCommand(int command);
bool ExitAllowed();
void RequestSignOn();
void ClearFileList();
void RequestDosShell();
