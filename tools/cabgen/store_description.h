#pragma once

// The JSON description of a store that `cabgen store` reads:
// {"format": "jet4"|"jet3", "tables": [{"name": "...", "columns": [{"name": "...",
//   "type": "boolean|byte|integer|long|double|datetime|text|memo", "size": 50}],
//   "rows": [[...], ...]}]}
// Dates are "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DD"); JSON null is a null value.
#include <nlohmann/json_fwd.hpp>

#include "jet/jet_writer.h"

namespace cabgen {

// Throws jet::Error naming the table, row (counted from 1) and column of the first fault.
jet::Database parseDescription(const nlohmann::json& description);

}  // namespace cabgen
