/*
 * Builds forms from printf-like formats and opens them. append_to_definition() expands each
 * conversion with convert() and feeds the resulting characters to a Builder, which adds texts and
 * fields at the definition's running position. The calls go in order: form_def_new, one or more
 * form_def_printf, form_def_finish, then form_open, which uses the definition up. The first fault
 * stays in the definition and makes the later steps fail.
 */
#include "host/screen/form_def.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/core/error_codes.h"
#include "host/core/status.h"
#include "host/screen/state.h"
#include "host/screen/toolkit.h"

namespace zelko::screen {
namespace {

constexpr size_t kMaxDirective = 500;
// Bounds a width, a precision and the expanded text alike, so that convert() can do with a fixed
// buffer.
constexpr int kMaxConversion = 1000;

// Feeds the expanded format through the directive parser, one character at a time, so that a
// directive may come from the format itself or from a %s argument. "@f[" takes its two
// arguments at the moment it is seen.
class Builder {
 public:
  // The argument list is shared with convert() through the pointer: whichever of the two reads an
  // argument moves the list on for both.
  Builder(FormDefinition& definition, va_list* args) : def_(definition), args_(args) {}

  bool failed() const { return !def_.error.empty(); }

  // Keeps the first fault only, as later ones may merely follow from it.
  void fail(std::string what) {
    if (def_.error.empty()) def_.error = std::move(what);
  }

  void feed(char c) {
    if (failed()) return;
    switch (state_) {
      case State::kText:
        if (c == '@') {
          state_ = State::kAt;
        } else {
          emit(c);
        }
        return;
      case State::kAt:
        if (c == 'p' || c == 'f') {
          state_ = c == 'p' ? State::kAtP : State::kAtF;
          return;
        }
        // The state goes back to text before the character is fed again, so that it may itself
        // start a directive: in "@@p[1,2]" the first '@' is text and the second opens the
        // position.
        state_ = State::kText;
        emit('@');
        feed(c);
        return;
      case State::kAtP:
      case State::kAtF:
        if (c == '[') {
          if (state_ == State::kAtF) {
            // The variable comes first, then the functions, both before any argument used inside
            // the picture: "@f[%s]" takes variable, functions, string.
            variable_ = va_arg(*args_, void*);
            funcs_ = va_arg(*args_, const FieldFuncs*);
          }
          state_ = state_ == State::kAtP ? State::kPosition : State::kPicture;
          directive_.clear();
          return;
        }
        emit('@');
        // Must come before the state is reset, since the state tells which letter was held back.
        emit(state_ == State::kAtP ? 'p' : 'f');
        state_ = State::kText;
        feed(c);
        return;
      case State::kPosition:
      case State::kPicture:
        if (c == ']') {
          if (state_ == State::kPosition) {
            place(directive_);
          } else {
            add_field(directive_);
          }
          state_ = State::kText;
          return;
        }
        if (directive_.size() >= kMaxDirective) {
          return fail("a directive is longer than " + std::to_string(kMaxDirective) +
                      " characters");
        }
        directive_.push_back(c);
        return;
    }
  }

  void finish() {
    if (failed()) return;
    // An '@', "@p" or "@f" at the end of a format is plain text. The parser's state does not
    // outlive the call, so a directive cannot be split between two form_def_printf calls.
    if (state_ == State::kAt) emit('@');
    if (state_ == State::kAtP || state_ == State::kAtF) {
      emit('@');
      emit(state_ == State::kAtP ? 'p' : 'f');
    }
    if (state_ == State::kPosition) fail("\"@p[\" has no closing \"]\"");
    if (state_ == State::kPicture) fail("\"@f[\" has no closing \"]\"");
    state_ = State::kText;
  }

 private:
  enum class State { kText, kAt, kAtP, kAtF, kPosition, kPicture };

  void emit(char c) {
    // A newline returns to the column of the last "@p[", not to 0: after "@p[3,10]" it leads to
    // row 4, column 10.
    if (c == '\n') {
      ++def_.row;
      def_.column = def_.line_start;
      return;
    }
    auto& texts = def_.layout.texts;
    // A character joins the last text only if it stands directly after it. After a field or a jump
    // a new text begins: in "Name: @f[####] x" the first text ends before column 6, the field
    // takes 6 to 9, and " x" starts anew at column 10.
    if (texts.empty() || texts.back().row != def_.row ||
        texts.back().column + static_cast<int>(texts.back().text.size()) != def_.column) {
      texts.push_back(FixedText{def_.row, def_.column, {}, kUseFormColour});
    }
    texts.back().text.push_back(c);
    ++def_.column;
  }

  void place(const std::string& text) {
    int row = 0, column = 0;
    char rest = 0;
    // The third conversion catches anything left over: "3,4" gives 2 and is accepted, "3,4x" gives
    // 3 and is refused. Blanks around the numbers do no harm.
    if (std::sscanf(text.c_str(), "%d , %d %c", &row, &column, &rest) != 2 || row < 0 ||
        column < 0 || row >= 1000 || column >= 1000) {
      return fail("\"@p[" + text + "]\" is not a position: it takes a row and a column, " +
                  "\"@p[row,col]\"");
    }
    def_.row = row;
    def_.column = column;
    def_.line_start = column;
  }

