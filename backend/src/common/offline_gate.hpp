#pragma once
// The one question every network path asks before it connects: is Offline Lock on? The HTTP client asks it
// itself before every request, so no caller can forget it.
//
// The switch is stored in the settings record, which lives above this library; the application installs the
// reader at start-up. Until a reader is installed the gate stays closed: a process that never said where the
// switch lives makes no connection at all.
#include <functional>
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

// Throws vx::Failure with kRefusal when the lock is on.
void refuse_if_engaged();

}  // namespace offline_gate
