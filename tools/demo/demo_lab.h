// The demo lab: a small, realistic laboratory in a new installation, so that both reports have
// something to show. Used by `zelko init --demo` and by tests that want a whole lab.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/status.h"
#include "tools/install/installation_builder.h"

namespace zelko::demo {

struct DemoOptions {
  std::string password;  // of every demo technologist: 1 to 8 characters
};

struct DemoTechnologist {
  std::string code, signon_name, full_name;
  uint32_t rights = 0;
};

struct DemoLab {
  std::vector<DemoTechnologist> technologists;
  size_t patients = 0;
  size_t requests = 0;
};

// Fills the current installation, which must be new (as create_installation leaves it while it
// populates), with the demo lab. Results are dated from the current clock's day backwards.
Result<DemoLab> fill_demo_lab(const DemoOptions& options);

// Readies the options of a new installation for the demo lab: its name, its report heading
// lines and the step that fills it. What the step made is written to *made.
void prepare_demo_installation(install::InitOptions& options, const DemoOptions& demo,
                               DemoLab* made);

// A password for the demo technologists: 8 letters and digits, none that can be mistaken for
// another, from the system's random source.
Result<std::string> make_demo_password();

// The rights bits as words: "confidential results, DOS shell".
std::string rights_text(uint32_t rights);

}  // namespace zelko::demo
