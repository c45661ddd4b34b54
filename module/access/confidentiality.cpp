/*
 * Works out whether confidential results may go to the chosen destination, then answers for single
 * procedures. SetConCheckInfo must come first: it rebuilds conCheckFlags from the site and, for a
 * user display, from the technologist's rights, and sets CON_INIT only when it succeeds.
 * CheckConProc refuses to answer without that bit, lets a nonzero procedure through when
 * ConfidentialAllowed holds, and otherwise looks in the catalogue. Flags and message are globals
 * shared with result_filter.cpp, so a new SetConCheckInfo call changes the answer there too.
 */
#include "module/access/confidentiality.h"

#include <cstdio>
#include <cstring>

#include "module/common/fixed_text.h"
#include "platform/host_core.h"
#include "platform/lab_records.h"
#include "platform/record_manager.h"

uint32_t conCheckFlags = 0;
char conCheckMsg[100] = "";

void SetConCheckMsg(const char* text) {
  std::snprintf(conCheckMsg, sizeof conCheckMsg, "%s", text);
}

namespace {

enum { MEMBER_CAPACITY = 1000 };

// Looks the technologist up in the passwords file and sets CON_TECH_OK. False, with the
// message set, when the file cannot be opened or the code is unknown.
bool LookUpTechnologist(const char* tech_code, bool passwds_open) {
  void* host_buffer = nullptr;
  if (!passwds_open) {
    char path[260] = {};
    const char* data = host_data_path();
    std::snprintf(path, sizeof path, "%s", data != nullptr ? data : "");
    if (passwds_call(RM_OPEN, path, 0) != 0) {
      SetConCheckMsg("SetConCheckInfo(): Failed to open passwds");
      return false;
    }
  } else {
    // The file is already in use, so its present record buffer is noted here and bound again after
    // the search; otherwise later reads would land in a local that is gone.
    passwds_bound(&host_buffer);
  }
  TechPasswordRecord record;
  std::memset(&record, 0, sizeof record);
  passwds_bind(&record);
  // The call writes the found key back: it gets a copy, never the caller's code.
  char key[sizeof record.tech_code];
  std::memcpy(key, tech_code, sizeof key);
  const bool found = passwds_call(RM_GET_EQUAL, key, 1) == 0;
  if (!passwds_open) {
    char unused[sizeof key] = {};
    passwds_call(RM_CLOSE, unused, 0);
  } else {
    passwds_bind(host_buffer);
  }
  if (!found) {
    SetConCheckMsg("SetConCheckInfo(): Invalid tech code");
    return false;
  }
  // A known technologist without the right still counts as success; only the flag stays clear, and
  // SetConCheckInfo then returns 2.
  if (record.rights & RIGHT_CONFIDENTIAL) conCheckFlags |= CON_TECH_OK;
  return true;
}

}  // namespace

// A destination cleared for confidential results is enough by itself; a user display also needs a
// technologist holding the right. Flags 0x22 pass, 0x02 alone does not.
bool ConfidentialAllowed() {
  if (conCheckFlags & CON_DEST_OK) return true;
  return (conCheckFlags & CON_USERDISP) && (conCheckFlags & CON_TECH_OK);
}

