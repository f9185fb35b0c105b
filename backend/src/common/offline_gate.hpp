#pragma once
// The one question every network path asks before it connects: is Offline Lock on? The HTTP client asks it
// itself before every request, so no caller can forget it.
//
// The switch is stored in the settings record, which lives above this library; the application installs the
// reader at start-up. Until a reader is installed the gate stays closed: a process that never said where the
// switch lives makes no connection at all.
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace offline_gate {

// The common sentence of an operation that has no more specific one.
inline constexpr std::string_view kRefusal =
    "Offline Lock is on, so this app is not connecting to the internet. Turn it off in Settings to continue.";

// Reads the stored switch afresh on every call (settings are never cached). A reader that throws counts as on.
using Reader = std::function<bool()>;
void set_reader(Reader reader);

// True when the application must not connect.
bool engaged();

// Why the application must not connect now, or nothing when it may: `on_sentence` when the lock is on, and the
// reader's own cause when the switch could not be read for one (no descriptor left), since the lock may well be
// off. Every caller that tells the person why it does not connect asks this, so Offline Lock is named only when
// it is on.
std::optional<std::string> refusal(std::string_view on_sentence = kRefusal);

// Throws vx::Failure with `refusal()` when there is one.
void refuse_if_engaged();

// Turning the lock on also cuts what is connected already. A transfer takes a mark before it asks the gate and,
// at every chunk and progress tick, asks whether the lock was turned on since; the switch calls
// `cut_connections` once the stored switch reads on. A chunk is handed over only under `hold_against_cut`, and
// `cut_connections` waits for such holds, so that no byte reaches a caller after it returned.
std::uint64_t mark();
bool cut_since(std::uint64_t mark);
void cut_connections();
std::shared_lock<std::shared_mutex> hold_against_cut();

}  // namespace offline_gate
