// The whole report run started by the form's run command.
#pragma once

void RunReport();
