// The pick list on the real toolkit with the headless screen: a window of the visible rows
// only, scrolled by asking the item callback.
#include "module/routing/pick_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/integration/module_form/module_steps.h"
#include "tests/support/test_installation.h"

using ::testing::HasSubstr;
using ::testing::Not;
using zelko::testing::IdleSteps;
using zelko::testing::TestInstallation;

namespace {

// A list of items "Item 01" ... with ids 1, 2, ...; the callback counts what it was asked.
struct ItemList {
  int count = 0;
  int32_t current = 0;
  char text[200] = {};
  std::vector<int> requests;
};
ItemList items;

void Produce(int32_t id) {
  items.current = id;
  char name[32];
  std::snprintf(name, sizeof name, "Item %02d", id);
  std::memset(items.text, ' ', 30);
  std::memcpy(items.text, name, std::strlen(name));
}

int ItemCallback(int request) {
  items.requests.push_back(request);
  if (items.count == 0) return 0;
  switch (request) {
    case LIST_FIRST:
      Produce(1);
      return 1;
    case LIST_LAST:
      Produce(items.count);
      return 1;
    case LIST_NEXT:
      if (items.current >= items.count) return 0;
      Produce(items.current + 1);
      return 1;
    case LIST_PREV:
      if (items.current <= 1) return 0;
      Produce(items.current - 1);
      return 1;
    default:
      return 0;
  }
}

const int kSiteWidths[] = {1, 30, 1};

PickListLayout SiteLayout(int column = 25) {
  PickListLayout layout = {};
  layout.regular_colour = 0x70;
  layout.background_colour = 0x70;
  layout.selected_colour = 0x1F;
  layout.border_colour = 0x74;
  layout.row = 3;
  layout.column = column;
  layout.lines = 20;
  layout.column_count = 3;
  layout.column_widths = kSiteWidths;
  return layout;
}

// The items shown on the screen, top to bottom.
std::vector<int> ShownItems(const std::string& screen) {
  std::vector<int> shown;
  size_t at = 0;
  while ((at = screen.find("Item ", at)) != std::string::npos) {
    shown.push_back(std::stoi(screen.substr(at + 5, 2)));
    at += 7;
  }
  return shown;
}

std::vector<int> Range(int first, int last) {
  std::vector<int> range;
  for (int i = first; i <= last; ++i) range.push_back(i);
  return range;
}

class PickListTest : public ::testing::Test {
 protected:
  void SetUp() override { items = ItemList{}; }

  // Opens the list and runs the steps; each step sees the row under the cursor.
  int Run(int count, const PickListLayout& layout = SiteLayout()) {
    items.count = count;
    return PickList(ItemCallback, &items.current, items.text, &layout);
  }

  // The item on the row in the selected colour: the list hides the cursor. -1 for none.
  int ItemUnderCursor() {
    const auto& screen = lab_.screen();
    for (int r = 0; r < 25; ++r) {
      const std::string line = screen.row(r);
      const size_t at = line.find("Item ");
      if (at == std::string::npos) continue;
      for (int c = 0; c < 80; ++c) {
        if (screen.cell(r, c).ch != 'I') continue;
        if (screen.cell(r, c).attr == SiteLayout().selected_colour)
          return std::stoi(line.substr(at + 5, 2));
        break;
      }
    }
    return -1;
  }

  // Rows between the window's top and bottom borders, counted down its left border.
  int WindowRows() {
    const auto& screen = lab_.screen();
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        const unsigned char ch = screen.cell(r, c).ch;
        if (ch != 0xC9 && ch != 0xDA) continue;  // a top-left corner
        int rows = 0;
        while (r + 1 + rows < 25 && (screen.cell(r + 1 + rows, c).ch == 0xBA ||
                                     screen.cell(r + 1 + rows, c).ch == 0xB3)) {
          ++rows;
        }
        return rows;
      }
    }
    return -1;
  }

  TestInstallation lab_;
};

TEST_F(PickListTest, NoItemsShowsNothing) {
  IdleSteps steps(lab_.screen());
  steps.then([] {});
  EXPECT_EQ(Run(0), 4);
  EXPECT_EQ(steps.ran(), 0u);
  EXPECT_EQ(items.requests, std::vector<int>{LIST_FIRST});
}

TEST_F(PickListTest, ThreeItemsGetAThreeRowWindow) {
  std::string screen;
  int first_cursor = -1;
  size_t asked_before = 0;
  std::string after_down;
  int window_rows = 0;
  IdleSteps steps(lab_.screen());
  steps
      .then([&] {
        screen = lab_.screen().text();
        window_rows = WindowRows();
        first_cursor = ItemUnderCursor();
        lab_.screen().push_keys({KEY_DOWN, KEY_DOWN});
      })
      .then([&] {
        asked_before = items.requests.size();
        lab_.screen().push_key(KEY_DOWN);  // on the last row
      })
      .then([&] {
        after_down = lab_.screen().text();
        lab_.screen().push_key(KEY_ESC);
      });
  EXPECT_EQ(Run(3), -1);
  EXPECT_EQ(ShownItems(screen), Range(1, 3));
  EXPECT_EQ(first_cursor, 1);
  EXPECT_THAT(screen, HasSubstr("ESC to exit"));
  EXPECT_THAT(screen, Not(HasSubstr("Item 04")));
  ASSERT_GT(items.requests.size(), asked_before);
  EXPECT_EQ(std::vector<int>(items.requests.begin() + asked_before, items.requests.end()),
            std::vector<int>{LIST_NEXT});
  EXPECT_EQ(ShownItems(after_down), Range(1, 3));
  // Three rows and the prompt line inside the border.
  EXPECT_EQ(window_rows, 3 + 1);
}

