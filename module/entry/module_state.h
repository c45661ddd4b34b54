// Module-wide state made by each call of Appstart and used throughout the module.
#pragma once

#include "platform/platform.h"

extern HostContext* host_context;    // the host's record for this call
extern ProcHandle catalogue_handle;  // procedure catalogue
extern SiteHandle sites_handle;      // site directory
extern FormHandle report_form;       // the report form
extern bool form_dirty;              // set when the picker put a code into field 0

// Room for a path the module puts together.
enum { PATH_SIZE = 260 };