  // The picture is literal text around one run of '#', the field's own characters; a picture
  // without '#' is a plain field of its length.
  void add_field(const std::string& picture) {
    if (picture.empty()) return fail("\"@f[]\" has no width");
    Field field;
    const size_t first = picture.find('#');
    if (first == std::string::npos) {
      field.width = static_cast<int>(picture.size());
    } else {
      const size_t last = picture.rfind('#');
      // Looks for a gap in the run: in "##-##" the first other character is at 2, before the last
      // '#' at 4, so it is refused. "(###)" passes and gives the prefix "(", width 3 and the
      // suffix ")".
      if (picture.find_first_not_of('#', first) < last) {
        return fail("\"@f[" + picture + "]\": a field's '#' characters must stand together");
      }
      field.prefix = picture.substr(0, first);
      field.suffix = picture.substr(last + 1);
      field.width = static_cast<int>(last - first + 1);
    }
    field.row = def_.row;
    field.column = def_.column;
    field.variable = variable_;
    field.funcs = funcs_;
    // What follows starts after the whole field, its literal text included.
    def_.column += field.display_width();
    def_.layout.fields.push_back(std::move(field));
  }

  FormDefinition& def_;
  va_list* args_;
  State state_ = State::kText;
  std::string directive_;
  void* variable_ = nullptr;
  const FieldFuncs* funcs_ = nullptr;
};

// One printf conversion starting after '%', expanded into out: the characters of the format used.
Result<size_t> convert(const char* start, va_list* args, std::string* out) {
  // The conversion is rebuilt in a format of its own with each '*' replaced by its number, so that
  // snprintf needs just one argument: "%*d" with 5 becomes "%5d". A width of -5 becomes "%-5d",
  // which aligns left as printf does.
  const char* p = start;
  std::string format = "%";
  while (*p && std::strchr("-+ #0", *p)) format.push_back(*p++);
  // A width or precision, given in the format or, for '*', by the next argument. Returns false
  // when it is too large to be meant.
  auto number = [&](bool precision) {
    long value = 0;
    bool given = false;
    if (*p == '*') {
      ++p;
      value = va_arg(*args, int);
      given = true;
    } else {
      while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        given = true;
        // Tested at each digit, so that a long row of digits cannot overflow the value.
        if (value > kMaxConversion) return false;
      }
    }
    if (value > kMaxConversion || value < -kMaxConversion) return false;
    if (precision && value < 0) {
      format.pop_back();  // a negative precision counts as none
    } else if (given || precision) {
      // A precision without digits is written as 0, which is what a lone '.' means to printf; a
      // width that is absent adds nothing.
      format += std::to_string(value);
    }
    return true;
  };
  bool sizes_ok = number(false);
  if (*p == '.') {
    format.push_back(*p++);
    sizes_ok = number(true) && sizes_ok;
  }
  if (!sizes_ok) {
    return Status::invalid("a conversion's width or precision is larger than " +
                           std::to_string(kMaxConversion));
  }
  bool is_long = false;
  // Only one 'l' is taken. In "%lld" the second is then read as the conversion letter and refused.
  if (*p == 'l') {
    is_long = true;
    format.push_back(*p++);
  }
  const char conversion = *p;
  if (!conversion) return Status::invalid("the format ends inside a conversion");
  format.push_back(conversion);
  char buffer[kMaxConversion + 1];
  // Stays -1 for whatever the switch does not expand, "%ls", "%lc" and "%f" among them, and is
  // reported as unsupported below.
  int n = -1;
  switch (conversion) {
    case 'd':
    case 'i':
      n = is_long ? std::snprintf(buffer, sizeof buffer, format.c_str(), va_arg(*args, long))
                  : std::snprintf(buffer, sizeof buffer, format.c_str(), va_arg(*args, int));
      break;
    case 'u':
    case 'x':
    case 'X':
      n = is_long
              ? std::snprintf(buffer, sizeof buffer, format.c_str(), va_arg(*args, unsigned long))
              : std::snprintf(buffer, sizeof buffer, format.c_str(), va_arg(*args, unsigned int));
      break;
    case 'c':
      if (is_long) break;
      n = std::snprintf(buffer, sizeof buffer, format.c_str(), va_arg(*args, int));
      break;
    case 's': {
      if (is_long) break;
      const char* text = va_arg(*args, const char*);
      n = std::snprintf(buffer, sizeof buffer, format.c_str(), text ? text : "(null)");
      break;
    }
    case '%':
      // Only the bare form is accepted; "%5%" is refused.
      if (format != "%%") break;
      buffer[0] = '%';
      n = 1;
      break;
    default:
      break;
  }
  if (n < 0) return Status::invalid("the conversion \"" + format + "\" is not supported");
  // snprintf returns the full length even when it had to cut, so an overlong result is noticed
  // here instead of being shown shortened.
  if (n > kMaxConversion) {
    return Status::invalid("the conversion \"" + format + "\" gives more than " +
                           std::to_string(kMaxConversion) + " characters");
  }
  out->assign(buffer, static_cast<size_t>(n));
  // The 1 is for the conversion letter: after the '%' of "%5d" it returns 2.
  return static_cast<size_t>(p - start) + 1;
}

FormDefinition* find_definition(FormDef handle) {
  auto& definitions = toolkit().definitions;
  auto it = definitions.find(handle);
  return it == definitions.end() ? nullptr : it->second.get();
}

// Keeps the message for the toolkit and logs it; the definition's own error is set apart from
// this, by Builder::fail() or append_to_definition().
void report(const std::string& what) {
  toolkit().form_def_error = what;
  log_fault(core::kLibraryFault.source, core::kLibraryFault.code, "form definition: " + what);
}

}  // namespace

