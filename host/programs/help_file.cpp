// Help files: reading and checking them, breaking their lines, and the page for a context.
#include <algorithm>
#include <map>

#include "host/core/error_codes.h"
#include "host/programs/help_viewer.h"
#include "host/screen/toml_reader.h"
#include "host/services/error_log.h"

namespace zelko::programs {
namespace {

constexpr int kTabStop = 4;

// The file's line of a string's first character: a multi-line string starts on the line after
// its opening quotes.
uint32_t text_line(const toml::node& node) {
  const toml::source_region& at = node.source();
  return at.begin.line + (at.end.line > at.begin.line ? 1 : 0);
}

// Turns one TOML text into a HelpFile. Faults gather in reader_ rather than being returned by each
// step, so every step may run on and parse asks once at the end. owner_ fills up while topics are
// read, so a parser serves one file only.
class HelpParser {
 public:
  explicit HelpParser(std::string_view source) : reader_(std::string(source)) {}

  Result<HelpFile> parse(std::string_view text) {
    std::optional<toml::table> document = reader_.parse(text);
    if (!document) return Status::invalid(reader_.error());
    HelpFile file;
    reader_.only_keys(*document, {"general", "topic"}, "");
    const toml::table* general = reader_.table(*document, "general", "");
    // A null table without a recorded fault means the section is absent. When a fault is already
    // recorded, that one is left to be reported.
    if (!reader_.failed() && !general) {
      reader_.fail_at_line(1, "",
                           "no [general] topic is given; it is shown for every field "
                           "without a topic of its own");
    }
    if (general) read_topic(*general, "[general]", false, &file.general);
    if (const toml::array* topics = reader_.tables(*document, "topic", false, "")) {
      // Stops at the first topic with a fault. Topics are counted from 1 in messages, so index 0
      // is "topic 1".
      for (size_t i = 0; i < topics->size() && !reader_.failed(); ++i) {
        const toml::table& t = *(*topics)[i].as_table();
        HelpTopic topic;
        read_topic(t, "topic " + std::to_string(i + 1), true, &topic);
        file.topics.push_back(std::move(topic));
      }
    }
    // Any fault discards the whole file, including the topics read before it.
    if (reader_.failed()) return Status::invalid(reader_.error());
    return file;
  }

 private:
  // With numbered false the key "context" is refused, which keeps the general topic's contexts
  // empty.
  void read_topic(const toml::table& t, const std::string& where, bool numbered, HelpTopic* out) {
    if (numbered) {
      reader_.only_keys(t, {"context", "title", "text"}, where);
      read_contexts(t, where, out);
    } else {
      reader_.only_keys(t, {"title", "text"}, where);
    }
    if (auto title = reader_.text(t, "title", kHelpTitleMax, true, where)) out->title = *title;
    if (auto text = reader_.text(t, "text", kHelpTextMax, true, where)) {
      // The node is passed along with its text because only the node knows its place in the file,
      // which a fault must name.
      out->text = checked_text(*text, *t.get("text"), where);
    }
  }

  // A single number and a list both go through take, so the range and duplicate checks are the
  // same for either form.
  void read_contexts(const toml::table& t, const std::string& where, HelpTopic* out) {
    const toml::node* node = t.get("context");
    if (!node) {
      reader_.fail(t.source(), where, "the key \"context\" is missing");
      return;
    }
    auto take = [&](const toml::node& n) {
      // value_exact accepts integers only, so 1101.0 is refused. The range is checked before the
      // cast to 16 bits, which would otherwise turn 65537 into 1.
      const auto value = n.value_exact<int64_t>();
      if (!value || *value < 1 || *value > 65535) {
        reader_.fail(n.source(), where,
                     "\"context\" must be a number from 1 to 65535, or a list of them");
        return;
      }
      const auto context = static_cast<uint16_t>(*value);
      // emplace keeps the first owner. If topic 1 has 1101 and topic 2 names it too, the fault
      // reads "context 1101 already belongs to topic 1". A number repeated within one topic is
      // refused the same way.
      if (auto [it, added] = owner_.emplace(context, where); !added) {
        reader_.fail(n.source(), where,
                     "context " + std::to_string(context) + " already belongs to " + it->second);
        return;
      }
      out->contexts.push_back(context);
    };
    if (const toml::array* list = node->as_array()) {
      if (list->empty()) reader_.fail(node->source(), where, "\"context\" lists no number");
      for (const toml::node& n : *list) take(n);
    } else {
      take(*node);
    }
  }

  // Tabs become blanks; a carriage return before a line end is dropped; any other control
  // character is a fault on its own line.
  std::string checked_text(const std::string& text, const toml::node& node,
                           const std::string& where) {
    std::string out;
    // Counted up with each line end in the text, so that a fault names the line in the file and
    // not the line in the string.
    uint32_t line = text_line(node);
    size_t column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\n') {
        out.push_back(c);
        ++line;
        column = 0;
      } else if (c == '\t') {
        // From column 5 a tab adds 4 - 1 = 3 blanks and reaches column 8; from column 8 it adds a
        // full 4.
        const size_t blanks = kTabStop - column % kTabStop;
        out.append(blanks, ' ');
        column += blanks;
      } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        // A carriage return anywhere else goes on to the control character test and is a fault.
        continue;
      } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        // The test compares as unsigned because characters from 0x80 up can be negative as plain
        // char and would then count as below 0x20.
        reader_.fail_at_line(line, where, "\"text\" holds a control character");
        return {};
      } else {
        out.push_back(c);
        ++column;
      }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    // Blanks and line ends at the end are gone by now, so closing quotes on a line of their own
    // add no empty row to the page.
    return out;
  }

  screen::TomlReader reader_;
  // Each context number taken so far, with the name of its topic for the duplicate message.
  std::map<uint16_t, std::string> owner_;
};

