#pragma once
// The terms the person accepts before dictating: "agreement.json" in the data folder holds the accepted version
// and when.
#include <filesystem>
#include <string_view>

#include "common/json.hpp"
#include "platform/window_shell.hpp"

namespace agreement {

inline constexpr const char* kTermsVersion = "1.0";

std::filesystem::path agreement_file(const std::filesystem::path& data_dir);
// The stored acceptance, or an empty object when there is none or it does not read.
vx::json stored_acceptance(const std::filesystem::path& data_dir);
bool accepted(const std::filesystem::path& data_dir);
// Whether a text is an acceptance record (a JSON object), as an acceptance that is saved keeps it.
bool reads_as_acceptance(std::string_view text);

// True while the current terms are not accepted; it has then logged the refusal and emitted
// "agreement-required" with the version, so the caller only stops.
bool blocked_by_agreement(window_shell::WindowShell& shell, const std::filesystem::path& data_dir);

}  // namespace agreement
