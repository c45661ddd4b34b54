// A popup list driven by an item callback that produces items on request.
#pragma once

#include <cstdint>

#include "platform/screen.h"

enum { LIST_FIRST = 0, LIST_NEXT = 1, LIST_PREV = 2, LIST_LAST = 3 };

typedef int (*PickListItemFn)(int request);

struct PickListLayout {
  int regular_colour;
  int background_colour;
  int selected_colour;
  int border_colour;
  int row;
  int column;
  const char* title;  // or null
  int lines;
  int column_count;
  const int* column_widths;
};

// 0 chosen, -1 left without a choice, 1 no memory, 2 no definition, 3 no form, 4 no items.
int PickList(PickListItemFn callback, int32_t* current_id, char* text,
             const PickListLayout* layout);
int PickListKeys(FormHandle form, int key);
void ShiftRowsDown(FormHandle form);
void ShiftRowsUp(FormHandle form);
