// Files written whole or not at all: every write checked (a short write is continued), and the
// bytes flushed to the disk before they count as written, so that a full disk or a file size
// limit is found out here and not by whoever reads the file next.
#pragma once

#include <string_view>

namespace zelko::core {

// Writes every byte to the descriptor. 0, or the errno of the write that failed.
int write_fully(int fd, std::string_view bytes);
// write_fully, then fsync. 0, or the errno of what failed.
int write_and_sync(int fd, std::string_view bytes);

}  // namespace zelko::core
