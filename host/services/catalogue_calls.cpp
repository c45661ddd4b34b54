// The procedure catalogue's handles and operations, all served from the snapshot a handle was
// opened on. A failed proc_select leaves no current procedure, so nothing read afterwards can
// belong to another one.
//
// A handle may stay open for hours: the module opens one when it starts and keeps it while the
// form waits. So once the station has waited for the user, the next open or select moves every
// open handle to the newest catalogue, and the report run that follows prints what was changed
// meanwhile. A run never waits, so it keeps one catalogue from its start to its end.
#include <algorithm>
#include <cstring>
#include <memory>

#include "host/core/idle.h"
#include "host/services/catalogue_snapshot.h"
#include "host/services/handle_table.h"
#include "host/services/padded_text.h"
#include "host/services/service_db.h"
#include "platform/catalogue.h"

namespace zelko::services {
namespace {

struct ProcHandleState {
  std::shared_ptr<const CatalogueSnapshot> snapshot;
  const CataloguedProcedure* current = nullptr;
  const CataloguedAnswer* answer = nullptr;
};

// At namespace scope rather than in a function, so that the operations, which the filter calls
// dozens of times per result record, reach it without a call or an initialisation check.
HandleTable<ProcHandleState> proc_table(0x50);

// Set while the station waits for the user; the next open or select then looks for a newer
// catalogue.
bool waited_for_user = false;
bool wait_hooked = false;

void note_wait() { waited_for_user = true; }

// Moves every open handle to the current catalogue, keeping its current procedure and answer
// where the catalogue still has them. A catalogue that cannot be read leaves them as they are.
void move_to_newest() {
  waited_for_user = false;
  // With none open, the next open is the outermost one, which looks itself.
  if (proc_table.open_count() == 0) return;
  auto newest = catalogue_snapshot(true);
  if (!newest) return;
  proc_table.for_each([&](ProcHandleState& state) {
    if (state.snapshot == *newest) return;
    const CatalogueSnapshot& now = **newest;
    if (state.current) state.current = now.find(state.current->info.def.number);
    if (state.answer) state.answer = now.answer(state.answer->def.number);
    state.snapshot = *newest;
  });
}

const CataloguedProcedure* current_proc(ProcHandle handle) {
  ProcHandleState* state = proc_table.find(handle);
  return state ? state->current : nullptr;
}

const ReferenceRange* range_for(ProcHandle handle, const RangeProfile* profile) {
  const CataloguedProcedure* p = current_proc(handle);
  if (!p || !profile) return nullptr;
  return choose_range(p->info.ranges, profile->range_class, profile->range_subclass,
                      profile->age_seconds);
}

}  // namespace
}  // namespace zelko::services

using zelko::services::CataloguedProcedure;
using zelko::services::current_proc;
using zelko::services::proc_table;
using zelko::services::ProcHandleState;

int proc_open(ProcHandle* handle) {
  if (!handle) return 1;
  if (!zelko::services::wait_hooked) {
    zelko::core::add_idle_hook(&zelko::services::note_wait);
    zelko::services::wait_hooked = true;
  }
  if (zelko::services::waited_for_user) zelko::services::move_to_newest();
  // Only the outermost open checks for a changed catalogue; nested ones take it as it is.
  const bool outermost = proc_table.open_count() == 0;
  auto snapshot = zelko::services::catalogue_snapshot(outermost);
  if (!snapshot) return 1;
  *handle = proc_table.open(ProcHandleState{std::move(*snapshot), nullptr, nullptr});
  return 0;
}

void proc_close(ProcHandle handle) { proc_table.close(handle); }

int proc_select(ProcHandle handle, uint16_t proc_number) {
  if (zelko::services::waited_for_user) zelko::services::move_to_newest();
  ProcHandleState* state = proc_table.find(handle);
  if (!state) return 1;
  state->current = state->snapshot->find(proc_number);
  return state->current ? 0 : 1;
}

int proc_get_type(ProcHandle handle, int* type) {
  const CataloguedProcedure* p = current_proc(handle);
  if (!p || !type) return 1;
  *type = p->info.def.type;
  return 0;
}

int proc_get_flags(ProcHandle handle, uint32_t* flags) {
  const CataloguedProcedure* p = current_proc(handle);
  if (!p || !flags) return 1;
  *flags = p->info.def.flags;
  return 0;
}

// Modes 0 and 1 both give the members as listed. A panel with more members than the capacity
// fails rather than hand back part of the list: a member left out could be a confidential one.
int proc_get_members(ProcHandle handle, uint16_t* members, int capacity, int mode) {
  const CataloguedProcedure* p = current_proc(handle);
  if (!p || !members || capacity <= 0 || (mode != 0 && mode != 1)) return 1;
  if (p->info.def.type != PROC_TYPE_PANEL) return 1;
  const std::vector<uint16_t>& list = p->info.members;
  if (list.size() > static_cast<size_t>(capacity)) return 1;
  std::copy(list.begin(), list.end(), members);
  if (list.size() < static_cast<size_t>(capacity)) members[list.size()] = 0;
  return 0;
}

int proc_get_name(ProcHandle handle, char* name) {
  const CataloguedProcedure* p = current_proc(handle);
  if (!p || !name) return 1;
  std::memcpy(name, p->padded_name.data(), PROC_NAME_LENGTH);
  return 0;
}

int proc_get_units(ProcHandle handle, char* units) {
  const CataloguedProcedure* p = current_proc(handle);
  if (!p || !units) return 1;
  std::memcpy(units, p->padded_units.data(), PROC_UNITS_LENGTH);
  return 0;
}

int proc_get_decimals(ProcHandle handle, int* decimals) {
  const CataloguedProcedure* p = current_proc(handle);
  if (!p || !decimals) return 1;
  *decimals = p->info.def.decimals;
  return 0;
}

int proc_get_factor(ProcHandle handle, float* factor) {
  const CataloguedProcedure* p = current_proc(handle);
  if (!p || !factor) return 1;
  *factor = static_cast<float>(p->info.def.factor);
  return 0;
}

int proc_get_range(ProcHandle handle, const RangeProfile* profile, float* low, float* high) {
  if (!low || !high) return 1;
  const zelko::services::ReferenceRange* r = zelko::services::range_for(handle, profile);
  if (!r) return 1;
  *low = r->low ? static_cast<float>(*r->low) : zelko::services::kNoLowLimit;
  *high = r->high ? static_cast<float>(*r->high) : zelko::services::kNoHighLimit;
  return 0;
}

int proc_get_normal_text(ProcHandle handle, const RangeProfile* profile, char* text, int length) {
  if (!text || length < 0) return 1;
  const zelko::services::ReferenceRange* r = zelko::services::range_for(handle, profile);
  if (!r) return 1;
  zelko::services::put_padded(text, static_cast<size_t>(length), r->normal_text);
  return 0;
}

int proc_select_answer(ProcHandle handle, int answer_number) {
  ProcHandleState* state = proc_table.find(handle);
  if (!state) return 1;
  state->answer = state->snapshot->answer(answer_number);
  return state->answer ? 0 : 1;
}

int proc_get_answer_text(ProcHandle handle, char* text) {
  ProcHandleState* state = proc_table.find(handle);
  if (!state || !state->answer || !text) return 1;
  std::memcpy(text, state->answer->padded_text.data(), PROC_ANSWER_LENGTH);
  return 0;
}
