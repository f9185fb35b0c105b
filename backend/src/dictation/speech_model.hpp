#pragma once
// The small interface between the speech engines and a recognition model: load a file, run a pass over 16 kHz
// mono samples, read the pass's segments with their end times. whisper.cpp serves it in the application; tests
// serve it with a scripted model so that the engines' own rules can be checked word by word.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace speech_model {

struct Segment {
  std::string text;
  std::int64_t t1 = 0;  // end time, in 10 ms units from the start of the pass's audio
};

// Every decoding choice of one pass, set explicitly (the library's own defaults are not relied on).
struct PassParams {
  std::optional<std::string> initial_prompt;  // none: no prompt at all
  float temperature_inc = 0.2f;
  std::int32_t audio_ctx = 0;  // 0: the full 30 s context
  unsigned threads = 1;
};

// A failure's text, kept apart from a transcript's text in results.
struct Error {
  std::string text;
};

using PassResult = std::variant<std::vector<Segment>, Error>;

class Model {
 public:
  virtual ~Model() = default;
  // One pass on its own decoding state, freed before the call returns (success or not).
  virtual PassResult run_pass(const std::vector<float>& samples16, const PassParams& params) = 0;
};

// A whisper.cpp model file loaded on the CPU, or the loader's error text.
std::variant<std::shared_ptr<Model>, Error> load_whisper_file(const std::filesystem::path& path);

// For tests: the decoding states alive now across every whisper model of the process.
int live_whisper_states();

}  // namespace speech_model
