// What the tests of several programs on one database server share: feeds that can be told apart,
// the `zelko` program's options, and a printer that keeps what it prints.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "host/core/settings.h"
#include "host/services/sites.h"
#include "platform/sites.h"
#include "tests/integration/hl7/lab_view.h"
#include "tests/support/program_run.h"
#include "tests/support/test_installation.h"

namespace zelko::hl7_testing {

// Glucose results, one a patient; the patients, lab numbers and control ids are the tag and a
// number.
inline std::string tagged_feed(int messages, const std::string& tag) {
  std::string text;
  for (int i = 1; i <= messages; ++i) {
    const std::string n = tag + std::to_string(i);
    text += oru_message(n, "20240301120000",
                        {"PID|1||MRN" + n + "^^^HOSP^MR||Doe" + n + "^Ann||19700101|F",
                         "OBR|1||L" + n + "|GLU|||20240301080000",
                         "OBX|1|NM|GLU^Glucose||9.8|mmol/L|3.9-6.1|H|||F"});
  }
  return text;
}

// In UTC, and only on the installation named by --install.
inline testing::ProgramOptions zelko_options(const std::string& input = "") {
  testing::ProgramOptions options;
  options.input = input;
  options.env["TZ"] = "UTC0";
  options.unset_env.push_back("ZELKO_INSTALL");
  return options;
}

// The print command copies each file it is given into the folder "printed" beside the
// installation, which it returns; with the printer site "Lab Printer" when asked.
inline std::filesystem::path copying_printer(testing::TestInstallation& lab, bool add_site) {
  namespace fs = std::filesystem;
  const fs::path printed = lab.root().parent_path() / "printed";
  fs::create_directories(printed);
  const fs::path lp = lab.root().parent_path() / "lp";
  std::ofstream(lp) << "#!/bin/sh\nfor a; do last=$a; done\ncp \"$last\" '" << printed.string()
                    << "/'\n";
  fs::permissions(lp, fs::perms::owner_all);
  lab.edit_settings([&](core::Settings& s) { s.spool.print_command = {lp.string(), "{file}"}; });
  if (add_site) {
    services::SiteFields printer;
    printer.name = "Lab Printer";
    printer.type = SITE_TYPE_PRINTER;
    printer.print_queue = "lab-laser";
    EXPECT_TRUE(services::add_site(printer));
  }
  return printed;
}

}  // namespace zelko::hl7_testing
