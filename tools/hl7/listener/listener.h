// The results listener behind `zelko import hl7 --listen`: HL7 v2 messages over MLLP (plain TCP
// or TLS) from analysers and interface engines, each stored as the file import stores it and
// acknowledged only once it is safely on disk. A thread accepts connections, checks them
// against listener.allow and listener.max_connections, and gives each its own thread, which
// reads frames, prepares their messages and answers them; every connection's messages are
// written through the installation's database a batch at a time, by the first connection
// waiting (CommitQueue).
// tools/hl7/listener/README.md says why, and every rule.
#pragma once

#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/core/settings.h"
#include "host/core/status.h"
#include "tools/hl7/importer.h"
#include "tools/hl7/listener/listener_counters.h"

namespace zelko::hl7 {

class CommitQueue;
class TlsServer;
struct ConnectionShared;

// What the listener tells its user. Calls come one at a time, from any of its threads.
class ListenerEvents {
 public:
  virtual ~ListenerEvents() = default;
  // A connection opened, closed or refused, bytes skipped: one line, without its end.
  virtual void log(const std::string& line) = 0;
  // What became of a message.
  virtual void message(const MessageSource& source, const MessageOutcome& outcome) = 0;
};

struct ListenerOptions {
  std::vector<std::string> addresses = {"2575"};  // as --listen gives them: [ADDRESS:]PORT
  ImportOptions import;
  core::ListenerSettings settings;
  std::filesystem::path root;  // the installation's directory, for relative TLS file names
};

class Listener {
 public:
  // Binds every address and reads the TLS files, on the current installation, whose database
  // must be open and stay so: its journal is synced after each batch, before the batch is
  // answered. The error says why it cannot listen.
  static Result<std::unique_ptr<Listener>> open(const ListenerOptions& options,
                                                ListenerEvents& events);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Where it listens, with the ports the system chose for port 0: "127.0.0.1:2575".
  const std::vector<std::string>& addresses() const { return bound_; }
  bool tls() const { return tls_ != nullptr; }
  bool asks_client_certificate() const;

  // Serves connections until stop(): then takes no new one, finishes and answers the message
  // each connection has in hand, closes them and returns.
  void run();
  // Both may be called from a signal handler (they only set a flag and write to a descriptor).
  void stop();
  void report_counters();

  const ListenerCounters& counters() const { return counters_; }

 private:
  struct Connection;
  Listener(const ListenerOptions& options, ListenerEvents& events);
  void accept_from(int listening_fd);
  void reap(bool all);
  void say(const std::string& line);

  ListenerOptions options_;
  ListenerEvents& events_;
  std::mutex events_mutex_;
  Importer importer_;
  std::unique_ptr<TlsServer> tls_;
  std::unique_ptr<CommitQueue> queue_;
  std::unique_ptr<ConnectionShared> shared_;
  std::vector<int> listening_;
  std::vector<std::string> bound_;
  int control_fd_ = -1;  // signals: stop, report
  int stop_fd_ = -1;     // readable once the listener stops, for every connection
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> report_requested_{false};
  std::atomic<uint64_t> next_ack_id_{0};
  std::string ack_prefix_;
  std::list<Connection> connections_;
  ListenerCounters counters_;
};

}  // namespace zelko::hl7
