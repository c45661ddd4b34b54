// The output throttle: the model is always exact, the backend sees it at most about 30 times a
// second during long loops, and always before a key is waited for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/integration/screen/screen_fixture.h"

namespace zelko::screen::testing {
namespace {

using ::testing::HasSubstr;

class ThrottleTest : public ScreenTest {
 protected:
  FormHandle counter_form() {
    const FormDef def = form_def_new();
    form_def_printf(def, "@p[0,0]Results scanned @f[##########]", nullptr, &string_funcs);
    form_def_finish(def);
    const FormHandle form = form_open(def);
    form_set_position(form, 2, 2);
    form_set_width(form, 40);
    form_set_height(form, 2);
    form_repaint(form);
    return form;
  }
};

TEST_F(ThrottleTest, ALongLoopOfRedrawsPresentsRarely) {
  set_fake_milliseconds(10'000);
  const FormHandle form = counter_form();
  screen_flush();
  const int start = screen().presents();
  char text[16];
  for (int i = 1; i <= 10'000; ++i) {
    std::snprintf(text, sizeof text, "%d", i);
    field_set_text(form, text, 0);
    field_redraw(form, 0);
    screen_flush();
  }
  // The clock stood still: nothing more reached the backend...
  EXPECT_EQ(screen().presents(), start);
  // ...but the model holds the last count.
  EXPECT_THAT(screen_row(2), HasSubstr("Results scanned 10000"));
  EXPECT_THAT(screen().row(2), ::testing::Not(HasSubstr("10000")));

  // Once the interval has passed the next redraw shows the screen, once.
  set_fake_milliseconds(10'000 + kPresentIntervalMs);
  field_redraw(form, 0);
  field_redraw(form, 0);
  EXPECT_EQ(screen().presents(), start + 1);
  EXPECT_THAT(screen().row(2), HasSubstr("Results scanned 10000"));
}

TEST_F(ThrottleTest, PresentsFollowTheClockInALoop) {
  set_fake_milliseconds(0);
  const FormHandle form = counter_form();
  screen_flush();
  const int start = screen().presents();
  // One second of redraws, a millisecond apart: about 30 presents, not 1000.
  for (int ms = 1; ms <= 1000; ++ms) {
    set_fake_milliseconds(static_cast<uint64_t>(ms));
    field_set_text(form, std::to_string(ms).c_str(), 0);
    field_redraw(form, 0);
  }
  const int presents = screen().presents() - start;
  EXPECT_GE(presents, 25);
  EXPECT_LE(presents, 31);
}

TEST_F(ThrottleTest, TheScreenIsShownBeforeEveryWaitForAKey) {
  set_fake_milliseconds(5'000);
  const FormHandle form = counter_form();
  field_set_text(form, "7", 0);
  field_redraw(form, 0);
  std::string at_wait;
  screen().on_idle([&] { at_wait = screen().row(2); });
  form_run(form);
  EXPECT_THAT(at_wait, HasSubstr("Results scanned 7"));
}

}  // namespace
}  // namespace zelko::screen::testing
