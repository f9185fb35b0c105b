#pragma once
// This process's writers of one store take its write lock in the order they asked for it.
//
// SQLite's own wait polls: a writer refused the lock sleeps, up to 100 ms a time, and a writer that comes fresh
// takes the lock the moment it is free. On a busy machine one writer could so lose every try for seconds while the
// others took the lock in turn, and a call waited past the stop. Here a writer refused the lock joins the store's
// queue; while anyone is queued only the first may try, and it is woken the moment a writer lets the lock go. The
// queue sits in the file layer (every write of every kind asks it there, a transaction's or a lone statement's),
// readers are never queued, and another process's writers are still waited for by polling.
#include <sqlite3.h>

#include <cstddef>
#include <functional>
#include <string>

namespace writer_queue {

// The file layer's side, for the main file `store` (a canonical path) and the open file `handle`.
// Whether `handle` may try for the write lock now: no one of this process is queued ahead of it.
bool may_try(const std::string& store, const void* handle);
// After the try: the lock was refused as held (the wait that follows on this thread queues the handle), or the
// try is over either way (the handle leaves the queue).
void tried(const std::string& store, const void* handle, bool refused);
// This thread asks for a lock on a main file, of any level: a refusal noted before belongs to a try that is over
// (its statement gave up without a wait, or the wait that follows is for this lock, not that one).
void asking();
// `handle` let its write lock go (or closed): the next in the queue is woken.
void let_go(const std::string& store, const void* handle);

// How many of this process's writers wait in line for `store`.
std::size_t queued(const std::string& store);

// Installs the queued wait on a connection in place of sqlite3_busy_timeout: a lock is waited for at most `ms`.
void wait_when_busy(sqlite3* db, int ms);

// The same wait for a long job's own connections, given up as soon as `give_up` answers true (the job was asked
// to stop), so that the job never waits out its limit after a stop. The caller keeps the object alive while the
// connection may wait.
struct Patience {
  int ms = 0;
  std::function<bool()> give_up;
};
void wait_when_busy(sqlite3* db, const Patience& patience);

}  // namespace writer_queue
