#pragma once
// Linear-interpolation conversion of mono float samples to 16000 Hz, without filtering: what every speech
// engine here takes.
#include <cstdint>
#include <vector>

namespace resample {

// A rate of 0 is taken as 16000.
std::vector<float> linear_to_16k(const std::vector<float>& samples, std::uint32_t rate);

}  // namespace resample
