// Forms built from a format: printf conversions, "@p[row,col]" and "@f[picture]", read back
// from the drawn screen and the fields made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/integration/screen/screen_fixture.h"

namespace zelko::screen {
namespace {

using ::testing::HasSubstr;

class FormDefTest : public testing::ScreenTest {
 protected:
  // Opens the definition as a borderless form at the screen's top-left and returns row r of
  // the screen, cut to the given length.
  std::string drawn(FormDef def, int r, size_t length) {
    EXPECT_EQ(form_def_finish(def), 0) << last_form_def_error();
    form_ = form_open(def);
    EXPECT_NE(form_, 0u) << last_form_def_error();
    form_set_position(form_, 0, 0);
    form_set_border(form_, nullptr);
    form_repaint(form_);
    return screen_row(r).substr(0, length);
  }
  FormHandle form_ = 0;
};

struct ConversionCase {
  std::string expected;
  std::function<int(FormDef)> print;
};

TEST_F(FormDefTest, ExpandsPrintfConversions) {
  const std::vector<ConversionCase> cases = {
      {"42|   42|42   |00042|+42| 42",
       [](FormDef d) {
         return form_def_printf(d, "%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42, 42);
       }},
      {"-7 4294967295 ff FF 0xff",
       [](FormDef d) {
         return form_def_printf(d, "%i %u %x %X %#x", -7, 4294967295u, 255, 255, 255);
       }},
      {"123456789012 9876543210 ABCDEF12",
       [](FormDef d) {
         return form_def_printf(d, "%ld %lu %lX", 123456789012L, 9876543210UL, 0xABCDEF12UL);
       }},
      {"hello|hel|   hello|hello   |(null)",
       [](FormDef d) {
         return form_def_printf(d, "%s|%.3s|%8s|%-8s|%s", "hello", "hello", "hello", "hello",
                                static_cast<const char*>(nullptr));
       }},
      {"A 100% x", [](FormDef d) { return form_def_printf(d, "%c 100%% %c", 'A', 'x'); }},
      {"   42|ab|42   ",
       [](FormDef d) { return form_def_printf(d, "%*d|%.*s|%*d", 5, 42, 2, "abc", -5, 42); }},
      {"a@b @ c", [](FormDef d) { return form_def_printf(d, "a@b @ c"); }},
  };
  for (const ConversionCase& c : cases) {
    reset();
    const FormDef def = form_def_new();
    ASSERT_EQ(c.print(def), 0) << c.expected << ": " << last_form_def_error();
    EXPECT_EQ(drawn(def, 0, c.expected.size()), c.expected);
  }
}

TEST_F(FormDefTest, PlacesTextAndFields) {
  char variable[4] = {'a', 'b', 'c', 'd'};
  const FormDef def = form_def_new();
  ASSERT_EQ(form_def_printf(def, "@p[%d,%d]Name:", 1, 2), 0);
  ASSERT_EQ(form_def_printf(def, "@p[1,9]@f[ #### ]", variable, &string_funcs), 0);
  ASSERT_EQ(form_def_printf(def, "@p[3,0]one\ntwo"), 0);
  const std::string row1 = drawn(def, 1, 20);
  EXPECT_EQ(row1, "  Name:   abcd      ");
  EXPECT_EQ(screen_row(3).substr(0, 3), "one");
  EXPECT_EQ(screen_row(4).substr(0, 3), "two");
  ASSERT_EQ(form_field_count(form_), 1);
  EXPECT_EQ(field_width(form_, 0), 4);  // the '#' characters are the field's text
  EXPECT_EQ(field_get_var(form_, 0), variable);
  EXPECT_STREQ(field_get_text(form_, 0), "abcd");
}

TEST_F(FormDefTest, FieldArgumentsComeWhereTheDirectiveIs) {
  char first[2] = {'x', 'y'}, second[3] = {'p', 'q', 'r'};
  const FormDef def = form_def_new();
  // "@f[" in the format takes its two arguments before the %s that fills its picture...
  ASSERT_EQ(form_def_printf(def, "@p[0,0]@f[%s]", first, &string_funcs, "##"), 0);
  // ...and a directive that a %s brings takes them after that argument.
  ASSERT_EQ(form_def_printf(def, "@p[1,0]%s", "@f[###]", second, &gmenu_funcs), 0);
  drawn(def, 0, 1);
  EXPECT_EQ(field_get_var(form_, 0), first);
  EXPECT_EQ(field_get_var(form_, 1), second);
  EXPECT_EQ(field_width(form_, 1), 3);
  EXPECT_STREQ(field_get_text(form_, 1), "pqr");
}

TEST_F(FormDefTest, ThePickListRowsAreBuiltAsTheListMakesThem) {
  // A marker for column widths 1, 30, 1 and a row at column 1, as the pick list builds them.
  const std::string marker = "@f[ " + std::string(30, '#') + " ]";
  const FieldFuncs row_funcs = {nullptr, nullptr, field_key_string, nullptr, nullptr, 0};
  const FormDef def = form_def_new();
  for (int r = 0; r < 3; ++r) {
    ASSERT_EQ(form_def_printf(def, "@p[%d,%d]", r, 1), 0);
    ASSERT_EQ(form_def_printf(def, marker.c_str(), nullptr, &row_funcs), 0);
  }
  ASSERT_EQ(form_def_finish(def), 0);
  const FormHandle form = form_open(def);
  ASSERT_NE(form, 0u);
  ASSERT_EQ(form_field_count(form), 3);
  EXPECT_EQ(field_width(form, 2), 30);
  field_set_text(form, "Printer room 2", 1);
  form_set_position(form, 3, 25);
  form_set_width(form, 34);
  form_set_height(form, 3);
  form_set_border(form, &bd_prompt);
  form_repaint(form);
  // Inside the border: a blank column, blank filler, the 30 characters, blank filler, a blank.
  const std::string expected = "\u2551  Printer room 2" + std::string(16, ' ') + "  \u2551";
  EXPECT_EQ(screen_row(4).substr(24, expected.size()), expected);
}

struct FaultCase {
  const char* format;
  const char* message;
};

TEST_F(FormDefTest, FaultsFailTheDefinitionWithAReason) {
  const std::vector<FaultCase> cases = {
      {"%f", "the conversion \"%f\" is not supported"},
      {"%ls", "the conversion \"%ls\" is not supported"},
      {"%", "the format ends inside a conversion"},
      {"%5000d", "larger than 1000"},
      {"@p[1]", "\"@p[1]\" is not a position"},
      {"@p[a,b]", "is not a position"},
      {"@p[1,2", "\"@p[\" has no closing \"]\""},
      {"@f[##", "\"@f[\" has no closing \"]\""},
      {"@f[]", "\"@f[]\" has no width"},
      {"@f[##-##]", "a field's '#' characters must stand together"},
  };
  for (const FaultCase& c : cases) {
    const FormDef def = form_def_new();
    EXPECT_NE(form_def_printf(def, c.format, nullptr, &string_funcs), 0) << c.format;
    EXPECT_THAT(last_form_def_error(), HasSubstr(c.message)) << c.format;
    // The definition stays failed: nothing more is added, and no form comes of it.
    EXPECT_NE(form_def_printf(def, "text"), 0);
    EXPECT_NE(form_def_finish(def), 0);
    EXPECT_EQ(form_open(def), 0u);
  }
}

TEST_F(FormDefTest, HandlesMustBeLiveAndFinished) {
  EXPECT_NE(form_def_printf(12345, "x"), 0);
  EXPECT_NE(form_def_finish(12345), 0);
  EXPECT_EQ(form_open(12345), 0u);
  const FormDef def = form_def_new();
  ASSERT_EQ(form_def_printf(def, "x"), 0);
  EXPECT_EQ(form_open(def), 0u);  // not finished
  EXPECT_THAT(last_form_def_error(), HasSubstr("not finished"));
  EXPECT_EQ(form_open(def), 0u);  // consumed even so
}

}  // namespace
}  // namespace zelko::screen
