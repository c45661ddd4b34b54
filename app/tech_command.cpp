// `zelko tech add|passwd|list`: the technologists who may sign on, their rights and screen
// library. Passwords are asked twice at the terminal with echo off; a script may give one on
// standard input with --password-stdin. No password is ever taken from the command line.
// Codes and sign-on names are not told apart by case; `tech passwd` asks the current password
// first, as a sign-on (counted, logged when wrong), unless --reset.
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/admin_text.h"
#include "app/commands.h"
#include "app/terminal_secret.h"
#include "host/core/cp437.h"
#include "host/db/installation.h"
#include "host/services/signon_guard.h"
#include "host/services/technologists.h"
#include "platform/lab_records.h"

namespace zelko::app {
namespace {

// Shared by the three subcommands: CLI11 writes the parsed options straight into these fields, so
// an option left out keeps the default shown here. With `rights` at "none", for example,
// parse_rights yields 0.
struct TechArguments {
  std::optional<std::string> install;
  std::string code;
  std::string signon_name;
  std::string rights = "none";
  int library = 1;
  std::string full_name;
  bool password_stdin = false;
  bool reset = false;  // tech passwd without the current password
};

// One row ties the word typed after --rights to its bit and to the wording shown in listings.
struct RightName {
  const char* name;
  uint32_t bit;
  const char* shown;
};
// Both parse_rights and rights_text walk this table, so a right added here is accepted and
// displayed alike. Names must be lower case, because the typed word is lowered before the
// comparison.
constexpr RightName kRights[] = {
    {"dos", RIGHT_DOS_SHELL, "DOS shell"},
    {"confidential", RIGHT_CONFIDENTIAL, "confidential results"},
};

// Turns a comma-separated list into a bit mask. "DOS, confidential" is cut into "DOS" and "
// confidential", trimmed and lowered, and gives both bits; "dos,dos" sets the same bit twice and
// is accepted. An unknown word refuses the whole list.
Result<uint32_t> parse_rights(const std::string& list) {
  uint32_t rights = 0;
  size_t start = 0;
  bool none = false;
  int named = 0;
  // The `<=` lets an empty last word through to be refused. For "dos," (size 4) the first pass
  // leaves start at 4, so a second pass sees "" and fails as no right; an empty list fails the
  // same way. After the last word start is size + 1, which ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string word = list.substr(start, end - start);
    while (!word.empty() && word.front() == ' ') word.erase(0, 1);
    while (!word.empty() && word.back() == ' ') word.pop_back();
    // Lowers ASCII letters only, independent of the locale.
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    start = end + 1;
    ++named;
    if (word == "none") {
      none = true;
      continue;
    }
    bool known = false;
    for (const RightName& r : kRights) {
      if (word == r.name) {
        rights |= r.bit;
        known = true;
      }
    }
    if (!known) {
      return Status::invalid("--rights: \"" + word +
                             "\" is no right; name them separated by commas: dos, confidential "
                             "(or none)");
    }
  }
  // Counts words rather than bits, so "none,dos" is refused and so is "none,none".
  if (none && named > 1) return Status::invalid("--rights: none stands alone");
  return rights;
}

// Joins the names in table order, whatever order they were typed in: both bits give "DOS shell,
// confidential results". A mask with no bit from the table reads "none".
std::string rights_text(uint32_t rights) {
  std::string text;
  for (const RightName& r : kRights) {
    if (rights & r.bit) text += (text.empty() ? "" : ", ") + std::string(r.shown);
  }
  return text.empty() ? "none" : text;
}

// Prompts go to standard error, so standard output carries only the command's result.
bool ask(const std::string& prompt, Secret* secret) {
  return ask_secret(STDIN_FILENO, STDERR_FILENO, prompt, secret);
}

// The new password, asked twice at the terminal or read once from standard input, and checked
// as the sign-on popup will type it. Nothing of it is kept once the caller is done.
Result<std::unique_ptr<Secret>> new_password(const TechArguments& args, const std::string& who) {
  // Secret can be neither copied nor moved, so it lives on the heap and the caller receives the
  // pointer. The password bytes are never duplicated on the way out, and they are wiped when the
  // pointer goes.
  auto first = std::make_unique<Secret>();
  const bool terminal = isatty(STDIN_FILENO) == 1;
  // This way asks once, with no repetition, even when standard input turns out to be a terminal.
  if (args.password_stdin) {
    // Typed at a terminal after all: it is not shown there.
    const bool got =
        terminal ? ask("Password for " + who + ": ", first.get()) : first->read_line(STDIN_FILENO);
    if (!got) return Status::invalid("--password-stdin: standard input gave no password");
  } else {
    // Without --password-stdin a pipe is refused rather than read, so a script cannot feed a
    // password by accident.
    if (!terminal) {
      return Status::invalid(
          "the password is asked at the terminal, and standard input is not one; a script may "
          "give it on standard input with --password-stdin");
    }
    if (!ask("New password for " + who + ": ", first.get())) {
      return Status::invalid("no password was typed");
    }
    Secret second;
    if (!ask("The same password again: ", &second)) return Status::invalid("no password was typed");
    // Two overlong lines that agree in the bytes kept compare equal here; the length check below
    // then refuses them.
    if (!first->equals(second)) return Status::invalid("the two passwords differ");
  }
  if (first->text().empty() && !first->too_long()) return Status::invalid("the password is empty");
  if (first->too_long()) {
    return Status::invalid("the password is longer than " +
                           std::to_string(services::kPasswordWidth) + " characters");
  }
  // Runs last, since the text of an overlong line is only its beginning and must not be judged as
  // if it were the password.
  if (Status s = services::check_password(first->text()); !s) return s;
  return first;
}

// The technologist's own fields, checked before a password is asked for; add_technologist checks
// them again as it stores them.
Status check_fields(const services::Technologist& t, const TechArguments& args) {
  // Holds references into `t` and `args`, which both outlive the loop. `text` is the form to be
  // stored and is the one checked; `typed` serves only to quote the user's own spelling in
  // messages.
  struct Key {
    const char* what;
    const std::string& text;
    const std::string& typed;
    size_t width;
  };
  for (const Key& k :
       {Key{"the technologist code", t.code, args.code, services::kTechCodeWidth},
        Key{"the sign-on name", t.signon_name, args.signon_name, services::kSignonNameWidth}}) {
    const std::string quoted = "\"" + k.typed + "\"";
    // True for an empty text as well as one of blanks only, which is what makes the front() call
    // below valid.
    if (k.text.find_first_not_of(' ') == std::string::npos) {
      return Status::invalid(std::string(k.what) + " is empty");
    }
    if (k.text.front() == ' ') {
      return Status::invalid(std::string(k.what) + " " + quoted + " must not start with a blank");
    }
    // Measures the bytes of the stored form, not of what was typed, as the two may differ in
    // length.
    if (k.text.size() > k.width) {
      return Status::invalid(std::string(k.what) + " " + quoted + " is longer than " +
                             std::to_string(k.width) + " characters");
    }
  }
  if (t.full_name.size() > services::kFullNameWidth) {
    return Status::invalid("--full-name is longer than " +
                           std::to_string(services::kFullNameWidth) + " characters");
  }
  if (t.library_number < 0 || t.library_number > 127) {
    return Status::invalid("--library " + std::to_string(t.library_number) +
                           " is not a screen library number from 0 to 127");
  }
  return Status::ok();
}

// Every message ends in "nothing was changed", so this belongs only on paths where no technologist
// was added or altered. run_list, which only reads, prints its own message instead.
int fail(const std::string& command, const std::string& why) {
  std::cerr << "zelko tech " << command << ": " << why << "; nothing was changed.\n";
  return kExitFailure;
}

// Checks run from cheap to costly: the arguments alone, then the installation, then whether code
// and name are free, and only then the password. A mistake in the arguments is thus reported
// before anyone has typed a password twice.
int run_add(const TechArguments& args, const CLI::App& root) {
  services::Technologist t;
  auto code = stored_text("the technologist code", args.code);
  if (!code) return fail("add", code.message());
  auto name = stored_text("the sign-on name", args.signon_name);
  if (!name) return fail("add", name.message());
  auto full = stored_text("--full-name", args.full_name);
  if (!full) return fail("add", full.message());
  auto rights = parse_rights(args.rights);
  if (!rights) return fail("add", rights.message());
  t.code = *code;
  t.signon_name = *name;
  t.full_name = *full;
  t.rights = *rights;
  t.library_number = args.library;
  if (Status s = check_fields(t, args); !s) return fail("add", s.message());
  // A value returned here is the exit status to end with. Without one, the installation is open
  // and current, which the db() call on the next line depends on.
  if (auto failed = open_admin_installation(args.install, root, "tech add")) return *failed;
  db::Database& db = db::current_installation()->db();
  // Everything but the password is checked before it is asked for.
  if (Status s = services::check_unused(db, t.code, t.signon_name); !s) {
    return fail("add", core::cp437_to_utf8(s.message()));
  }
  // The prompt uses the name as typed, while the record keeps the converted one.
  auto password = new_password(args, args.signon_name);
  if (!password) return fail("add", password.message());
  if (Status s = services::add_technologist(db, t, (*password)->text()); !s) {
    return fail("add", s.message());
  }
  std::cout << "Technologist " << args.code << " added: signs on as " << args.signon_name
            << ", rights " << rights_text(t.rights) << ", screen library " << t.library_number
            << ".\n";
  return kExitOk;
}

// The current password, typed as a sign-on: a wrong one is counted and logged, and once it has
// failed three times in a row the next try waits.
Status check_current_password(const TechArguments& args, const services::Technologist& tech) {
  const std::string who = core::cp437_to_utf8(tech.signon_name);
  Secret current;
  const bool terminal = isatty(STDIN_FILENO) == 1;
  if (!terminal && !args.password_stdin) {
    return Status::invalid(
        "the passwords are asked at the terminal, and standard input is not one; a script may "
        "give them on standard input with --password-stdin");
  }
  const bool got = terminal ? ask("Current password for " + who + ": ", &current)
                            : current.read_line(STDIN_FILENO);
  // An empty line is refused before try_signon, so it does not go through as a sign-on attempt.
  if (!got || current.text().empty()) return Status::invalid("no current password was typed");
  db::Database& db = db::current_installation()->db();
  // Only announces the wait, before the attempt that will take it; nothing in this function
  // sleeps.
  if (const uint32_t wait = services::signon_wait(db, tech.signon_name); wait > 0) {
    std::cerr << "zelko tech passwd: too many failed sign-ons as " << who << ": this try waits "
              << wait << " s\n";
  }
  services::SignonPlace place("zelko tech passwd");
  // An overlong line is passed as an empty password instead of its first bytes, so a truncated
  // beginning is never tried as the password.
  auto code = services::try_signon(db, tech.signon_name,
                                   current.too_long() ? std::string_view() : current.text());
  // Not-found falls through to the "wrong password" message below; other failures, such as one
  // from the database, are reported as they are.
  if (!code && !code.is_not_found()) return code.status();
  // A sign-on that succeeds but yields another technologist's code is refused too: it must prove
  // this very technologist.
  if (!code || *code != tech.code) {
    return Status::invalid("the current password of " + who + " is wrong");
  }
  return Status::ok();
}

// Finds the technologist by code, has the current password confirmed unless --reset is given, then
// asks for the new one. On piped input the two passwords are successive lines:
// check_current_password consumes the first and new_password the second. With --reset the first
// line is already the new password.
int run_passwd(const TechArguments& args, const CLI::App& root) {
  auto code = stored_text("the technologist code", args.code);
  if (!code) return fail("passwd", code.message());
  if (auto failed = open_admin_installation(args.install, root, "tech passwd")) return *failed;
  db::Database& db = db::current_installation()->db();
  auto found = services::find_technologist(db, *code);
  // Tested before the general failure so that a mistyped code gets its own message, quoting what
  // was typed.
  if (found.is_not_found()) {
    return fail("passwd", "no technologist has code \"" + args.code + "\"");
  }
  if (!found) return fail("passwd", found.message());
  const std::string who = core::cp437_to_utf8(found->signon_name);
  if (!args.reset) {
    if (Status s = check_current_password(args, *found); !s) return fail("passwd", s.message());
  }
  auto password = new_password(args, who);
  if (!password) return fail("passwd", password.message());
  if (Status s = services::change_password(db, *code, (*password)->text()); !s) {
    return fail("passwd", s.message());
  }
  std::cout << "The password of technologist " << args.code << " (" << who << ") is changed.\n";
  return kExitOk;
}

int run_list(const TechArguments& args, const CLI::App& root) {
  if (auto failed = open_admin_installation(args.install, root, "tech list")) return *failed;
  auto all = services::list_technologists(db::current_installation()->db());
  if (!all) {
    std::cerr << "zelko tech list: " << all.message() << "\n";
    return kExitFailure;
  }
  if (all->empty()) {
    std::cout << "No technologists; add one with zelko tech add.\n";
    return kExitOk;
  }
  // The first row is the heading; the technologists follow in the order list_technologists gives
  // them.
  std::vector<std::vector<std::string>> rows = {
      {"Code", "Sign-on name", "Rights", "Library", "Full name"}};
  for (const services::Technologist& t : *all) {
    rows.push_back({core::cp437_to_utf8(t.code), core::cp437_to_utf8(t.signon_name),
                    rights_text(t.rights), std::to_string(t.library_number),
                    core::cp437_to_utf8(t.full_name)});
  }
  std::cout << table_text(rows);
  return kExitOk;
}

// Serves `add` only. `passwd` declares the same flag with its own help text, since its input may
// hold two passwords.
void add_password_stdin_flag(CLI::App* command, TechArguments& args) {
  command->add_flag("--password-stdin", args.password_stdin,
                    "Read the password from the first line of standard input, for scripts; "
                    "without it the password is asked twice at the terminal");
}

}  // namespace

