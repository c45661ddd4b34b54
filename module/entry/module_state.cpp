/*
 * Defines the module's shared state, empty until Appstart fills it.
 */
#include "module/entry/module_state.h"

HostContext* host_context = nullptr;
ProcHandle catalogue_handle = 0;
SiteHandle sites_handle = 0;
FormHandle report_form = 0;
bool form_dirty = false;
