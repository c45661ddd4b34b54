#include "host/programs/viewer_arguments.h"

#include <cctype>
#include <vector>

namespace zelko::programs {
namespace {

constexpr size_t kSiteDigits = 8;
constexpr size_t kKindDigitsMax = 5;

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Split {
  std::string path, title;
};

// Where " \"" could open the title: every such place whose quote is not the text's last
// character, plus one at the very end (a text cut right after the opening quote).
std::vector<Split> title_splits(std::string_view rest) {
  std::vector<Split> splits;
  const std::string_view body = rest.substr(0, rest.size() - 1);  // without the closing quote
  for (size_t at = body.find(" \""); at != std::string_view::npos; at = body.find(" \"", at + 1)) {
    splits.push_back({std::string(body.substr(0, at)), std::string(body.substr(at + 2))});
  }
  if (rest.size() >= 2 && rest[rest.size() - 2] == ' ') {
    // "path \"": the opening quote was the last character kept and became the closing one.
    splits.push_back({std::string(rest.substr(0, rest.size() - 2)), ""});
  }
  return splits;
}

}  // namespace

Result<ViewerArguments> parse_viewer_arguments(
    std::string_view text, const std::function<bool(const std::string&)>& file_exists) {
  ViewerArguments args;
  args.cut = text.size() >= kArgumentsMax;
  if (text.size() < kSiteDigits + 1) {
    return Status::invalid("the display entry's arguments \"" + std::string(text) +
                           "\" are too short: they start with the site id in 8 hexadecimal "
                           "digits and the kind");
  }
  for (size_t i = 0; i < kSiteDigits; ++i) {
    if (!is_hex(text[i])) {
      return Status::invalid(
          "the display entry's arguments do not start with a site id of 8 "
          "hexadecimal digits: \"" +
          std::string(text.substr(0, kSiteDigits)) + "\"");
    }
  }
  args.site =
      static_cast<uint32_t>(std::stoul(std::string(text.substr(0, kSiteDigits)), nullptr, 16));
  if (text[kSiteDigits] != ' ') {
    return Status::invalid("the display entry's site id is followed by \"" +
                           std::string(1, text[kSiteDigits]) + "\", not a blank");
  }

  size_t at = kSiteDigits + 1;
  const size_t kind_start = at;
  while (at < text.size() && is_digit(text[at]) && at - kind_start < kKindDigitsMax) ++at;
  if (at == kind_start || (at < text.size() && text[at] != ' ')) {
    return Status::invalid(
        "the display entry's kind is not a number: \"" +
        std::string(text.substr(kind_start, text.find(' ', kind_start) - kind_start)) + "\"");
  }
  args.kind = std::stoi(std::string(text.substr(kind_start, at - kind_start)));
  if (args.kind != kReportFileKind) return args;

  const std::string_view rest = at < text.size() ? text.substr(at + 1) : std::string_view{};
  if (rest.empty() || rest == "\"") {
    return Status::invalid("the display entry names no report file");
  }
  if (rest.back() != '"') {
    args.path = std::string(rest);  // no title
    return args;
  }
  const std::vector<Split> splits = title_splits(rest);
  if (splits.empty()) {
    // No title begins anywhere: the text was cut inside the path, or right after it.
    args.path = std::string(rest.substr(0, rest.size() - 1));
    return args;
  }
  const Split* chosen = &splits.front();
  if (file_exists) {
    for (const Split& s : splits) {
      if (file_exists(s.path)) {
        chosen = &s;
        break;
      }
    }
  }
  if (chosen->path.empty()) return Status::invalid("the display entry names no report file");
  args.path = chosen->path;
  args.title = chosen->title;
  return args;
}

}  // namespace zelko::programs
