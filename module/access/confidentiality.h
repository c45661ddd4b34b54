// Whether the report may show confidential procedures, decided once per run for the
// destination and the signed-on technologist.
#pragma once

#include <cstdint>

#include "platform/catalogue.h"
#include "platform/sites.h"

enum : uint32_t {
  CON_INIT = 0x1,
  CON_USERDISP = 0x2,
  CON_DEST_OK = 0x10,
  CON_TECH_OK = 0x20,
  CON_TRACE = 0x100,
};

extern uint32_t conCheckFlags;
extern char conCheckMsg[100];
// Sets the message GetConCheckMsg gives, cut to fit.
void SetConCheckMsg(const char* text);

// 0 failure, 1 confidential results may be shown, 2 they must be removed.
int SetConCheckInfo(uint32_t site_unique, const char* tech_code, SiteHandle* sites,
                    bool passwds_open, bool trace);
const char* GetConCheckMsg();
// 0 failure, 1 withhold the procedure, 2 it may be shown.
int CheckConProc(uint16_t proc_number, ProcHandle* catalogue);
// Whether the current state lets confidential results through.
bool ConfidentialAllowed();
