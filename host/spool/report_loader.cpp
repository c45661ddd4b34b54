/*
 * Works in two stages that can also be used apart: fetching a file's bytes, then checking them and
 * splitting them into pages. The file route runs both, while bytes kept elsewhere enter at the
 * second stage, which is why the size limit is tested there again. The helpers return bare
 * messages and the public functions put the path or name in front, so it appears once per error.
 */
#include "host/spool/report_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/spool/spool_queue.h"

namespace zelko::spool {
namespace {

std::string position_of(std::string_view bytes, size_t offset) {
  size_t page = 1, line = 1;
  for (size_t i = 0; i < offset; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == kReportLineEnd) ++line;
    if (b == kReportPageEnd) {
      ++page;
      line = 1;
    }
  }
  return "page " + std::to_string(page) + ", line " + std::to_string(line);
}

// The first byte that is neither a character of a report nor a control of the format.
Status check_characters(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == kReportHeading) {
      // With the loop's own step this passes three bytes, so a parameter of 10 is not reported as
      // a stray LF.
      i += 2;  // its two parameters are bytes of any value
      continue;
    }
    // Bytes from 128 up pass, format controls and code page 437 characters alike; tab, CR and LF
    // are refused with the rest below 32.
    if (b < 0x20 || b == 0x7F) {
      return Status::corrupt("the report file is damaged: byte " + std::to_string(b) +
                             " at offset " + std::to_string(i) + " (" + position_of(bytes, i) +
                             ") is no character of a report");
    }
  }
  return Status::ok();
}

// The whole file behind the descriptor, at most kLargestReport bytes.
Status read_all(int fd, std::string* bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return Status::io_error(std::string("the report file cannot be read: ") + std::strerror(errno));
  }
  // Asked of the open descriptor, not the path, so the answer holds for the very file that is
  // read.
  if (!S_ISREG(st.st_mode)) return Status::invalid("this is not a report file");
  const auto too_large = [](uintmax_t size) {
    return Status::invalid("the report file is larger than 64 MB (" + std::to_string(size) +
                           " bytes)");
  };
  // Refuses a large file before any of it is held in memory.
  if (static_cast<uintmax_t>(st.st_size) > kLargestReport) return too_large(st.st_size);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes->append(buffer, static_cast<size_t>(n));
      // The file may have grown since fstat, so the limit is applied again to what has really
      // arrived.
      if (bytes->size() > kLargestReport) return too_large(bytes->size());
      continue;
    }
    // A signal came before any data did; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return Status::io_error(std::string("the report file cannot be read: ") +
                              std::strerror(errno));
    }
    return Status::ok();
  }
}

}  // namespace

Result<std::string> read_report_file(const std::filesystem::path& path,
                                     const std::filesystem::path& temp_dir) {
  const std::string at = path.string() + ": ";
  if (!lies_in_directory(path, temp_dir)) {
    return Status::invalid(at + "the report file lies outside the installation's " +
                           temp_dir.string());
  }
  // Not blocking: a FIFO in a report's place is refused below instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Kept at once, because building the message may change errno.
    const int e = errno;
    if (e == ENOENT) return Status::not_found(at + "the report file does not exist");
    // O_NOFOLLOW makes open fail this way when the path's last component is a link.
    if (e == ELOOP) return Status::invalid(at + "the report file is a symbolic link");
    return Status::io_error(at + "the report file cannot be read: " + std::strerror(e));
  }
  std::string bytes;
  // Held until the descriptor is closed, so success and failure share one close.
  const Status read = read_all(fd, &bytes);
  ::close(fd);
  if (!read) return read.prefixed(at);
  return bytes;
}

Result<LoadedReport> load_report_bytes(const std::string& name, std::string bytes,
                                       const core::PrintSettings& setup) {
  const std::string at = name + ": ";
  if (bytes.size() > kLargestReport) {
    return Status::invalid(at + "the report is larger than 64 MB (" + std::to_string(bytes.size()) +
                           " bytes)");
  }
  LoadedReport report;
  // From here on only report.bytes is used. The document's lines are strings of their own and do
  // not point into it.
  report.bytes = std::move(bytes);
  // The structure first: a file that is no report at all is told as such, not by its first LF.
  auto document = read_report(report.bytes, setup);
  if (!document) return document.status().prefixed(at);
  if (Status s = check_characters(report.bytes); !s) return s.prefixed(at);
  report.document = std::move(document.value());
  return report;
}

Result<LoadedReport> load_report_file(const std::filesystem::path& path,
                                      const std::filesystem::path& temp_dir,
                                      const core::PrintSettings& setup) {
  auto bytes = read_report_file(path, temp_dir);
  // The status already begins with the path, so it gets no second prefix.
  if (!bytes) return bytes.status();
  return load_report_bytes(path.string(), std::move(*bytes), setup);
}

}  // namespace zelko::spool
