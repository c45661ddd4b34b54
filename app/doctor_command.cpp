// `zelko doctor add|list`: the directory of doctors and locations whose codes the report form
// takes.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/admin_text.h"
#include "app/commands.h"
#include "host/core/cp437.h"
#include "host/programs/doctor_picker.h"
#include "host/services/doctors.h"

namespace zelko::app {
namespace {

// Adds entries to the directory of doctors and locations, and prints it as a table. Add converts
// and checks its texts while the installation is still unopened, then opens it and hands over one
// finished entry. List opens it straight away and turns the stored texts back into UTF-8 for the
// table. Both take their arguments from one shared structure and return the exit status.
struct DoctorArguments {
  std::optional<std::string> install;
  std::string code;
  std::string family;
  std::optional<std::string> given, middle, suffix, prefix;
  bool location = false;
};

// Ends an add that was refused, at any step up to the write itself. List does not use it, as its
// closing words would make no sense for a command that only reads.
int fail(const std::string& command, const std::string& why) {
  std::cerr << "zelko doctor " << command << ": " << why << "; nothing was changed.\n";
  return kExitFailure;
}

int run_add(const DoctorArguments& args, const CLI::App& root) {
  services::DocLoc entry;
  entry.kind = args.location ? DOCLOC_LOCATION : DOCLOC_DOCTOR;
  struct Part {
    const char* option;
    const std::optional<std::string>* value;
    std::string* stored;
  };
  // Ties each optional name part to its option, its typed value and its place in the entry, so
  // that one loop can treat them alike. The pointers lead into args and entry, which both outlive
  // the table. A further part needs just one more row.
  const Part parts[] = {{"--given", &args.given, &entry.given},
                        {"--middle", &args.middle, &entry.middle},
                        {"--suffix", &args.suffix, &entry.suffix},
                        {"--prefix", &args.prefix, &entry.prefix}};
  // Texts are converted before the installation is opened, so a character that cannot be stored is
  // refused without touching it.
  auto code = stored_text("the code", args.code);
  if (!code) return fail("add", code.message());
  entry.code = *code;
  auto family = stored_text(args.location ? "the location's name" : "--family", args.family);
  if (!family) return fail("add", family.message());
  // No character other than a blank is found in an empty text or in one such as "   ", so both are
  // refused. The parser's required() only makes sure that the option is present.
  if (family->find_first_not_of(' ') == std::string::npos) {
    return fail("add", args.location ? "--family, the location's name, is empty"
                                     : "--family, the family name, is empty");
  }
  entry.family = *family;
  for (const Part& p : parts) {
    // An option that was not given leaves its field of the entry as it was constructed.
    if (!*p.value) continue;
    // A location refuses the first name part that was given, in the order of the table and not of
    // the command line: --location --suffix Jr --given Ann is refused over --given.
    if (args.location) {
      return fail("add", std::string(p.option) +
                             " is for doctors only: a location keeps its whole name in --family");
    }
    auto text = stored_text(p.option, **p.value);
    if (!text) return fail("add", text.message());
    *p.stored = *text;
  }
  if (auto failed = open_admin_installation(args.install, root, "doctor add")) return *failed;
  // The one write of the command. A refusal by the directory is reported like a fault in the
  // arguments.
  if (Status s = services::add_docloc(entry); !s) return fail("add", s.message());
  // args.code is still the UTF-8 that was typed, while the display name is built from the stored
  // texts and has to be converted back.
  std::cout << (args.location ? "Location " : "Doctor ") << args.code
            << " added: " << core::cp437_to_utf8(services::display_name(entry)) << ".\n";
  return kExitOk;
}

int run_list(const DoctorArguments& args, const CLI::App& root) {
  if (auto failed = open_admin_installation(args.install, root, "doctor list")) return *failed;
  auto all = services::list_doclocs();
  if (!all) {
    std::cerr << "zelko doctor list: " << all.message() << "\n";
    return kExitFailure;
  }
  // An empty directory is a success and gets a hint in place of a table with nothing but its
  // heading.
  if (all->empty()) {
    std::cout << "No doctors or locations; add one with zelko doctor add.\n";
    return kExitOk;
  }
  // table_text takes the first row as the heading, so it goes in before the entries.
  std::vector<std::vector<std::string>> rows = {{"Code", "Kind", "Name"}};
  for (const services::DocLoc& d : *all) {
    rows.push_back({core::cp437_to_utf8(d.code), d.kind == DOCLOC_LOCATION ? "location" : "doctor",
                    core::cp437_to_utf8(services::display_name(d))});
  }
  std::cout << table_text(rows);
  return kExitOk;
}

}  // namespace

// Both subcommands bind the same install field, which works because the parser accepts only one of
// them at a time. The returned callable shares ownership of args, since the parser fills it after
// this function has returned.
Subcommand add_doctor_command(CLI::App& app) {
  auto args = std::make_shared<DoctorArguments>();
  CLI::App* doctor = app.add_subcommand("doctor", "The directory of doctors and locations");
  doctor->require_subcommand(1);

  CLI::App* add = doctor->add_subcommand("add", "Add a doctor, or with --location a location");
  add_install_option(add, args->install);
  add->add_option("CODE", args->code, "The code typed on the report form, 1 to 8 characters")
      ->required();
  add->add_option("--family", args->family,
                  "The family name (up to 30 characters), or a location's whole name")
      ->required();
  add->add_option("--given", args->given, "The given name, up to 10 characters");
  add->add_option("--middle", args->middle, "The middle name, up to 30 characters");
  add->add_option("--suffix", args->suffix, "A suffix such as Jr, up to 30 characters");
  add->add_option("--prefix", args->prefix, "A title or degree such as MD, up to 20 characters");
  add->add_flag("--location", args->location, "A location (a ward, a clinic), not a doctor");

  CLI::App* list = doctor->add_subcommand("list", "Show the doctors and locations in code order");
  add_install_option(list, args->install);

  const CLI::App* root = &app;
  // The last return is not reached after a successful parse, because the parser insists on one of
  // the two subcommands.
  return {doctor, [args, add, list, root]() -> int {
            if (add->parsed()) return run_add(*args, *root);
            if (list->parsed()) return run_list(*args, *root);
            return kExitFailure;
          }};
}

}  // namespace zelko::app