// Binds the options of all three subcommands to one TechArguments and returns the function to run
// after parsing.
Subcommand add_tech_command(CLI::App& app) {
  auto args = std::make_shared<TechArguments>();
  CLI::App* tech = app.add_subcommand("tech", "The technologists who may sign on");
  tech->require_subcommand(1);

  CLI::App* add = tech->add_subcommand(
      "add", "Add a technologist; the password is asked twice at the terminal");
  add_install_option(add, args->install);
  // CLI11 enforces only that the argument is present. Widths, blanks and the library range are
  // checked in check_fields.
  add->add_option("CODE", args->code, "The technologist code, 1 to 4 characters")->required();
  add->add_option("NAME", args->signon_name,
                  "The sign-on name typed at sign-on, 1 to 30 characters")
      ->required();
  add->add_option("--rights", args->rights,
                  "Rights, separated by commas: dos (may leave to the DOS shell), confidential "
                  "(may see confidential results on the screen), or none (the default)");
  add->add_option("--library", args->library,
                  "The technologist's screen library number, 0 to 127 (default 1)");
  add->add_option("--full-name", args->full_name,
                  "The technologist's full name, up to 60 characters");
  add_password_stdin_flag(add, *args);

  CLI::App* passwd = tech->add_subcommand(
      "passwd",
      "Give a technologist a new password: the current one is asked first, then the new one "
      "twice, at the terminal");
  add_install_option(passwd, args->install);
  passwd->add_option("CODE", args->code, "The technologist code")->required();
  passwd->add_flag("--reset", args->reset,
                   "Set a new password without the current one, for the installation's "
                   "administrator when it is forgotten");
  passwd->add_flag("--password-stdin", args->password_stdin,
                   "Read the passwords from standard input, for scripts: the current one on the "
                   "first line (not with --reset), then the new one");

  CLI::App* list = tech->add_subcommand(
      "list", "Show the technologists: code, sign-on name, rights, screen library, full name");
  add_install_option(list, args->install);

  const CLI::App* root = &app;
  // Capturing `args` by value keeps the record alive: the options hold references into it, and
  // parsing happens after this function has returned. The subcommand pointers belong to `app`,
  // which must outlive the returned function.
  return {tech, [args, add, passwd, list, root]() -> int {
            if (add->parsed()) return run_add(*args, *root);
            if (passwd->parsed()) return run_passwd(*args, *root);
            if (list->parsed()) return run_list(*args, *root);
            return kExitFailure;
          }};
}

}  // namespace zelko::app
