/*
 * Computes each output sample from its fractional place in the input by blending the two
 * neighbours there.
 */
#include "common/resample.hpp"

#include <cmath>

namespace resample {

std::vector<float> linear_to_16k(const std::vector<float>& samples, std::uint32_t rate) {
  if (samples.empty()) return {};
  if (rate == 16000 || rate == 0) return samples;
  const double ratio = double(rate) / 16000.0;
  // At 48000 Hz the ratio is 3, so 7 samples give 2, taken from places 0 and 3.
  const std::size_t length = std::size_t(std::floor(double(samples.size()) / ratio));
  std::vector<float> out(length);
  for (std::size_t i = 0; i < length; ++i) {
    double position = double(i) * ratio;
    std::size_t index = std::size_t(std::floor(position));
    float a = samples[index];
    // The last input sample has no right neighbour, so its value is held.
    float b = index + 1 < samples.size() ? samples[index + 1] : a;
    float fraction = float(position - double(index));
    out[i] = (b - a) * fraction + a;
  }
  return out;
}

}  // namespace resample
