#include "dictation/apple_speech.hpp"

#include "common/log.hpp"

namespace apple_speech {

int authorization_status() { return kAuthorized; }

void request_authorization() { vx::log("apple-speech", "no speech permission is needed on this system"); }

}  // namespace apple_speech
