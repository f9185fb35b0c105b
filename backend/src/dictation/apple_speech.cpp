#include "dictation/apple_speech.hpp"

#include <filesystem>
#include <system_error>

#include "common/log.hpp"

namespace apple_speech {

namespace {
constexpr const char* kModelFolder = "/usr/share/pocketsphinx/model/en-us";
}

int authorization_status() { return kAuthorized; }

bool on_device_supported() {
  std::error_code error;
  const std::filesystem::path folder(kModelFolder);
  return std::filesystem::is_directory(folder / "en-us", error) &&
         std::filesystem::is_regular_file(folder / "cmudict-en-us.dict", error);
}

void request_authorization() { vx::log("apple-speech", "no speech permission is needed on this system"); }

}  // namespace apple_speech