int SetConCheckInfo(uint32_t site_unique, const char* tech_code, SiteHandle* sites,
                    bool passwds_open, bool trace) {
  conCheckMsg[0] = '\0';
  // Starts from nothing but the trace bit, so a failure on the way leaves CON_INIT clear and later
  // checks refuse to run.
  conCheckFlags = trace ? uint32_t{CON_TRACE} : 0u;
  static const char no_technologist[4] = {' ', ' ', ' ', ' '};
  if (tech_code == nullptr) tech_code = no_technologist;
  const bool tech_blank = trimmed_length(tech_code, 4) == 0;

  if (site_unique == 0) {
    // No destination is treated as the user's own display, so confidential results need a
    // technologist who may see them; nobody signed on means they are removed.
    conCheckFlags |= CON_USERDISP;
  } else {
    SiteHandle own = 0;
    const bool opened = sites == nullptr;
    if (opened) {
      if (site_open(&own) != 0) {
        SetConCheckMsg("SetConCheckInfo(): Sites handle could not be created");
        return 0;
      }
    }
    const SiteHandle handle = opened ? own : *sites;
    const bool selected = site_select(handle, site_unique) == 0;
    if (!selected) {
      std::snprintf(conCheckMsg, sizeof conCheckMsg,
                    "SetConCheckInfo(): Invalid sites_unique [%8lX]",
                    static_cast<unsigned long>(site_unique));
    } else {
      unsigned char type = 0;
      unsigned char details[232];
      site_get_info(handle, &type, details);
      if (type == SITE_TYPE_DISPLAY) {
        conCheckFlags |= CON_USERDISP;
      } else {
        uint32_t attributes = 0;
        site_get_flags(handle, &attributes);
        if (attributes & SITE_CONFIDENTIAL_OK) conCheckFlags |= CON_DEST_OK;
      }
    }
    if (opened) site_close(own);
    if (!selected) return 0;
    // Off the user's display the technologist plays no part and is not looked up: flags 0x11 give
    // 1 and 0x01 gives 2, leaving the trace bit aside.
    if (!(conCheckFlags & CON_USERDISP)) {
      conCheckFlags |= CON_INIT;
      return (conCheckFlags & CON_DEST_OK) ? 1 : 2;
    }
  }

  // A blank code skips the search and is no error: the flags end as 0x03 and the answer is 2. A
  // code that is given but unknown fails with 0.
  if (!tech_blank && !LookUpTechnologist(tech_code, passwds_open)) return 0;
  conCheckFlags |= CON_INIT;
  return ConfidentialAllowed() ? 1 : 2;
}

const char* GetConCheckMsg() { return conCheckMsg; }

int CheckConProc(uint16_t proc_number, ProcHandle* catalogue) {
  if (proc_number == 0) {
    std::snprintf(conCheckMsg, sizeof conCheckMsg, "CheckConProc(): Invalid Procno [%hX]",
                  proc_number);
    return 0;
  }
  if (!(conCheckFlags & CON_INIT)) {
    SetConCheckMsg("CheckConProc(): SetConCheckInfo not initialized");
    return 0;
  }
  // Nothing has to be withheld, so the catalogue is not opened and the number is not checked
  // against it.
  if (ConfidentialAllowed()) return 2;

  ProcHandle own = 0;
  const bool opened = catalogue == nullptr;
  if (opened && proc_open(&own) != 0) {
    SetConCheckMsg("CheckConProc(): Could not get procs handle");
    return 0;
  }
  const ProcHandle handle = opened ? own : *catalogue;
  int result = 0;
  if (proc_select(handle, proc_number) != 0) {
    std::snprintf(conCheckMsg, sizeof conCheckMsg, "CheckConProc(): Invalid Procno [%hX]",
                  proc_number);
  } else {
    int type = 0;
    proc_get_type(handle, &type);
    if (type == PROC_TYPE_PANEL) {
      static uint16_t members[MEMBER_CAPACITY];
      std::memset(members, 0, sizeof members);
      if (proc_get_members(handle, members, MEMBER_CAPACITY, 1) != 0) {
        SetConCheckMsg("CheckConProc(): Could not get proclist");
      } else {
        // A panel is judged by its members alone: the first confidential one gives 1, and an empty
        // list leaves 2.
        result = 2;
        for (int m = 0; m < MEMBER_CAPACITY && members[m] != 0; ++m) {
          uint32_t attributes = 0;
          // Selecting a member moves the handle off the panel, which is why the whole list is
          // fetched beforehand.
          if (proc_select(handle, members[m]) != 0 || proc_get_flags(handle, &attributes) != 0) {
            std::snprintf(conCheckMsg, sizeof conCheckMsg,
                          "CheckConProc(): proclist contains invalid procno [%hX]", members[m]);
            result = 0;
            break;
          }
          if (attributes & PROC_CONFIDENTIAL) {
            result = 1;
            break;
          }
        }
      }
    } else {
      uint32_t attributes = 0;
      proc_get_flags(handle, &attributes);
      result = (attributes & PROC_CONFIDENTIAL) ? 1 : 2;
    }
  }
  if (opened) proc_close(own);
  return result;
}
