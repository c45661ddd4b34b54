// The catalogue written down in the TOML form that tools/catalogue/README.md documents and
// `zelko catalogue import` reads, with every value the import reads: importing the text again
// with --update changes nothing. Used by `zelko catalogue export`.
#pragma once

#include <string>
#include <vector>

#include "host/services/catalogue.h"

namespace zelko::catalogue {

// The procedures (with their ranges and members) and the answers, in UTF-8. Panel members are
// named by their codes, which the procedures given must hold.
std::string catalogue_toml(const std::vector<services::ProcedureInfo>& procedures,
                           const std::vector<services::AnswerDef>& answers);

// A number as the shortest text that reads back as the same double.
std::string number_text(double value);

}  // namespace zelko::catalogue
