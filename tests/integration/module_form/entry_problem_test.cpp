// A refused run says which entry is wrong: message 8 in the form's prompt line, the field and
// the reason in words on the status line's last row, and the cursor on that field, ready to be
// typed over. A run whose entries pass takes the reason away.
#include "module/form/entry_problem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "host/screen/canvas.h"
#include "host/screen/keys.h"
#include "host/services/status_line.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/integration/report/report_fixture.h"

namespace zelko::testing {
namespace {

using ::testing::HasSubstr;

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The last screen row of a captured screen.
std::string LastRow(const std::string& screen) { return screen.substr(screen.rfind('\n') + 1); }

class EntryProblemTest : public ReportTest {
 protected:
  void SetUp() override { Doctor("SMITH", "SMITH", "JANE"); }
};

TEST_F(EntryProblemTest, TheStatusLineNamesTheFieldAndTheReason) {
  struct Case {
    Form form;
    int field;
    const char* reason;
  } cases[] = {
      {{.code = "SMYTHE"}, FIELD_CODE, "Doctor code SMYTHE is not in the directory: F3 looks up"},
      {{.code = "  smythe"}, FIELD_CODE, "Doctor code smythe is not in the directory: F3 looks up"},
      {{.start = "13/45/26"}, FIELD_START_DATE, "From date 13/45/26 is not a date"},
      {{.end = "02/30/26"}, FIELD_END_DATE, "To date 02/30/26 is not a date"},
      {{.end = "1212/25/26"}, FIELD_END_DATE, "To date 1212/25/26 is not a date"},
      {{.start = "03/17/26", .end = "03/16/26"}, FIELD_END_DATE, "To date is before From date"},
      {{.site = "Nowhere"}, FIELD_SITE, "Destination Nowhere is not a site: F3 chooses one"},
      {{.site = ""}, FIELD_SITE, "Destination is blank: F3 chooses a site"},
      {{.site = std::string(30, 'W')},
       FIELD_SITE,
       "Destination WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW is not a site: F3 chooses one"},
      // Every check runs; the last one that failed is the one the cursor goes to and named.
      {{.code = "SMYTHE", .start = "xx", .site = "Nowhere"},
       FIELD_SITE,
       "Destination Nowhere is not a site: F3 chooses one"},
      {{.code = "SMYTHE", .end = "xx"}, FIELD_END_DATE, "To date xx is not a date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Outcome out = Run(c.form);
    EXPECT_EQ(out.field, c.field);
    EXPECT_THAT(out.screen, HasSubstr(Message(8)));
    EXPECT_EQ(Trimmed(LastRow(out.screen)), std::string(" ") + c.reason);
    // The module's teardown takes it away with the form.
    EXPECT_EQ(services::entry_status_text(), "");
  }
}

TEST_F(EntryProblemTest, APassingRunTakesTheReasonAway) {
  std::string refused, passed;
  IdleSteps steps(lab().screen());
  steps.then([&] {
    field_set_text(report_form, "02/30/26", FIELD_END_DATE);
    lab().screen().push_key(KEY_F2);
  });
  steps.then([&] {
    refused = services::entry_status_text();
    field_set_text(report_form, "03/16/26", FIELD_END_DATE);
    lab().screen().push_key(KEY_F2);
  });
  steps.then([&] { passed = services::entry_status_text(); });
  lab().run_module();
  ASSERT_EQ(steps.ran(), 3u);
  EXPECT_EQ(refused, "To date 02/30/26 is not a date");
  EXPECT_EQ(passed, "");
  EXPECT_EQ(entry_problem.field, -1);
}

TEST_F(EntryProblemTest, TheRefusedFieldIsTypedOverEvenWhenTheCursorStayedThere) {
  std::string after;
  int field = -1;
  IdleSteps steps(lab().screen());
  steps.then([&] {
    ASSERT_EQ(form_goto_field(report_form, FIELD_END_DATE), 0);
    lab().screen().type_text("02/30/26");
    lab().screen().push_key(KEY_F2);
  });
  steps.then([&] {
    field = form_current_field(report_form);
    lab().screen().type_text("03/16/26");
  });
  steps.then([&] { after = field_get_text(report_form, FIELD_END_DATE); });
  lab().run_module();
  ASSERT_EQ(steps.ran(), 3u);
  EXPECT_EQ(field, FIELD_END_DATE);
  EXPECT_EQ(Trimmed(after), "03/16/26");
}

}  // namespace
}  // namespace zelko::testing
