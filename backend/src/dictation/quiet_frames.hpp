#pragma once
// The pause detector of the live whisper engine: 16 kHz samples in 10 ms frames of 160, each quiet when its RMS
// level is below 0.15 of the buffer's loudest frame, or below the floor 0.004. Single precision throughout.
#include <vector>

namespace quiet_frames {

inline constexpr std::size_t kFrame = 160;

// One flag per frame (the last frame may be shorter), true where the frame is quiet.
std::vector<bool> quiet_frames(const std::vector<float>& samples);

}  // namespace quiet_frames
