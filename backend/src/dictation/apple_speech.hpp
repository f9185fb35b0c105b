#pragma once
// The on-device speech recogniser's permission. This system's recogniser runs in the process and needs no
// permission from the person, so the status is always "authorised" and nothing is ever requested.
namespace apple_speech {

inline constexpr int kNotDetermined = 0, kDenied = 1, kRestricted = 2, kAuthorized = 3;

int authorization_status();
// Whether the on-device recogniser can run here.
bool on_device_supported();
void request_authorization();

}  // namespace apple_speech
