#include "dictation/apple_speech.hpp"

#include "common/log.hpp"

namespace apple_speech {

int authorization_status() { return kAuthorized; }

// The on-device recogniser is not part of this build yet, so nothing can run on the device.
bool on_device_supported() { return false; }

void request_authorization() { vx::log("apple-speech", "no speech permission is needed on this system"); }

}  // namespace apple_speech
