/*
 * Accepts connections on every listening socket from the one thread in run() and gives each its
 * own thread, which runs serve_connection with the state in shared_. open() must succeed first,
 * then run() is called; stop() and report_counters() reach run() by setting a flag and writing to
 * control_fd_. When run() ends it makes stop_fd_ readable for the connections and joins their
 * threads. Lines and message outcomes from all threads pass through events_mutex_, so the events
 * object sees one call at a time.
 */
#include "tools/hl7/listener/listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "host/core/address_range.h"
#include "host/services/service_db.h"
#include "tools/hl7/listener/commit_queue.h"
#include "tools/hl7/listener/connection_server.h"
#include "tools/hl7/listener/listen_address.h"
#include "tools/hl7/listener/tls_server.h"

namespace zelko::hl7 {
namespace {

// How often the accepting thread looks for connections that have ended, to join their threads.
constexpr int kReapMs = 1000;

// A control id prefix of its own for each run, so that acknowledgements of two runs never share
// an MSH-10: the start time in base 36.
std::string run_prefix() {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto t = static_cast<uint64_t>(std::time(nullptr));
  std::string out;
  // Digits come out lowest first, so each goes in at the front: 71 gives Z, then 1, hence "1Z" and
  // the prefix "Z1Z-". The do loop gives "0" for zero rather than nothing.
  do {
    out.insert(out.begin(), kDigits[t % 36]);
    t /= 36;
  } while (t > 0);
  return "Z" + out + "-";
}

// The senders of a batch wait unanswered while the database server is away; the log says why.
ImportOptions telling_of_waits(ImportOptions options, std::function<void(const std::string&)> say) {
  // The caller's own callback, if there is one, is kept and still runs first.
  auto said = std::move(options.on_reconnect_wait);
  options.on_reconnect_wait = [said, say](const std::string& why, std::chrono::milliseconds wait) {
    if (said) said(why, wait);
    say("the database: " + why + "; writing the messages again in " + std::to_string(wait.count()) +
        " ms");
  };
  return options;
}

void close_all(std::vector<int>& fds) {
  for (int fd : fds) ::close(fd);
  fds.clear();
}

}  // namespace

// The thread sets done as its last step, so that reap can join it without waiting for a connection
// still being served.
struct Listener::Connection {
  std::thread thread;
  std::atomic<bool> done{false};
};

// The importer's callback calls say(), which needs events_ and events_mutex_; both are declared
// before importer_ and so exist by then.
Listener::Listener(const ListenerOptions& options, ListenerEvents& events)
    : options_(options),
      events_(events),
      importer_(telling_of_waits(options.import, [this](const std::string& line) { say(line); })),
      ack_prefix_(run_prefix()) {}

Result<std::unique_ptr<Listener>> Listener::open(const ListenerOptions& options,
                                                 ListenerEvents& events) {
  // Held from the start by a unique_ptr, so that each early return below runs the destructor,
  // which closes whatever was opened so far.
  std::unique_ptr<Listener> l(new Listener(options, events));
  auto db = services::service_db();
  if (!db) return db.status();
  auto journal = db::JournalSync::open(**db);
  if (!journal) return journal.status();
  auto tls = TlsServer::open(options.settings, options.root);
  if (!tls) return tls.status();
  l->tls_ = std::move(*tls);
  if (options.addresses.empty()) return Status::invalid("no address to listen on");
  for (const std::string& text : options.addresses) {
    auto address = parse_listen_address(text);
    if (!address) return address.status();
    auto fd = listen_on(*address);
    if (!fd) return fd.status();
    // Stored at once: if a later address fails, the destructor closes the ones already bound.
    l->listening_.push_back(*fd);
    l->bound_.push_back(bound_address(*fd));
  }
  l->control_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  l->stop_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (l->control_fd_ < 0 || l->stop_fd_ < 0) {
    return Status::io_error(std::string("cannot make the listener's event descriptors: ") +
                            std::strerror(errno));
  }
  auto checkpointer = JournalCheckpointer::start(**db);
  if (!checkpointer) return checkpointer.status();
  l->queue_ =
      std::make_unique<CommitQueue>(l->importer_, std::move(*journal), std::move(*checkpointer));
  // The callbacks keep a plain pointer. It stays good because the Listener lives on the heap and
  // cannot be copied, and the destructor joins the threads that use it.
  Listener* self = l.get();
  l->shared_.reset(new ConnectionShared{
      l->importer_, *l->queue_, l->tls_.get(), l->options_.settings, l->counters_, l->stop_fd_,
      l->stop_requested_, [self](const std::string& line) { self->say(line); },
      [self](const MessageSource& source, const MessageOutcome& outcome) {
        std::lock_guard<std::mutex> lock(self->events_mutex_);
        self->events_.message(source, outcome);
      },
      [self] { return self->ack_prefix_ + std::to_string(++self->next_ack_id_); }});
  return l;
}

Listener::~Listener() {
  stop();
  // The order matters: the connections' threads use the queue through shared_, so they are joined
  // before it goes. The queue was given the checkpointer, and the descriptors close last.
  reap(true);
  queue_.reset();
  close_all(listening_);
  if (control_fd_ >= 0) ::close(control_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

bool Listener::asks_client_certificate() const { return tls_ && tls_->asks_client_certificate(); }

void Listener::say(const std::string& line) {
  std::lock_guard<std::mutex> lock(events_mutex_);
  events_.log(line);
}

void Listener::stop() {
  // The flag is set before the write, so that run(), once woken, finds it. The descriptor is still
  // -1 when open() failed early and the destructor calls this.
  stop_requested_.store(true);
  if (control_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(control_fd_, &one, sizeof one);
  }
}

void Listener::report_counters() {
  report_requested_.store(true);
  if (control_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(control_fd_, &one, sizeof one);
  }
}

void Listener::run() {
  std::vector<pollfd> fds;
  for (int fd : listening_) fds.push_back({fd, POLLIN, 0});
  // The control descriptor goes last: back() finds it, and the accept loop below stops one short
  // of it.
  fds.push_back({control_fd_, POLLIN, 0});
  while (!stop_requested_.load()) {
    const int n = ::poll(fds.data(), fds.size(), kReapMs);
    if (n < 0 && errno != EINTR) {
      say(std::string("the listener cannot wait for connections: ") + std::strerror(errno));
      break;
    }
    // Emptied before the flags are looked at: a request that comes after this read makes the
    // descriptor readable again and wakes the next poll. Several writes may merge into one
    // wake-up, so the flags, not the count, say what was asked.
    if (fds.back().revents) {
      uint64_t count = 0;
      (void)!::read(control_fd_, &count, sizeof count);
    }
    if (report_requested_.exchange(false)) {
      // The queue keeps these two numbers itself; they are copied in just before the text is made.
      counters_.commits = queue_->batches();
      counters_.syncs = queue_->syncs();
      say(counters_.text());
    }
    if (stop_requested_.load()) break;
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (fds[i].revents & POLLIN) accept_from(fds[i].fd);
    }
    reap(false);
  }
  // No new connection; each open one finishes the message in hand, answers it and closes.
  close_all(listening_);
  // Nothing here reads stop_fd_, so this one write keeps it readable for every connection that
  // polls it, however many there are.
  const uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  reap(true);
  // Copied again once every connection's thread has been joined, so that the final counts take in
  // their last batches.
  counters_.commits = queue_->batches();
  counters_.syncs = queue_->syncs();
}

void Listener::accept_from(int listening_fd) {
  // Takes all that are waiting, until accept4 says EAGAIN; this relies on the listening socket
  // being non-blocking. A connection that was aborted while it waited is passed over.
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listening_fd, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        say(std::string("a connection cannot be accepted: ") + std::strerror(errno));
      }
      return;
    }
    const sockaddr* address = reinterpret_cast<const sockaddr*>(&peer);
    const std::string who = core::address_text(address);
    // An empty allow list matches nothing, so every sender is then refused.
    bool allowed = false;
    for (const core::AddressRange& range : options_.settings.allow) {
      allowed = allowed || range.contains(address);
    }
    if (!allowed) {
      ++counters_.not_allowed;
      ::close(fd);
      say("MLLP from " + who + ": connection refused: the address is not in listener.allow");
      continue;
    }
    if (counters_.open.load() >= static_cast<uint64_t>(options_.settings.max_connections)) {
      ++counters_.too_many;
      ::close(fd);
      say("MLLP from " + who +
          ": connection refused: " + std::to_string(options_.settings.max_connections) +
          " connections are open already (listener.max_connections)");
      continue;
    }
    // Acknowledgements are small and awaited: they go at once, not when more would fill a
    // packet.
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Counted before the thread starts, so that the limit check for the next connection in this
    // loop already includes this one.
    ++counters_.open;
    ++counters_.accepted;
    // The thread keeps a reference to its entry. A std::list never moves its elements, so adding
    // or erasing others leaves it valid; a vector would not do.
    Connection& c = connections_.emplace_back();
    c.thread = std::thread([this, fd, who, &c] {
      serve_connection(fd, who, *shared_);
      c.done.store(true);
    });
  }
}

// With all, waits for every connection to end; otherwise joins only those whose done is set. An
// entry is erased only after its join, since the thread writes to it until then. Called from the
// accepting thread and the destructor, without a lock on connections_.
void Listener::reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || it->done.load()) {
      if (it->thread.joinable()) it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace zelko::hl7
