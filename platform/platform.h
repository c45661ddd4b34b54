// Every host operation the module calls, in one include.
#pragma once

#include "platform/catalogue.h"
#include "platform/dates.h"
#include "platform/doctors.h"
#include "platform/help.h"
#include "platform/host_context.h"
#include "platform/host_core.h"
#include "platform/info_store.h"
#include "platform/keys.h"
#include "platform/lab_records.h"
#include "platform/menu_shell.h"
#include "platform/menubar.h"
#include "platform/record_manager.h"
#include "platform/screen.h"
#include "platform/sites.h"
#include "platform/spooler.h"
#include "platform/status_line.h"
