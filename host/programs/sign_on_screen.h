// The station's sign-on program ("USER", "SIGNON", "SIGNON"). Whoever was signed on is signed
// off first; the screen then asks for a sign-on name and a password (never shown), checks them
// through the passwords file's key 0 against the stored hash, and signs the technologist on in
// the host session, telling the menu shell and the host of the new screen library. The name is
// typed in any case. A wrong name or password says so and lets the user try again, after a
// wait once it has failed three times in a row (signon_guard.h); ESC (or the end of input)
// leaves the station. The name of the last technologist who signed on is offered.
#pragma once

#include <string_view>

#include "host/core/status.h"
#include "host/programs/program_registry.h"
#include "platform/lab_records.h"

namespace zelko::programs {

ProgramEnd run_sign_on(std::string_view arguments);

}  // namespace zelko::programs
