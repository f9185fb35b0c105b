#pragma once
// A failure of the store itself while a statement ran (the disk full, an I/O error, a file damaged, read-only or
// held), as against a value the store refused (a clash with a stored row, a value too large). The statements of
// protection/sql.hpp throw it; a change of several steps that meets one ends there, since the store may have taken
// back the failed step alone or the whole transaction.
#include "common/failure.hpp"

namespace sql {

struct StoreFailure : vx::Failure {
  using vx::Failure::Failure;
};

}  // namespace sql
