#pragma once
// The processor check that runs before anything else: the local speech engine needs AVX, AVX2, FMA and F16C.
#include <functional>
#include <optional>
#include <string>

#include "platform/cpu_features.hpp"
#include "platform/process_runner.hpp"

namespace cpu_check {

extern const char* const kProcessorMessage;
extern const char* const kTranslatedMessage;
extern const char* const kDialogScript;

// The first missing feature in test order, or nothing when all four are there.
std::optional<std::string> first_missing(const cpu_features::Features& features);
bool running_under_rosetta(process_runner::ProcessRunner& runner);
// Writes the "[cpu]" line and shows the modal stop dialog; returns when it is dismissed.
void show(const std::string& message, const std::function<void(const std::string&)>& stop_dialog);
// The whole check: true to go on; false after the message was shown (the caller exits with status 1).
bool passes(const cpu_features::Features& features, process_runner::ProcessRunner& runner,
            const std::function<void(const std::string&)>& stop_dialog);

}  // namespace cpu_check
