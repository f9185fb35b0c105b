#pragma once
// "Test speed": times the on-device clean-up of one fixed sentence on this machine. Starts the engine when it
// is not running (and stops it again afterwards when AI clean-up is off), waits for its health, warms it up
// once, then times a second identical request.
#include <filesystem>
#include <variant>

#include "common/json.hpp"

namespace cleanup_benchmark {

inline constexpr const char* kSentence =
    "So um I was thinking we could meet on Monday, no wait, Wednesday, to go over the the numbers.";

// {"ms", "sample"}; throws vx::Failure with the sentence.
vx::json benchmark_cleanup_model_blocking(const std::filesystem::path& data_dir);

}  // namespace cleanup_benchmark