bool append_to_definition(FormDefinition& definition, const char* format, va_list* args) {
  if (!definition.error.empty()) return false;
  if (definition.finished) {
    // Adding to a finished definition spoils it as well: form_open() then returns 0 for it.
    definition.error = "the definition is already finished";
    return false;
  }
  // Each call has its own Builder, but the position lives in the definition, so the next format
  // goes on where this one stopped.
  Builder builder(definition, args);
  std::string expanded;
  for (const char* p = format; *p && !builder.failed(); ++p) {
    if (*p != '%') {
      builder.feed(*p);
      continue;
    }
    const Result<size_t> used = convert(p + 1, args, &expanded);
    if (!used) {
      builder.fail(used.message());
      break;
    }
    for (char c : expanded) builder.feed(c);
    // Lands on the conversion letter; the loop's own step goes past it.
    p += *used;
  }
  builder.finish();
  return definition.error.empty();
}

}  // namespace zelko::screen

using namespace zelko::screen;

ZELKO_API FormDef form_def_new(void) {
  const uint32_t handle = new_handle();
  toolkit().definitions[handle] = std::make_unique<FormDefinition>();
  return handle;
}

// Returns 0 on success and 1 on a fault. The arguments must match the conversions and the "@f["
// directives in the order they appear, as nothing here can check their types.
ZELKO_API int form_def_printf(FormDef def, const char* format, ...) {
  FormDefinition* definition = find_definition(def);
  if (!definition || !format) {
    report(definition ? "form_def_printf was given no format" : "no such form definition");
    return 1;
  }
  va_list args;
  va_start(args, format);
  const bool ok = append_to_definition(*definition, format, &args);
  va_end(args);
  if (!ok) {
    report("\"" + std::string(format) + "\": " + definition->error);
    return 1;
  }
  return 0;
}

ZELKO_API int form_def_finish(FormDef def) {
  FormDefinition* definition = find_definition(def);
  if (!definition) {
    report("no such form definition");
    return 1;
  }
  // Not reported again: form_def_printf did so when the fault arose.
  if (!definition->error.empty()) return 1;
  FormLayout& layout = definition->layout;
  // The form is the smallest that holds its content, counted from row 0 and column 0, then cut to
  // the screen: a text of 20 characters at column 70 asks for 90 columns and gets 80.
  int width = 0, height = 0;
  for (const FixedText& text : layout.texts) {
    width = std::max(width, text.column + static_cast<int>(text.text.size()));
    height = std::max(height, text.row + 1);
  }
  for (const Field& field : layout.fields) {
    width = std::max(width, field.column + field.display_width());
    height = std::max(height, field.row + 1);
  }
  layout.width = std::min(width, kColumns);
  layout.height = std::min(height, kRows);
  definition->finished = true;
  return 0;
}

ZELKO_API FormHandle form_open(FormDef def) {
  auto& definitions = toolkit().definitions;
  auto it = definitions.find(def);
  if (it == definitions.end()) {
    report("form_open: no such form definition");
    return 0;
  }
  // The definition leaves the table before it is checked, so its handle is spent even when the
  // form cannot be opened.
  std::unique_ptr<FormDefinition> definition = std::move(it->second);
  definitions.erase(it);
  if (!definition->error.empty()) return 0;
  if (!definition->finished) {
    report("form_open: the definition was not finished with form_def_finish");
    return 0;
  }
  std::unique_ptr<Form> form = form_from_layout(definition->layout);
  const FormHandle handle = form->handle;
  // The variables are noted before the form is moved away. Binding waits until the form is in the
  // table, because field_bind() is given only the handle.
  std::vector<void*> variables;
  for (const Field& field : form->fields) variables.push_back(field.variable);
  toolkit().forms[handle] = std::move(form);
  for (size_t i = 0; i < variables.size(); ++i) {
    if (variables[i]) field_bind(handle, static_cast<int>(i), variables[i]);
  }
  return handle;
}
