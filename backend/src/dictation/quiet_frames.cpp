/*
 * Measures the frames' levels first and judges them in a second pass, as the threshold depends on
 * the loudest.
 */
#include "dictation/quiet_frames.hpp"

#include <algorithm>
#include <cmath>

namespace quiet_frames {

std::vector<bool> quiet_frames(const std::vector<float>& samples) {
  std::vector<float> levels;
  levels.reserve((samples.size() + kFrame - 1) / kFrame);
  float loudest = 0.0f;
  for (std::size_t at = 0; at < samples.size(); at += kFrame) {
    const std::size_t end = std::min(at + kFrame, samples.size());
    float sum = 0.0f;
    for (std::size_t i = at; i < end; ++i) sum += samples[i] * samples[i];
    float level = std::sqrt(sum / float(end - at));
    levels.push_back(level);
    // A NaN level must not become the loudest; its own frame later compares false and counts as
    // not quiet.
    if (!std::isnan(level)) loudest = std::max(loudest, level);
  }
  // Loudest 0.2 gives 0.03; loudest 0.01 gives 0.0015, so the floor wins.
  const float threshold = std::max(0.15f * loudest, 0.004f);
  std::vector<bool> quiet(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) quiet[i] = levels[i] < threshold;
  return quiet;
}

}  // namespace quiet_frames
