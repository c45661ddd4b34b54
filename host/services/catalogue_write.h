// The catalogue's writes, shared by adding (catalogue.cpp) and changing (catalogue_update.cpp):
// each checks what it writes, runs in the caller's transaction, and names the item in its
// message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/status.h"
#include "host/db/database.h"
#include "host/services/catalogue.h"

// Used only inside the host library.
#pragma GCC visibility push(hidden)

namespace zelko::services {

// "procedure N", the start of messages about one.
std::string proc_label(uint16_t number);

// The attributes a stored procedure may hold: texts within their widths, a type, decimals and a
// factor the report can print.
Status check_procedure(const ProcedureDef& p);

// The type of a stored procedure (this transaction's own changes included); not found when
// there is none.
Result<int> stored_type(db::Database& db, uint16_t number);

// A new procedure; its number and code must be free.
Status add_procedure(db::Database& db, const ProcedureDef& p);
// A range of a stored procedure.
Status add_range(db::Database& db, const RangeDef& r);
// Replaces the members of a stored panel.
Status set_panel(db::Database& db, const PanelDef& p);
// A new answer; its number and code must be free.
Status add_answer(db::Database& db, const AnswerDef& a);
// The checks of an answer's number, code and text.
Status check_answer(const AnswerDef& a);

// stored_result_count in the caller's transaction.
Result<int64_t> stored_result_count(db::Database& db, uint16_t number);

#pragma GCC visibility pop

}  // namespace zelko::services
