// `zelko site add|list`: the output sites reports go to: printers, FAX destinations and
// display sites.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/admin_text.h"
#include "app/commands.h"
#include "host/core/cp437.h"
#include "host/db/installation.h"
#include "host/services/sites.h"
#include "host/services/sites_store.h"
#include "platform/sites.h"

namespace zelko::app {
namespace {

// The optional fields tell an option that was not given from one given empty: run_add refuses
// --queue on a FAX site even when its value is an empty string.
struct SiteArguments {
  std::optional<std::string> install;
  std::string name;
  std::string type;
  std::optional<std::string> queue;
  std::optional<std::string> fax_number;
  bool confidential = false;
  bool hidden = false;
};

struct SiteType {
  const char* name;
  uint8_t type;
};
// Read in both directions: run_add looks up the type for a typed name, type_name the name for a
// stored type. A type that is not in this table cannot be added, and is listed by its number.
constexpr SiteType kTypes[] = {
    {"printer", SITE_TYPE_PRINTER}, {"fax", SITE_TYPE_FAX}, {"display", SITE_TYPE_DISPLAY}};

std::string type_name(uint8_t type) {
  for (const SiteType& t : kTypes) {
    if (t.type == type) return t.name;
  }
  return "type " + std::to_string(type);
}

// Joins the names of the set bits in a fixed order, so a hidden site that takes confidential
// results reads "confidential, hidden". When none of these bits is set the result is "-", which
// keeps the column in run_list filled.
std::string flags_text(uint32_t flags) {
  std::string text;
  auto add = [&text](const char* what) { text += (text.empty() ? "" : ", ") + std::string(what); };
  if (flags & SITE_CONFIDENTIAL_OK) add("confidential");
  if (flags & SITE_HIDDEN) add("hidden");
  if (flags & SITE_OUT_OF_SERVICE) add("out of service");
  return text.empty() ? "-" : text;
}

// Dialling characters only: no other character reaches the FAX gateway's command line.
bool dialling_characters(std::string_view number) {
  // An empty number passes, as there is no character to refuse; run_add turns blank numbers away
  // before it calls this.
  for (char c : number) {
    const bool ok =
        (c >= '0' && c <= '9') || std::string_view(" +-(),*#").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The message promises that nothing was changed, so call this only on paths where no site has been
// stored.
int fail(const std::string& command, const std::string& why) {
  std::cerr << "zelko site " << command << ": " << why << "; nothing was changed.\n";
  return kExitFailure;
}

// Checks the options before the installation is opened, so a mistake in them is reported without
// touching it. Storing the site is the last step that can fail; what follows only prints the
// confirmation.
int run_add(const SiteArguments& args, const CLI::App& root) {
  services::SiteFields fields;
  auto name = stored_text("the site name", args.name);
  if (!name) return fail("add", name.message());
  fields.name = *name;
  std::optional<uint8_t> type;
  // The match is exact, so "Printer" is refused like any unknown word: type then stays empty.
  for (const SiteType& t : kTypes) {
    if (args.type == t.name) type = t.type;
  }
  if (!type) {
    return fail("add", "--type " + args.type + " is not printer, fax or display");
  }
  fields.type = *type;
  if (fields.type == SITE_TYPE_PRINTER) {
    if (!args.queue || args.queue->empty()) {
      return fail("add", "a printer site needs --queue, the system print queue it prints on");
    }
    fields.print_queue = *args.queue;
  } else if (args.queue) {
    return fail("add", "--queue is for printer sites only");
  }
  if (fields.type == SITE_TYPE_FAX) {
    // Both an empty number and one of blanks alone end here; the character check below would let
    // them through.
    if (!args.fax_number || args.fax_number->find_first_not_of(' ') == std::string::npos) {
      return fail("add", "a FAX site needs --fax-number, the number its reports are faxed to");
    }
    if (!dialling_characters(*args.fax_number)) {
      return fail("add", "--fax-number \"" + *args.fax_number +
                             "\" may hold only dialling characters: digits, blanks and "
                             "+ - ( ) , * #");
    }
    // What the spool runner could not dial is refused now, not at the first delivery.
    if (Status s = services::check_fax_number(*args.fax_number); !s) {
      return fail("add", "--fax-number: " + s.message() + ", so no report could be faxed to it");
    }
    fields.phone = *args.fax_number;
  } else if (args.fax_number) {
    return fail("add", "--fax-number is for FAX sites only");
  }
  if (args.confidential) fields.flags |= SITE_CONFIDENTIAL_OK;
  if (args.hidden) fields.flags |= SITE_HIDDEN;
  // The optional is empty on success; otherwise it holds the exit code to return.
  if (auto failed = open_admin_installation(args.install, root, "site add")) return *failed;
  auto unique = services::add_site(fields);
  if (!unique) return fail("add", unique.message());
  // The name is printed as typed, not from fields.name: run_list converts stored names from CP437,
  // so the stored form could show wrong characters beyond ASCII on a UTF-8 terminal.
  std::cout << "Site " << *unique << " \"" << args.name << "\" added: " << type_name(fields.type);
  if (!fields.print_queue.empty()) std::cout << ", print queue " << fields.print_queue;
  if (!fields.phone.empty()) std::cout << ", FAX number " << fields.phone;
  if (fields.flags) std::cout << ", " << flags_text(fields.flags);
  std::cout << ".\n";
  return kExitOk;
}

int run_list(const SiteArguments& args, const CLI::App& root) {
  if (auto failed = open_admin_installation(args.install, root, "site list")) return *failed;
  auto sites = services::list_sites();
  if (!sites) {
    std::cerr << "zelko site list: " << sites.message() << "\n";
    return kExitFailure;
  }
  if (sites->empty()) {
    std::cout << "No sites; add one with zelko site add.\n";
    return kExitOk;
  }
  // The first row is the heading; the rows added below must keep its five columns in the same
  // order.
  std::vector<std::vector<std::string>> rows = {{"ID", "Name", "Type", "Flags", "Sends to"}};
  for (const services::SiteInfo& s : *sites) {
    std::string to;
    // A site of any other type matches none of these tests and keeps an empty last column, while
    // type_name shows its number.
    if (s.type == SITE_TYPE_PRINTER) to = "queue " + s.print_queue;
    if (s.type == SITE_TYPE_FAX) to = s.phone.empty() ? "(no number)" : s.phone;
    if (s.type == SITE_TYPE_DISPLAY) to = "the user's screen";
    rows.push_back({std::to_string(s.unique), core::cp437_to_utf8(s.name), type_name(s.type),
                    flags_text(s.flags), core::cp437_to_utf8(to)});
  }
  std::cout << table_text(rows);
  return kExitOk;
}

}  // namespace

// CLI11 holds references to the fields of args and fills them during parsing, after this function
// has returned. The callback's copy of the shared pointer keeps them alive, so it must be kept
// until parsing is done. The app owns the subcommands and must outlive the callback too.
Subcommand add_site_command(CLI::App& app) {
  auto args = std::make_shared<SiteArguments>();
  CLI::App* site = app.add_subcommand("site", "The sites reports go to");
  site->require_subcommand(1);

  CLI::App* add = site->add_subcommand("add", "Add a printer, FAX or display site");
  add_install_option(add, args->install);
  add->add_option("NAME", args->name, "The site's name, up to 30 characters, as users choose it")
      ->required();
  add->add_option("--type", args->type, "printer, fax or display")->required();
  add->add_option("--queue", args->queue, "Printers: the system print queue");
  add->add_option("--fax-number", args->fax_number,
                  "FAX sites: the number, in dialling characters (digits, blanks, + - ( ) , * #)");
  add->add_flag("--confidential", args->confidential, "The site may receive confidential results");
  add->add_flag("--hidden", args->hidden, "The site is never offered for choice");

  CLI::App* list = site->add_subcommand("list",
                                        "Show the sites: id, name, type, flags, where "
                                        "they send to");
  add_install_option(list, args->install);

  const CLI::App* root = &app;
  return {site, [args, add, list, root]() -> int {
            // The callback has to run after parsing, since parsed() is what tells which subcommand
            // was given.
            if (add->parsed()) return run_add(*args, *root);
            if (list->parsed()) return run_list(*args, *root);
            return kExitFailure;
          }};
}

}  // namespace zelko::app
