#include "tools/hl7/listener/journal_checkpointer.h"

#include <string>

namespace zelko::hl7 {
namespace {

// A batch of a few messages adds some fifteen pages to the journal: a checkpoint every sixteen
// batches copies a few hundred pages, most of them the same few index pages.
constexpr unsigned kCommitsPerCheckpoint = 16;
// The writer's own checkpoints: when the journal is that long (4 KiB pages), which a passive
// checkpoint beside a busy writer seldom empties; the writer's then copies the last few pages
// and lets the next commit write the journal from its start again.
constexpr const char* kWriterSettings =
    "PRAGMA wal_autocheckpoint = 4000; PRAGMA cache_size = -65536";
constexpr const char* kUsualSettings =
    "PRAGMA wal_autocheckpoint = 1000; PRAGMA cache_size = -2000";

}  // namespace

Result<std::unique_ptr<JournalCheckpointer>> JournalCheckpointer::start(db::Database& writer) {
  if (writer.backend() != db::Backend::kSqlite) return std::unique_ptr<JournalCheckpointer>();
  auto own = writer.open_another();
  if (!own) return own.status().prefixed("the journal's checkpoints: ");
  if (Status s = writer.exec(kWriterSettings); !s) return s;
  return std::unique_ptr<JournalCheckpointer>(new JournalCheckpointer(writer, std::move(*own)));
}

JournalCheckpointer::JournalCheckpointer(db::Database& writer, std::unique_ptr<db::Database> own)
    : writer_(writer), own_(std::move(own)), thread_([this] { run(); }) {}

JournalCheckpointer::~JournalCheckpointer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  (void)writer_.exec(kUsualSettings);
}

void JournalCheckpointer::committed() {
  bool due = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    due = ++commits_ == kCommitsPerCheckpoint;
  }
  if (due) wake_.notify_one();
}

void JournalCheckpointer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || commits_ >= kCommitsPerCheckpoint; });
    if (stopping_) return;
    commits_ = 0;
    lock.unlock();
    // Passive: it waits for nobody and takes no writer's lock. One that fails (another
    // checkpoint under way) leaves the pages to the next one, or to the writer's own.
    (void)own_->exec("PRAGMA wal_checkpoint(PASSIVE)");
    lock.lock();
  }
}

}  // namespace zelko::hl7
