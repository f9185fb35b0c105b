#pragma once
// The tables of saved runtime jobs and card notes inside the assistant database. The store's opening creates them
// (`ensure`) and, once per process, stops jobs that have not moved for six hours (`sweep`).
#include <sqlite3.h>

#include <string>
#include <string_view>

namespace assistant_jobs {

inline constexpr long long kStaleSeconds = 21600;

// Creates the tables `job` and `card_note` with their indexes when missing; throws "assistant store jobs: …".
void ensure(sqlite3* db);
// Marks jobs still running whose last change is more than six hours before `now` as stopped; an unreadable
// stamp does nothing.
void sweep(sqlite3* db, std::string_view now);
// The sentence of the last database failure of `db`, as the assistant store words it.
std::string sql(sqlite3* db);

}  // namespace assistant_jobs
