// `zelko catalogue import|export|list`: the procedure catalogue from a TOML or CSV file (all of
// it or nothing), written back to one, and shown as a table.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/out_file.h"
#include "host/core/cp437.h"
#include "host/db/installation.h"
#include "host/services/catalogue.h"
#include "tools/catalogue/catalogue_export.h"
#include "tools/catalogue/catalogue_file.h"
#include "tools/catalogue/catalogue_import.h"
#include "tools/catalogue/catalogue_listing.h"

namespace zelko::app {
namespace {

// Runs the three catalogue subcommands. The parser fills one set of arguments that they share, and
// the callable handed back at the end picks the run function by the subcommand that was parsed.
// Import reads its file before it opens the installation and writes; export and list both go
// through read_whole, which takes the catalogue into memory and lets the installation go before
// any of it is printed. Failures are told on standard error with a nonzero status, results on
// standard output.
struct CatalogueArguments {
  const CLI::App* root = nullptr;
  std::optional<std::string> install;
  std::string file;
  bool update = false;
  std::optional<std::string> out;
  std::vector<std::string> codes;
};

// Only 1 takes the singular: plural(1, "panel", "panels") gives "1 panel", and 0 gives "0 panels".
std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int run_import(const CatalogueArguments& args) {
  // The file is read and checked before the installation is touched.
  auto file = catalogue::read_catalogue_file(args.file);
  // A file that cannot be read or holds a fault ends the command here, with no installation
  // opened.
  if (!file) {
    std::cerr << "zelko catalogue import: " << file.message() << "\n";
    return kExitFailure;
  }
  // open_admin_installation has printed the reason already, so only its status is passed on.
  if (auto failed = open_admin_installation(args.install, *args.root, "catalogue import")) {
    return *failed;
  }
  auto summary = catalogue::import_catalogue(*file, {.update = args.update});
  // Let go before the outcome is looked at, so that the success path and the failure path both
  // leave no installation current.
  db::set_current_installation(nullptr);
  if (!summary) {
    std::cerr << "zelko catalogue import: " << summary.message() << "\nNothing was "
              << (args.update ? "added to or changed in" : "added to") << " the catalogue.\n";
    return kExitFailure;
  }
  std::cout << "Procedures added:      " << summary->procedures_added << " (with "
            << plural(summary->ranges_added, "reference range", "reference ranges") << ", "
            << plural(summary->panels_added, "panel", "panels") << ")\n";
  // The counts of changes are shown with --update alone, since without it the import is not asked
  // to change anything.
  if (args.update) std::cout << "Procedures changed:    " << summary->procedures_changed << "\n";
  std::cout << "Procedures unchanged:  " << summary->procedures_unchanged << "\n"
            << "Answers added:         " << summary->answers_added << "\n";
  if (args.update) std::cout << "Answers changed:       " << summary->answers_changed << "\n";
  std::cout << "Answers unchanged:     " << summary->answers_unchanged << "\n";
  for (const catalogue::ProcedureChange& change : summary->changes) {
    std::string what;
    // The separator goes before each item but the first: "name" and "units" become "name, units".
    for (const std::string& one : change.what) what += (what.empty() ? "" : ", ") + one;
    std::cout << "Changed " << core::cp437_to_utf8(change.code) << " (" << change.number
              << "): " << what << "\n";
  }
  return kExitOk;
}

// What export and list work from once the installation has been let go. Lookups return pointers
// into procedures, so the vector must not grow or move while those are in use.
struct WholeCatalogue {
  std::vector<services::ProcedureInfo> procedures;
  std::vector<services::AnswerDef> answers;
};

// Reads the installation's whole catalogue; on failure, prints why and gives the exit status.
std::optional<int> read_whole(const CatalogueArguments& args, const std::string& command,
                              WholeCatalogue& whole) {
  if (auto failed = open_admin_installation(args.install, *args.root, command)) return failed;
  auto procedures = services::list_procedures();
  auto answers = services::list_answers();
  // Both lists are fetched by now, and neither result has been tested yet, so one release here
  // serves success and failure alike.
  db::set_current_installation(nullptr);
  // One failed list is enough to give up, and whole is then left untouched. If both failed, the
  // message of the procedures is the one printed.
  if (!procedures || !answers) {
    std::cerr << "zelko " << command << ": the catalogue cannot be read: "
              << (procedures ? answers.message() : procedures.message()) << "\n";
    return kExitFailure;
  }
  whole = {std::move(*procedures), std::move(*answers)};
  return std::nullopt;
}

// Checks the name of the output file, reads the catalogue, and renders it as one text before
// anything is written. Without --out that text alone goes to standard output, with no closing
// message, so that it can be redirected into a file.
int run_export(const CatalogueArguments& args) {
  // Tested before the installation is opened. The comparison is exact, so "lab.TOML" is refused,
  // and so is a file named just ".toml", which has no extension.
  if (args.out && std::filesystem::path(*args.out).extension() != ".toml") {
    std::cerr << "zelko catalogue export: --out " << *args.out
              << ": the export is TOML; name the file .toml, so that the import reads it back\n";
    return kExitFailure;
  }
  WholeCatalogue whole;
  if (auto failed = read_whole(args, "catalogue export", whole)) return *failed;
  const std::string text = catalogue::catalogue_toml(whole.procedures, whole.answers);
  if (!args.out) {
    std::cout << text << std::flush;
    // The flush above pushes the text out, so a full disk or a similar write error shows in the
    // stream's state here and becomes the exit status.
    return std::cout ? kExitOk : kExitFailure;
  }
  if (Status s = write_out_file(*args.out, text); !s) {
    std::cerr << "zelko catalogue export: " << s.message() << "\n";
    return kExitFailure;
  }
  std::cout << "Wrote " << plural(whole.procedures.size(), "procedure", "procedures") << " and "
            << plural(whole.answers.size(), "answer", "answers") << " to " << *args.out << ".\n";
  return kExitOk;
}

// The procedure a code names: the code as given, else the one code that differs from it only
// in case.
const services::ProcedureInfo* find_code(const std::vector<services::ProcedureInfo>& all,
                                         const std::string& code) {
  // The result points into all, so it is good only as long as the caller keeps that vector
  // unchanged.
  const services::ProcedureInfo* folded = nullptr;
  int folded_count = 0;
  auto fold = [](std::string s) {
    // Folds the letters A to Z and leaves other bytes alone, so accented letters of code page 437
    // still have to match exactly.
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
  };
  for (const services::ProcedureInfo& p : all) {
    // An exact match wins at once, whatever was counted before it. With the codes "Na" and "NA" in
    // the catalogue, asking for "NA" finds that one, while "na" matches both by folding, the count
    // reaches 2, and none is returned.
    if (p.def.code == code) return &p;
    if (fold(p.def.code) == fold(code)) {
      folded = &p;
      ++folded_count;
    }
  }
  return folded_count == 1 ? folded : nullptr;
}

// Collects the procedures to show, in the order the codes were given or else in catalogue order,
// and has catalogue_listing turn them into lines. The full list goes along with the selection.
int run_list(const CatalogueArguments& args) {
  WholeCatalogue whole;
  if (auto failed = read_whole(args, "catalogue list", whole)) return *failed;
  const std::vector<services::ProcedureInfo>& procedures = whole.procedures;
  // Pointers into whole.procedures, which stays unchanged until the function returns.
  std::vector<const services::ProcedureInfo*> shown;
  for (const std::string& code : args.codes) {
    // The codes in the catalogue are in code page 437, so the typed UTF-8 is converted before it
    // is compared.
    const services::ProcedureInfo* p = find_code(procedures, core::utf8_to_cp437(code));
    if (!p) {
      std::cerr << "zelko catalogue list: no procedure has the code \"" << code
                << "\" (zelko catalogue list shows them all)\n";
      // One unknown code ends the command before any line of the listing is printed, even if the
      // other codes were found.
      return kExitFailure;
    }
    shown.push_back(p);
  }
  if (args.codes.empty()) {
    for (const services::ProcedureInfo& p : procedures) shown.push_back(&p);
  }
  // Reached with nothing to show only when no codes were given and the catalogue is empty; that is
  // not a failure.
  if (shown.empty()) {
    std::cout << "The catalogue has no procedures: zelko catalogue import FILE adds them.\n";
    return kExitOk;
  }
  for (const std::string& line : catalogue::catalogue_listing(shown, procedures, whole.answers)) {
    std::cout << line << "\n";
  }
  return kExitOk;
}

}  // namespace

// The parser writes into the fields of args when the command line is read, which is after this
// function has returned. The shared pointer held by the returned callable keeps them alive until
// then, and app has to outlive the callable because args->root points at it.
Subcommand add_catalogue_command(CLI::App& app) {
  CLI::App* catalogue = app.add_subcommand("catalogue", "The procedure catalogue");
  catalogue->require_subcommand(1);
  auto args = std::make_shared<CatalogueArguments>();
  args->root = &app;

  CLI::App* import = catalogue->add_subcommand(
      "import",
      "Add the procedures, ranges, panels and coded answers of a .toml or .csv file\n"
      "(tools/catalogue/README.md) to the catalogue: all of them or, on any fault, none.\n"
      "Items already in the catalogue exactly as described are left as they are.");
  // The three subcommands bind the same install field. They cannot clash, because just one of them
  // is accepted on a command line.
  add_install_option(import, args->install);
  import->add_flag("--update", args->update,
                   "Also change procedures and answers the catalogue has where the file differs:\n"
                   "names, units, decimals, flags, ranges, normal texts, members, answer texts.\n"
                   "A type or factor does not change while results of the procedure are stored.");
  import->add_option("FILE", args->file, "The catalogue file (.toml or .csv)")->required();

  CLI::App* export_command = catalogue->add_subcommand(
      "export",
      "Write the whole catalogue in the TOML form the import reads, to standard output or\n"
      "a file; `zelko catalogue import --update` of it changes nothing.");
  add_install_option(export_command, args->install);
  export_command->add_option("--out", args->out,
                             "The file to write (.toml), replaced whole once it is written");

  CLI::App* list = catalogue->add_subcommand(
      "list",
      "Show procedures with their type, units, decimals, factor, flags and reference ranges\n"
      "as the report prints them, panels with their members, and the coded answers.");
  add_install_option(list, args->install);
  list->add_option("CODE", args->codes, "Only these procedures (all when none is given)");

  // Exactly one subcommand is required, so when neither import nor export was parsed it was list.
  return {catalogue, [args, import, export_command] {
            if (import->parsed()) return run_import(*args);
            if (export_command->parsed()) return run_export(*args);
            return run_list(*args);
          }};
}

}  // namespace zelko::app