TEST_F(PickListTest, FortyItemsScrollThroughTwentyRows) {
  struct Seen {
    std::vector<int> shown;
    int cursor;
  };
  std::vector<Seen> seen;
  auto look = [&] { seen.push_back({ShownItems(lab_.screen().text()), ItemUnderCursor()}); };
  IdleSteps steps(lab_.screen());
  steps.then([&] {
    look();  // 0: the first twenty
    for (int i = 0; i < 19; ++i) lab_.screen().push_key(KEY_DOWN);
  });
  steps.then([&] {
    look();  // 1: the cursor on the last row
    lab_.screen().push_key(KEY_DOWN);
  });
  steps.then([&] {
    look();  // 2: one item scrolled in at the bottom
    lab_.screen().push_key(KEY_PGDN);
  });
  steps.then([&] {
    look();  // 3: paged down to the end, cursor on the first row
    lab_.screen().push_key(KEY_PGUP);
  });
  steps.then([&] {
    look();  // 4: paged back up
    lab_.screen().push_key(KEY_END);
  });
  steps.then([&] {
    look();  // 5: the last twenty
    lab_.screen().push_key(KEY_HOME);
  });
  steps.then([&] {
    look();  // 6: the first twenty again
    lab_.screen().push_key(KEY_UP);
  });
  steps.then([&] {
    look();  // 7: nothing before the first
    lab_.screen().push_key(KEY_ESC);
  });
  EXPECT_EQ(Run(40), -1);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].shown, Range(1, 20));
  EXPECT_EQ(seen[0].cursor, 1);
  EXPECT_EQ(seen[1].shown, Range(1, 20));
  EXPECT_EQ(seen[1].cursor, 20);
  EXPECT_EQ(seen[2].shown, Range(2, 21));
  EXPECT_EQ(seen[2].cursor, 21);
  EXPECT_EQ(seen[3].shown, Range(21, 40));
  EXPECT_EQ(seen[3].cursor, 21);
  EXPECT_EQ(seen[4].shown, Range(1, 20));
  EXPECT_EQ(seen[4].cursor, 1);
  EXPECT_EQ(seen[5].shown, Range(21, 40));
  EXPECT_EQ(seen[5].cursor, 40);
  EXPECT_EQ(seen[6].shown, Range(1, 20));
  EXPECT_EQ(seen[6].cursor, 1);
  EXPECT_EQ(seen[7].shown, Range(1, 20));
  EXPECT_EQ(seen[7].cursor, 1);
}

TEST_F(PickListTest, EnterChoosesTheRow) {
  IdleSteps steps(lab_.screen());
  steps.keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});
  EXPECT_EQ(Run(40), 0);
  EXPECT_EQ(items.current, 5);
  EXPECT_EQ(std::string(items.text, 30), "Item 05" + std::string(23, ' '));
}

TEST_F(PickListTest, EscLeavesWithoutAChoice) {
  IdleSteps steps(lab_.screen());
  steps.keys({KEY_DOWN, KEY_DOWN, KEY_ESC});
  EXPECT_EQ(Run(40), -1);
  // The text is what the callback wrote last: the twentieth item of the first fill.
  EXPECT_EQ(std::string(items.text, 7), "Item 20");
}

TEST_F(PickListTest, TypingChangesNothing) {
  std::string before, after;
  IdleSteps steps(lab_.screen());
  steps
      .then([&] {
        before = lab_.screen().text();
        lab_.screen().type_text("ab");
        lab_.screen().push_keys({KEY_BACKSPACE, KEY_INS, KEY_DEL, KEY_CLEAR});
      })
      .then([&] {
        after = lab_.screen().text();
        lab_.screen().push_key(KEY_ENTER);
      });
  EXPECT_EQ(Run(3), 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(items.current, 1);
}

// Where the window and its first row sit on the screen.
struct Placement {
  int text_column = -1;  // first character of the item text
  int left = -1;         // the window's left border
  int right = -1;        // its right border
};

Placement Locate(const zelko::screen::HeadlessBackend& screen) {
  Placement p;
  for (int r = 0; r < 25; ++r) {
    const std::string line = screen.row(r);
    const size_t at = line.find("Item 01");
    if (at == std::string::npos) continue;
    // Columns count characters, not UTF-8 bytes: the borders are the only wide characters.
    for (int c = 0; c < 80; ++c) {
      const unsigned char ch = screen.cell(r, c).ch;
      if (ch == 'I' && p.text_column < 0) p.text_column = c;
      if (ch == 0xBA || ch == 0xB3) {  // double or single vertical line
        if (p.left < 0) {
          p.left = c;
        } else {
          p.right = c;
        }
      }
    }
    break;
  }
  return p;
}

TEST_F(PickListTest, SitsAtItsColumnOrNarrowsAtTheRightEdge) {
  struct Case {
    int column;
    int text_offset;  // from the window's left border
    int width;        // inside the borders
  };
  // The row's field starts at column 1 (or 0) of the window, behind one blank of filler.
  for (const Case& c : {Case{25, 3, 34}, Case{50, 2, 27}}) {
    SCOPED_TRACE(c.column);
    items = ItemList{};
    Placement p;
    IdleSteps steps(lab_.screen());
    steps.then([&] {
      p = Locate(lab_.screen());
      lab_.screen().push_key(KEY_ESC);
    });
    EXPECT_EQ(Run(3, SiteLayout(c.column)), -1);
    EXPECT_EQ(p.left, c.column - 1);  // the border lies around the window's content
    EXPECT_EQ(p.text_column - p.left, c.text_offset);
    EXPECT_EQ(p.right - p.left - 1, c.width);
  }
}

}  // namespace
