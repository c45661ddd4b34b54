#include "module/report/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "module/common/fixed_text.h"
#include "platform/host_core.h"
#include "platform/info_store.h"

int page_number = 0;
int line_count = 0;

namespace {

enum { HEADING_LINES = 8, HEADING_WIDTH = 80, NAME_SIZE = 16, PATH_SIZE = 260, ATTEMPTS = 10 };

FILE* report_stream = nullptr;
int write_error = 0;  // errno of the first write that failed; 0 while every write went through
char report_name[NAME_SIZE] = "";
char report_path[PATH_SIZE] = "";
char heading_lines[HEADING_LINES][HEADING_WIDTH];
int16_t heading_line_count = 0;

void LoadHeadingLines() {
  std::memset(heading_lines, ' ', sizeof heading_lines);
  char path[PATH_SIZE];
  const char* data = host_data_path();
  if (data != nullptr &&
      std::snprintf(path, sizeof path, "%s/rephead.dat", data) < static_cast<int>(sizeof path)) {
    if (FILE* file = std::fopen(path, "rb")) {
      unsigned char ignored[2];
      if (std::fread(ignored, 1, sizeof ignored, file) == sizeof ignored) {
        // A short file fills only the lines it has; the rest stay blank.
        (void)std::fread(heading_lines, 1, sizeof heading_lines, file);
      }
      std::fclose(file);
    }
  }
  heading_line_count = HEADING_LINES;
  while (heading_line_count > 0 &&
         trimmed_length(heading_lines[heading_line_count - 1], HEADING_WIDTH) == 0) {
    --heading_line_count;
  }
}

// One attempt at a new, never existing file. errno tells why it failed.
FILE* CreateUniqueFile(const char* stem) {
  const size_t stem_length = strnlen(stem, NAME_SIZE);
  if (stem_length + 4 >= NAME_SIZE) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  char name[NAME_SIZE];
  std::memcpy(name, stem, stem_length);
  std::memcpy(name + stem_length, ".LST", 5);
  char path[PATH_SIZE];
  const int length = std::snprintf(path, sizeof path, "%sTEMP/%s", host_data_path(), name);
  if (length < 0 || length >= static_cast<int>(sizeof path)) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  // Exclusive and never through a link: an existing name is never overwritten, and the report
  // is readable by its owner only.
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "r+");
  if (stream == nullptr) {
    const int saved = errno;
    close(fd);
    unlink(path);
    errno = saved;
    return nullptr;
  }
  std::memcpy(report_name, name, sizeof name);
  std::memcpy(report_path, path, static_cast<size_t>(length) + 1);
  return stream;
}

void NoteWriteFailure() {
  if (write_error == 0) write_error = errno != 0 ? errno : EIO;
}

void Put(unsigned char byte) {
  if (report_stream != nullptr && std::fputc(byte, report_stream) == EOF) NoteWriteFailure();
}

void Write(const char* text, size_t length) {
  if (length != 0 && std::fwrite(text, 1, length, report_stream) != length) NoteWriteFailure();
}

}  // namespace

FILE* OpenReportFile() {
  if (report_stream != nullptr) CloseReportFile();
  write_error = 0;
  LoadHeadingLines();
  if (host_data_path() == nullptr) {
    report_path[0] = '\0';
    errno = ENOENT;
    return nullptr;
  }
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    char stem[NAME_SIZE] = {};
    if (info_unique_name(stem) != 0) return nullptr;
    stem[NAME_SIZE - 1] = '\0';
    if (FILE* stream = CreateUniqueFile(stem)) {
      report_stream = stream;
      return report_stream;
    }
  }
  const int saved = errno;
  report_path[0] = '\0';
  errno = saved;
  return nullptr;
}

const char* ReportFilePath() { return report_path; }

int ReportHeadingLines() { return heading_line_count + 2; }

const char* ReportHeadingLine(int line) {
  return (line >= 0 && line < heading_line_count) ? heading_lines[line] : nullptr;
}

// Code page 437 puts u, e, a and c with accents on bytes 129 to 138, the file's control bytes:
// written as they are, a name like Mueller with an umlaut would break its line. Those letters go
// into the file without their accents.
static const char kControlLookalikes[] = "ueaaaaceee";

static void PrintText(const char* text, size_t length) {
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < REPORT_NEW_LINE || b > REPORT_CONTROL_138) continue;
    Write(text + start, i - start);
    Put(static_cast<unsigned char>(kControlLookalikes[b - REPORT_NEW_LINE]));
    start = i + 1;
  }
  Write(text + start, length - start);
}

void ReportPrint(const char* text) {
  if (report_stream != nullptr && text != nullptr) PrintText(text, std::strlen(text));
}

void ReportPrintFixed(const char* text, int width) {
  if (report_stream != nullptr && text != nullptr && width > 0) {
    PrintText(text, strnlen(text, static_cast<size_t>(width)));
  }
}

void ReportNewLine() { Put(REPORT_NEW_LINE); }

void ReportNewPage() { Put(REPORT_NEW_PAGE); }

void ReportControl(unsigned char byte) { Put(byte); }

void ReportControlPair(unsigned char p1, unsigned char p2) {
  Put(REPORT_CONTROL_PAIR);
  Put(p1);
  Put(p2);
}

void ReportRawByte(unsigned char byte) { Put(byte); }

void ReportWord(uint16_t value) {
  Put(static_cast<unsigned char>(value & 0xFF));
  Put(static_cast<unsigned char>(value >> 8));
}

bool ReportFileOpen() { return report_stream != nullptr; }

int ReportWriteError() { return write_error; }

int CloseReportFile() {
  if (report_stream != nullptr) {
    // The file is handed on only once it is on the disk: a full disk often tells only here.
    errno = 0;
    if (std::fflush(report_stream) != 0) NoteWriteFailure();
    errno = 0;
    if (fsync(fileno(report_stream)) != 0) NoteWriteFailure();
    errno = 0;
    if (std::fclose(report_stream) != 0) NoteWriteFailure();
    report_stream = nullptr;
  }
  return write_error;
}

void DiscardReportFile() {
  CloseReportFile();
  if (report_path[0] != '\0') unlink(report_path);
  report_path[0] = '\0';
  report_name[0] = '\0';
}
