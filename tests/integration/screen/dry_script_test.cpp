// A script that runs dry ends every running form, so that a test never hangs; the idle hook
// may add keys first.
#include <gtest/gtest.h>

#include "host/screen/keys.h"
#include "tests/integration/screen/screen_fixture.h"

namespace zelko::screen::testing {
namespace {

FormHandle simple_form(int row) {
  const FormDef def = form_def_new();
  form_def_printf(def, "@p[0,0]@f[######]", nullptr, &string_funcs);
  form_def_finish(def);
  const FormHandle form = form_open(def);
  form_set_position(form, row, 5);
  return form;
}

int inner_result = -1;
bool outer_went_on = false;

int OpenInnerOnF2(FormHandle, int key) {
  if (key != KEY_F2) return 0;
  const FormHandle inner = simple_form(10);
  form_set_result(inner, 3);
  inner_result = form_run(inner);
  form_close(inner);
  outer_went_on = true;
  return 1;
}

class DryScriptTest : public ScreenTest {};

TEST_F(DryScriptTest, EndsTheInnerAndTheOuterForm) {
  inner_result = -1;
  outer_went_on = false;
  const FormHandle outer = simple_form(2);
  form_set_key_handler(outer, OpenInnerOnF2);
  form_set_result(outer, 4);
  screen().push_keys({KEY_F2, key_for_char('a')});
  EXPECT_EQ(form_run(outer), 4);
  EXPECT_EQ(inner_result, 3);  // the popup ended with what it had
  EXPECT_TRUE(outer_went_on);
  EXPECT_TRUE(screen().script_ran_dry());
  // The outer form got no key after the popup: 'a' went to the popup's field.
  EXPECT_STREQ(field_get_text(outer, 0), "");
  // Once it has unwound, a new run reads keys again.
  screen().push_keys({key_for_char('b'), KEY_ESC});
  EXPECT_EQ(form_run(outer), 0);
  EXPECT_STREQ(field_get_text(outer, 0), "b     ");
  EXPECT_FALSE(screen().script_ran_dry());
}

TEST_F(DryScriptTest, TheIdleHookMayAddKeys) {
  const FormHandle form = simple_form(2);
  int calls = 0;
  screen().on_idle([&] {
    if (++calls == 1) screen().type_text("hi");
  });
  form_set_result(form, 6);
  EXPECT_EQ(form_run(form), 6);
  EXPECT_EQ(calls, 2);
  EXPECT_STREQ(field_get_text(form, 0), "hi    ");
}

TEST_F(DryScriptTest, WithoutABackendFormsEndAtOnce) {
  set_backend(nullptr);
  const FormHandle form = simple_form(2);
  EXPECT_EQ(form_run(form), 0);
  EXPECT_EQ(key_read(), 0);
  EXPECT_EQ(key_ready(), 0);
}

}  // namespace
}  // namespace zelko::screen::testing
