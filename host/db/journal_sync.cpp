#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/db/database.h"

namespace zelko::db {

// In WAL mode a commit is in the journal (the -wal file) once it returns; with synchronous=NORMAL
// SQLite syncs that file only at checkpoints, and a checkpoint syncs it before it copies the
// journal into the database and syncs the database. So syncing the journal file after commits
// makes them durable: the file is only ever rewritten from its start after a checkpoint has put
// everything it held safely into the database, and it is never removed while a connection
// (this one) has it open, so a descriptor of our own reaches the file SQLite writes.
Result<std::unique_ptr<JournalSync>> JournalSync::open(Database& db) {
  if (db.backend() == Backend::kPostgres) {
    if (Status s = db.set_durable_commits(true); !s) return s;
    return std::unique_ptr<JournalSync>(new JournalSync(-1, -1, db.name()));
  }
  const std::string journal = db.location().path + "-wal";
  const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return Status::io_error("database: its journal " + journal +
                            " cannot be opened: " + std::strerror(errno));
  }
  std::string directory = db.location().path;
  const size_t slash = directory.rfind('/');
  directory = slash == std::string::npos ? "." : directory.substr(0, slash + 1);
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    const int error = errno;
    ::close(fd);
    return Status::io_error("database: " + directory +
                            " cannot be opened: " + std::strerror(error));
  }
  return std::unique_ptr<JournalSync>(new JournalSync(fd, dir_fd, journal));
}

JournalSync::~JournalSync() {
  if (journal_fd_ >= 0) ::close(journal_fd_);
  if (directory_fd_ >= 0) ::close(directory_fd_);
}

Status JournalSync::sync() {
  if (journal_fd_ < 0) return Status::ok();  // the server synced each commit before it returned
  if (::fdatasync(journal_fd_) != 0) {
    return Status::io_error("database: its journal " + path_ +
                            " cannot be synced: " + std::strerror(errno));
  }
  if (!directory_synced_.load()) {
    if (::fsync(directory_fd_) != 0) {
      return Status::io_error("database: the directory of " + path_ +
                              " cannot be synced: " + std::strerror(errno));
    }
    directory_synced_.store(true);
  }
  return Status::ok();
}

}  // namespace zelko::db
