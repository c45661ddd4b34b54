// Where the commands' --out FILE (a report, the catalogue export) writes. The path is judged
// before the work, so that a report is never made for a place it cannot go: a directory (or a
// link to one), a socket and a link that leads nowhere are refused. A FIFO or a device (a pipe, a
// terminal) is written into as it is, and /dev/stdout is standard output itself. Anything else is a
// file replaced whole: the text is written beside it, synced, and renamed over it, readable by its
// owner only, so that a failure leaves what was there before.
#pragma once

#include <string>
#include <string_view>

#include "host/core/status.h"

namespace zelko::app {

class OutFile {
 public:
  // The path's place; a refusal's message begins with "--out: " and says why.
  static Result<OutFile> check(const std::string& path);

  // Puts the text there; on failure the message names the file and errno.
  Status write(std::string_view text) const;
  const std::string& path() const { return path_; }

 private:
  enum class Kind { kFile, kStream, kStandardOutput };
  OutFile(std::string path, std::string target, Kind kind)
      : path_(std::move(path)), target_(std::move(target)), kind_(kind) {}
  Status replace_file(std::string_view text) const;

  std::string path_;    // as given
  std::string target_;  // the file replaced: the path with its links followed
  Kind kind_;
};

// OutFile::check, then write: for a command that has the text at once.
Status write_out_file(const std::string& path, std::string_view text);

// What a report that was not made says of the path: "--out FILE was not replaced; it holds what
// it held before" for a file that is there, empty otherwise.
std::string out_left_alone(const std::string& path);

}  // namespace zelko::app
