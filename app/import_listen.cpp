/*
 * Runs the HL7 listener in the foreground and turns its events into timestamped terminal lines.
 * run_listen opens the installation, copies its settings into the listener's options, opens the
 * listener and blocks in run() until a signal stops it. The signal handlers reach the listener
 * through one file-wide atomic pointer, which a scoped object sets and clears around run().
 * Teardown goes in reverse: handlers first, then the listener, then the current installation.
 */
#include "app/import_listen.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <iostream>

#include "app/commands.h"
#include "app/import_output.h"
#include "host/db/installation.h"
#include "tools/hl7/listener/listener.h"

namespace zelko::app {
namespace {

// Null except while a SignalHandlers object exists. A plain signal handler takes no context
// argument, so the listener has to be found through a global.
std::atomic<hl7::Listener*> running{nullptr};

extern "C" void on_stop_signal(int) {
  // The pointer is loaded once into a local, so the test and the call see the same value even if
  // it is cleared in between.
  if (hl7::Listener* l = running.load()) l->stop();
}

extern "C" void on_counters_signal(int) {
  if (hl7::Listener* l = running.load()) l->report_counters();
}

// "2026-03-16 10:30:00": log lines are read by people and by tools alike.
std::string now_text() {
  const time_t t = std::time(nullptr);
  struct tm local {};
  // localtime_r fills the caller's struct, where localtime would share one static buffer between
  // threads.
  localtime_r(&t, &local);
  // The format yields 19 characters and a terminator, so 32 bytes leave room.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

class TerminalEvents : public hl7::ListenerEvents {
 public:
  explicit TerminalEvents(bool quiet) : quiet_(quiet) {}

  void log(const std::string& line) override {
    std::cerr << now_text() << "  " << line << std::endl;
  }

  // Refusals and notes on standard error, as the file import says them; additions on standard
  // output unless quiet. A message stored without a word says nothing.
  void message(const hl7::MessageSource& source, const hl7::MessageOutcome& outcome) override {
    print_outcome(now_text() + "  " + message_label(source, outcome.control_id), outcome, quiet_);
    // Standard output is usually buffered when it goes to a file or pipe; flushing here makes each
    // message's additions appear as soon as it is dealt with.
    std::cerr.flush();
    std::cout.flush();
  }

 private:
  bool quiet_;
};

// Holds the handlers for the length of a scope and puts the previous ones back at its end. The
// listener given to it must outlive it.
class SignalHandlers {
 public:
  explicit SignalHandlers(hl7::Listener& listener) {
    // Set before any handler is installed, so that the first signal already finds the listener.
    running.store(&listener);
    set(SIGTERM, on_stop_signal, 0);
    set(SIGINT, on_stop_signal, 1);
    set(SIGUSR1, on_counters_signal, 2);
  }
  ~SignalHandlers() {
    // The old handlers return before the pointer is cleared, the reverse of the constructor's
    // order.
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old_[i], nullptr);
    running.store(nullptr);
  }
  // A copy would restore the old handlers a second time and clear the pointer early.
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  // The position of a signal here is the slot its old action is saved in: the constructor's 0, 1
  // and 2 must follow this order, or the destructor restores the wrong action.
  static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGUSR1};
  void set(int signal, void (*handler)(int), int slot) {
    struct sigaction action {};
    action.sa_handler = handler;
    // Lets system calls that support it resume after the handler returns instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &old_[slot]);
  }
  struct sigaction old_[3]{};
};

}  // namespace

int run_listen(const ListenArguments& args, const CLI::App& root) {
  if (auto failed = open_admin_installation(args.install, root, "import hl7")) return *failed;
  db::Installation& inst = *db::current_installation();
  // A sender gone away is a failed write for its connection, not the end of the listener.
  signal(SIGPIPE, SIG_IGN);

  hl7::ListenerOptions options;
  options.addresses = args.addresses;
  options.import.add_procedures = args.add_procedures;
  options.import.reconnect_for = std::chrono::seconds(inst.settings().database.reconnect_seconds);
  options.settings = inst.settings().listener;
  options.root = inst.root();
  // Declared before the listener, so it is destroyed after it and stays valid for as long as the
  // listener may report to it.
  TerminalEvents events(args.quiet);
  auto listener = hl7::Listener::open(options, events);
  if (!listener) {
    std::cerr << "zelko import hl7: " << listener.message() << "\n";
    db::set_current_installation(nullptr);
    return kExitFailure;
  }
  hl7::Listener& l = **listener;
  {
    // The inner block ends the handlers' life before the listener is reset below; a signal
    // arriving later can no longer reach it.
    SignalHandlers handlers(l);
    std::string where;
    // Joins the addresses with ", " between them and none before the first: two addresses A and B
    // give "A, B".
    for (const std::string& a : l.addresses()) where += (where.empty() ? "" : ", ") + a;
    const std::string kind = !l.tls()                      ? "plain TCP"
                             : l.asks_client_certificate() ? "TLS, client certificates required"
                                                           : "TLS";
    events.log("listening on " + where + " (" + kind + ") for " + inst.root().string() +
               "; Ctrl-C or SIGTERM stops it, SIGUSR1 shows its counters");
    l.run();
  }
  events.log("stopped: " + l.counters().text());
  // The listener goes while its installation is still the current one.
  listener->reset();
  db::set_current_installation(nullptr);
  return kExitOk;
}

}  // namespace zelko::app
