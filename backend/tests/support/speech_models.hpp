#pragma once
// Speech models for tests: a whisper.cpp model file with random weights in the library's real file layout (the
// dimensions chosen by the test, English vocabulary size, plain 32-bit floats), and a scripted model that answers
// queued passes and remembers the parameters it was given.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <ggml.h>

#include "dictation/speech_model.hpp"

namespace test_support {

struct WhisperDims {
  std::int32_t n_vocab = 51864;  // the English-only vocabulary
  std::int32_t n_audio_ctx = 1500;
  std::int32_t state = 64;
  std::int32_t heads = 2;
  std::int32_t layers = 1;
  std::int32_t n_text_ctx = 448;
  std::int32_t n_mels = 80;
};

// Whisper tiny's own dimensions.
inline WhisperDims tiny_dims() { return {51864, 1500, 384, 6, 4, 448, 80}; }

class ModelWriter {
 public:
  ModelWriter(const std::filesystem::path& path, std::uint32_t seed) : out_(path, std::ios::binary), random_(seed) {}
  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void f32s(std::size_t count, float scale) {
    std::normal_distribution<float> normal(0.0f, scale);
    std::vector<float> values(count);
    for (auto& v : values) v = normal(random_);
    out_.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 4));
  }
  void ones(std::size_t count) {
    std::vector<float> values(count, 1.0f);
    out_.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 4));
  }
  void text(const std::string& s) { out_.write(s.data(), std::streamsize(s.size())); }
  void f16s(std::size_t count, float scale) {
    std::normal_distribution<float> normal(0.0f, scale);
    std::vector<float> values(count);
    for (auto& v : values) v = normal(random_);
    std::vector<ggml_fp16_t> halves(count);
    ggml_fp32_to_fp16_row(values.data(), halves.data(), std::int64_t(count));
    out_.write(reinterpret_cast<const char*>(halves.data()), std::streamsize(halves.size() * 2));
  }
  enum class Kind { F32, F16, Ones };
  // One tensor record: dimensions (innermost first), name, then the values.
  void tensor(const std::string& name, std::vector<std::int32_t> ne, Kind kind = Kind::F32) {
    i32(std::int32_t(ne.size()));
    i32(std::int32_t(name.size()));
    i32(kind == Kind::F16 ? 1 : 0);
    std::size_t count = 1;
    for (auto n : ne) {
      i32(n);
      count *= std::size_t(n);
    }
    text(name);
    if (kind == Kind::Ones) {
      ones(count);
    } else if (kind == Kind::F16) {
      f16s(count, 0.05f);
    } else {
      f32s(count, 0.05f);
    }
  }

 private:
  std::ofstream out_;
  std::mt19937 random_;
};

// Writes a model that whisper.cpp loads and runs (matrices in 16-bit floats, as the published files have them);
// its "words" are ASCII tokens such as " w123".
inline void write_random_whisper_model(const std::filesystem::path& path, const WhisperDims& d = {},
                                       std::uint32_t seed = 7) {
  ModelWriter w(path, seed);
  w.i32(0x67676d6c);  // "ggml"
  for (auto v : {d.n_vocab, d.n_audio_ctx, d.state, d.heads, d.layers, d.n_text_ctx, d.state, d.heads, d.layers,
                 d.n_mels, 1})
    w.i32(v);
  w.i32(d.n_mels);  // mel filters
  w.i32(201);
  w.f32s(std::size_t(d.n_mels) * 201, 0.01f);
  const std::int32_t words = 50256;  // the ordinary tokens; the special ones are named by the library
  w.i32(words);
  for (std::int32_t i = 0; i < words; ++i) {
    // The decoder looks up these three by text.
    std::string token = i == 0 ? " " : i == 1 ? " -" : i == 2 ? " '" : " w" + std::to_string(i);
    w.i32(std::int32_t(token.size()));
    w.text(token);
  }
  const std::int32_t s = d.state;
  w.tensor("encoder.positional_embedding", {s, d.n_audio_ctx});
  w.tensor("encoder.conv1.weight", {3, d.n_mels, s}, ModelWriter::Kind::F16);
  w.tensor("encoder.conv1.bias", {1, s});
  w.tensor("encoder.conv2.weight", {3, s, s}, ModelWriter::Kind::F16);
  w.tensor("encoder.conv2.bias", {1, s});
  w.tensor("encoder.ln_post.weight", {s}, ModelWriter::Kind::Ones);
  w.tensor("encoder.ln_post.bias", {s});
  w.tensor("decoder.positional_embedding", {s, d.n_text_ctx});
  w.tensor("decoder.token_embedding.weight", {s, d.n_vocab}, ModelWriter::Kind::F16);
  w.tensor("decoder.ln.weight", {s}, ModelWriter::Kind::Ones);
  w.tensor("decoder.ln.bias", {s});
  auto block = [&](const std::string& prefix, bool cross) {
    w.tensor(prefix + "mlp_ln.weight", {s}, ModelWriter::Kind::Ones);
    w.tensor(prefix + "mlp_ln.bias", {s});
    w.tensor(prefix + "mlp.0.weight", {s, 4 * s}, ModelWriter::Kind::F16);
    w.tensor(prefix + "mlp.0.bias", {4 * s});
    w.tensor(prefix + "mlp.2.weight", {4 * s, s}, ModelWriter::Kind::F16);
    w.tensor(prefix + "mlp.2.bias", {s});
    for (std::string attn : cross ? std::vector<std::string>{"attn", "cross_attn"} : std::vector<std::string>{"attn"}) {
      w.tensor(prefix + attn + "_ln.weight", {s}, ModelWriter::Kind::Ones);
      w.tensor(prefix + attn + "_ln.bias", {s});
      w.tensor(prefix + attn + ".query.weight", {s, s}, ModelWriter::Kind::F16);
      w.tensor(prefix + attn + ".query.bias", {s});
      w.tensor(prefix + attn + ".key.weight", {s, s}, ModelWriter::Kind::F16);
      w.tensor(prefix + attn + ".value.weight", {s, s}, ModelWriter::Kind::F16);
      w.tensor(prefix + attn + ".value.bias", {s});
      w.tensor(prefix + attn + ".out.weight", {s, s}, ModelWriter::Kind::F16);
      w.tensor(prefix + attn + ".out.bias", {s});
    }
  };
  for (int i = 0; i < d.layers; ++i) block("encoder.blocks." + std::to_string(i) + ".", false);
  for (int i = 0; i < d.layers; ++i) block("decoder.blocks." + std::to_string(i) + ".", true);
}

// Answers each pass with the next queued result (the last one again once the queue runs dry).
class ScriptedModel : public speech_model::Model {
 public:
  explicit ScriptedModel(std::vector<speech_model::PassResult> script = {{std::vector<speech_model::Segment>{}}})
      : script_(script.begin(), script.end()) {}
  speech_model::PassResult run_pass(const std::vector<float>& samples16, const speech_model::PassParams& params) override {
    std::lock_guard lock(mutex_);
    passes.push_back(params);
    sample_counts.push_back(samples16.size());
    speech_model::PassResult next = script_.front();
    if (script_.size() > 1) script_.pop_front();
    return next;
  }
  void then(speech_model::PassResult result) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(result));
  }
  std::vector<speech_model::PassParams> passes;
  std::vector<std::size_t> sample_counts;

 private:
  std::mutex mutex_;
  std::deque<speech_model::PassResult> script_;
};

inline speech_model::PassResult segments(std::vector<speech_model::Segment> list) { return list; }

}  // namespace test_support