// A line of blanks alone counts as indentation throughout.
size_t leading_blanks(std::string_view line) {
  const size_t n = line.find_first_not_of(' ');
  return n == std::string_view::npos ? line.size() : n;
}

// Appends one source line to out, broken into as many rows as it needs. For example, "- alpha beta
// gamma" in width 12 has an indent of 2 and gives "- alpha beta" and then "  gamma".
void wrap_line(std::string_view line, size_t width, std::vector<std::string>* out) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  // An empty line also passes here and stays as an empty row, which keeps the gaps between
  // paragraphs.
  if (line.size() <= width) {
    out->emplace_back(line);
    return;
  }
  size_t indent = leading_blanks(line);
  if (line.substr(indent, 2) == "- " || line.substr(indent, 2) == "* ") indent += 2;
  // Deep indentation would leave too little room to be read.
  if (indent > width / 2) indent = 0;
  std::string_view rest = line;
  bool first = true;
  while (!rest.empty()) {
    // The first row still carries its own indentation within rest; later rows get theirs added, so
    // they have that much less room. The indent is at most half the width, so room is at least 1.
    const size_t room = first ? width : width - indent;
    if (rest.size() <= room) {
      out->push_back((first ? "" : std::string(indent, ' ')) + std::string(rest));
      break;
    }
    // Looks one character past the room, so that a word ending exactly at the edge is kept whole.
    size_t cut = rest.substr(0, room + 1).rfind(' ');
    // Not inside the indentation of the first line, which would leave it empty.
    if (cut == std::string_view::npos || cut == 0 || (first && cut < leading_blanks(rest) + 1)) {
      // A word longer than the room is split at the edge. As room is at least 1, rest gets shorter
      // on each pass and the loop ends.
      cut = room;
    }
    std::string_view piece = rest.substr(0, cut);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    out->push_back((first ? "" : std::string(indent, ' ')) + std::string(piece));
    rest = rest.substr(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    first = false;
  }
}

std::string host_path(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// topic_shown keeps its default of false, which helpsys_go turns into a return value of 1.
HelpPage failure_page(const std::string& why, size_t width) {
  HelpPage page;
  page.title = "Help";
  page.lines = wrap_help_text(why, width);
  return page;
}

}  // namespace

// The parser lets a number belong to one topic only, so the first match is the only one. The
// pointer leads into topics and is good only while this HelpFile lives unchanged.
const HelpTopic* HelpFile::find(uint16_t context) const {
  for (const HelpTopic& t : topics) {
    if (std::find(t.contexts.begin(), t.contexts.end(), context) != t.contexts.end()) return &t;
  }
  return nullptr;
}

Result<HelpFile> parse_help_file(std::string_view text, std::string_view source_name) {
  HelpParser parser(source_name);
  return parser.parse(text);
}

// Splits at line ends and wraps each line by itself. An empty text gives one empty row, and a
// width of 0 gives none.
std::vector<std::string> wrap_help_text(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    wrap_line(line, width, &lines);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

HelpPage help_page(std::string_view path, uint16_t context, size_t width) {
  const std::string file = host_path(path);
  const Result<std::string> text = screen::read_small_file(file, kHelpFileMax);
  // A missing file gets its own page and, unlike an unreadable or damaged one, no entry in the
  // error log.
  if (text.is_not_found()) {
    return failure_page("There is no help to show: the help file " + file +
                            " does not exist.\n\nThe installation lacks its help texts; "
                            "the system administrator can copy them from the installation "
                            "template.",
                        width);
  }
  if (!text) {
    services::log_error(core::kHelpFault.source, core::kHelpFault.code, text.message());
    return failure_page(
        "There is no help to show: the help file cannot be read (" + text.message() + ").", width);
  }
  Result<HelpFile> help = parse_help_file(*text, file);
  if (!help) {
    services::log_error(core::kHelpFault.source, core::kHelpFault.code, help.message());
    return failure_page("There is no help to show: the help file is damaged.\n\n" + help.message() +
                            "\n\nThe system administrator can mend it there.",
                        width);
  }
  HelpPage page;
  // Set for the general topic as well, so a context without its own topic still counts as shown.
  // The page holds copies of its texts because the parsed file ends with this function.
  page.topic_shown = true;
  if (const HelpTopic* topic = help->find(context)) {
    page.title = topic->title;
    page.lines = wrap_help_text(topic->text, width);
    return page;
  }
  page.title = help->general.title;
  page.lines = wrap_help_text(
      "No help of its own here (topic " + std::to_string(context) + "); the general help follows.",
      width);
  // An empty row between the note and the general text.
  page.lines.emplace_back();
  for (std::string& line : wrap_help_text(help->general.text, width)) {
    page.lines.push_back(std::move(line));
  }
  return page;
}

}  // namespace zelko::programs
