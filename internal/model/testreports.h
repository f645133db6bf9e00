// Reports shared by the model tests and the round-trip case writer.
#pragma once

#include "internal/model/model.h"

namespace ostriva::model::testing {

// A finished report with every kind of field filled: the one pinned by the
// golden files in testdata/.
Report fullReport();

}  // namespace ostriva::model::testing
