#pragma once
// The assistant's tips. Until they land, a use of a feature is not recorded.
#include <sqlite3.h>

#include <string_view>

namespace assistant_tips {

void note_used(sqlite3* db, std::string_view feature);

}  // namespace assistant_tips
