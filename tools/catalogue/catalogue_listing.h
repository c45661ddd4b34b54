// `zelko catalogue list`: procedures as a person checks them, one row each with number, code,
// name, type, units, decimals, factor and flags, then a row per reference range as the report
// prints it (the limits times the factor, with the procedure's decimals) or, for a panel, its
// members; the coded answers below when a text procedure is listed.
#pragma once

#include <string>
#include <vector>

#include "host/services/catalogue.h"

namespace zelko::catalogue {

// The lines (UTF-8, no line ends) for the procedures shown; all is the whole catalogue, which
// names the panels' members.
std::vector<std::string> catalogue_listing(const std::vector<const services::ProcedureInfo*>& shown,
                                           const std::vector<services::ProcedureInfo>& all,
                                           const std::vector<services::AnswerDef>& answers);

// A range's limits as the report prints them: "3.5 - 5.1", "<= 14", ">= 60", the normal text,
// or "no limits".
std::string printed_range(const services::ProcedureDef& procedure,
                          const services::ReferenceRange& range);

}  // namespace zelko::catalogue
