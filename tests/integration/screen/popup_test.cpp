// Popups over a form: what lies under a popup comes back when it closes, the shadow, the
// border with title and prompt line, and forms over the host canvas.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "host/screen/keys.h"
#include "tests/integration/screen/screen_fixture.h"

namespace zelko::screen::testing {
namespace {

using ::testing::HasSubstr;

// Two forms serve these tests: a bordered main form that nearly fills the screen, and a small
// popup placed over it or over the canvas. Tests paint the lower layer, open the popup, and
// compare whole screens taken before, during and after. OpenPopupOnF2 runs the popup from inside
// the main form's key handler, so one form_run is nested in another and a single idle callback
// serves both. It hands its results to the test through file-level variables, as a key handler
// receives no context of its own.
FormHandle main_form() {
  const FormDef def = form_def_new();
  form_def_printf(def, "@p[1,2]Doctor code @f[########]", nullptr, &string_funcs);
  form_def_printf(def, "@p[3,2]Destination @f[##############################]", nullptr,
                  &string_funcs);
  form_def_finish(def);
  const FormHandle form = form_open(def);
  form_set_position(form, 2, 1);
  form_set_width(form, 78);
  form_set_height(form, 21);
  form_set_border(form, &bd_prompt);
  form_set_title(form, "Report");
  form_set_colours(form, 0x70, 0x17, 0x1E);
  field_set_text(form, "Screen", 1);
  return form;
}

// Position and size describe the content, rows 6 to 10 and columns 30 to 49. The border lies
// outside it, on rows 5 and 11 and columns 29 and 50, and the shadow falls beyond that.
FormHandle popup() {
  const FormDef def = form_def_new();
  form_def_printf(def, "@p[1,2]Leave now?");
  form_def_printf(def, "@p[3,4]@f[ Yes ]", nullptr, &gmenu_funcs);
  form_def_finish(def);
  const FormHandle form = form_open(def);
  form_set_position(form, 6, 30);
  form_set_width(form, 20);
  form_set_height(form, 5);
  form_set_border(form, &bd_1);
  form_set_popup_look(form, 1);
  form_set_colours(form, 0x70, 0x70, 0x1F);
  form_set_mouse(form, sedmou_GreedyClick);
  return form;
}

class PopupTest : public ScreenTest {};

std::string before_popup, during_popup, after_popup;
int shadow_attr = 0;

// The nested form_run returns once ESC ends the popup. form_close must follow, as it is the
// closing that brings back the main form's cells. Returning 1 marks F2 as used; other keys return
// 0 and stay with the form.
int OpenPopupOnF2(FormHandle, int key) {
  if (key != KEY_F2) return 0;
  before_popup = screen_text();
  const FormHandle p = popup();
  form_repaint(p);
  form_run(p);
  form_close(p);
  return 1;
}

TEST_F(PopupTest, TheScreenUnderAPopupComesBackWhenItCloses) {
  const FormHandle form = main_form();
  form_set_key_handler(form, OpenPopupOnF2);
  int waits = 0;
  // Wait 1 belongs to the main form, wait 2 to the popup's nested loop, and wait 3 to the main
  // form again. Nothing is pushed at the third, so the outer form_run ends there.
  screen().on_idle([&] {
    ++waits;
    if (waits == 1) {
      screen().push_key(KEY_F2);
    } else if (waits == 2) {
      during_popup = screen().text();
      // The popup's bottom right corner is at row 11, column 50. Row 12, column 52 is one row and
      // two columns further, in the corner of the shadow.
      shadow_attr = screen().cell(12, 52).attr;  // right of the bottom border, one row down
      screen().push_key(KEY_ESC);
    } else if (waits == 3) {
      after_popup = screen().text();
    }
  });
  form_repaint(form);
  form_run(form);
  EXPECT_THAT(during_popup, HasSubstr("Leave now?"));
  EXPECT_EQ(shadow_attr, 0x08);
  EXPECT_THAT(after_popup, ::testing::Not(HasSubstr("Leave now?")));
  EXPECT_EQ(after_popup, before_popup);
  EXPECT_THAT(after_popup, HasSubstr("Destination Screen"));
}

TEST_F(PopupTest, BorderCarriesTitleAndPromptLine) {
  const FormHandle form = main_form();
  form_set_prompt(form, "Checking the form");
  form_repaint(form);
  const std::string top = screen_row(1);
  // The row is UTF-8 text, so three bytes are one box-drawing character.
  EXPECT_EQ(top.substr(0, 3), "\u2554");
  EXPECT_THAT(top, HasSubstr("\u2550 Report \u2550"));
  // Content rows 2 to 22, the prompt line at 23 inside the frame, the bottom border at 24.
  EXPECT_THAT(screen_row(23), HasSubstr("\u2551 Checking the form"));
  EXPECT_EQ(screen_row(24).substr(0, 3), "\u255A");
  EXPECT_EQ(screen_cell(23, 2).attr, 0x1F);  // the prompt in the border colour
  // An empty prompt wipes the old text at once, without another form_repaint.
  form_set_prompt(form, "");
  EXPECT_THAT(screen_row(23), ::testing::Not(HasSubstr("Checking")));
}

TEST_F(PopupTest, FormsLieOverTheCanvasAndLeaveItWhole) {
  canvas::clear(0x07);
  canvas::box(0, 0, 25, 80, 0x1F, canvas::Lines::kDouble, "Error log");
  canvas::text(12, 30, "nothing logged", 0x07);
  const std::string plain = screen_text();
  EXPECT_THAT(plain, HasSubstr("\u2550 Error log \u2550"));
  const FormHandle p = popup();
  form_repaint(p);
  EXPECT_THAT(screen_text(), HasSubstr("Leave now?"));
  // Row 7, column 33 shows the "e" of "Leave now?" on the screen, while the canvas below still
  // holds a blank. That is why closing the popup can give back the plain screen.
  EXPECT_EQ(canvas::cell(7, 33).ch, ' ');  // the canvas itself is untouched
  form_close(p);
  EXPECT_EQ(screen_text(), plain);
}

TEST_F(PopupTest, CanvasRegionsSaveAndRestore) {
  canvas::text(5, 10, "under", 0x17);
  // The region covers rows 4 to 6 and columns 8 to 19. "under" starts two columns into it, hence
  // two blanks before the word and five after it, while row 3 keeps its fill.
  const canvas::Region saved = canvas::save(4, 8, 3, 12);
  canvas::fill(0, 0, 25, 80, 'x', 0x07);
  canvas::restore(saved);
  EXPECT_EQ(screen_row(5).substr(8, 12), "  under     ");
  EXPECT_EQ(screen_row(3).substr(8, 3), "xxx");
  EXPECT_EQ(screen_cell(5, 10).attr, 0x17);
  // A region partly off the screen keeps what lies on it.
  const canvas::Region edge = canvas::save(23, 75, 5, 10);
  EXPECT_EQ(edge.height, 2);
  EXPECT_EQ(edge.width, 5);
}

TEST_F(PopupTest, CanvasPaintsTextBoxesAndTheCursor) {
  canvas::text_utf8(0, 0, "\u221A done \u20AC", 0x0A);
  EXPECT_EQ(screen_cell(0, 0).ch, 251);
  // The text is turned into the screen's one-byte characters: the root sign has a code, the euro
  // sign has none and becomes "?". Ten bytes are compared since the root sign takes three in
  // UTF-8.
  EXPECT_EQ(screen_row(0).substr(0, 10), "\u221A done ?");
  canvas::paint(0, 0, 1, 4, 0x70);
  EXPECT_EQ(screen_cell(0, 3).attr, 0x70);
  EXPECT_EQ(screen_cell(0, 4).attr, 0x0A);
  canvas::show_cursor(3, 4);
  // Cursor changes reach the backend only with a present, so each one is presented before it is
  // checked.
  present();
  EXPECT_TRUE(screen().cursor_visible());
  EXPECT_EQ(screen().cursor_row(), 3);
  canvas::hide_cursor();
  present();
  EXPECT_FALSE(screen().cursor_visible());
  // read_input gives pushed keys first and says when no more input can come.
  key_push(KEY_F1);
  EXPECT_EQ(read_input(100).key, KEY_F1);
  // The queue is now empty and the headless backend has nothing more to give, so the key is 0 and
  // input_ended tells this apart from a mere timeout.
  EXPECT_EQ(read_input(100).key, 0);
  EXPECT_TRUE(input_ended());
}

}  // namespace
}  // namespace zelko::screen::testing
