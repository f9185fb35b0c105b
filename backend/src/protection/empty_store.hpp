#pragma once
// The store of a data folder that can only be read and has none yet. Opening it by its path would have to make
// the file, which the folder refuses, yet a read of it needs nothing written: there is simply nothing in it. Such
// a store is opened empty, in memory, the caller sets up its schema there, and then every write is refused as a
// read-only store refuses it (SQLITE_READONLY, told as the folder's read-only sentence).
#include <filesystem>

#include "protection/data_lock.hpp"

namespace empty_store {

// True when `store` is not there and its folder can only be read.
bool stands_in_for(const std::filesystem::path& store);
// An empty store in memory, for the caller's schema.
data_lock::Connection open();
// From now on the store refuses every write.
void refuse_writes(sqlite3* db);

}  // namespace empty_store
