#pragma once
// The assistant's tips. Until they land, a use of a feature is not recorded and a shown tip is only checked.
#include <sqlite3.h>

#include <string_view>

namespace assistant_tips {

void note_used(sqlite3* db, std::string_view feature);
// Throws vx::Failure "That is not a tip." for an id that is none of the twelve.
void mark_shown(sqlite3* db, std::string_view id);

}  // namespace assistant_tips
