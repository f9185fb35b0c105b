/*
 * Encodes the samples, builds the multipart body by hand, sends it in one blocking request and
 * reads the text out of the JSON answer. Each step that fails returns its own sentence, and the
 * later steps are then skipped.
 */
#include "dictation/cloud_transcription.hpp"

#include "common/http_client.hpp"
#include "common/json.hpp"
#include "common/utf8.hpp"
#include "dictation/history_row.hpp"
#include "dictation/provider_keys.hpp"
#include "dictation/whisper_engine.hpp"

namespace cloud_transcription {
namespace {

using speech_model::Error;

constexpr long kTimeoutMs = 30'000;
// The header names this text bare; in the body "--" goes before it at each part, and the closing
// line adds "--" after it as well. All uses must agree or the server cannot split the form.
constexpr const char* kBoundary = "----voxmere-form-7f3a9c2e5b1d";

// The empty line ends the part's headers. The line break after the value belongs to the next
// delimiter, so it does not become part of the value.
void add_field(std::string& body, const std::string& name, const std::string& value) {
  body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
  body += value + "\r\n";
}

void add_file(std::string& body, const std::string& name, const std::string& file_name, const std::string& type,
              const vx::Bytes& bytes) {
  body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
          "\"; filename=\"" + file_name + "\"\r\nContent-Type: " + type + "\r\n\r\n";
  // The length is passed explicitly because WAV data can hold zero bytes, at which a plain C
  // string would end.
  body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  body += "\r\n";
}

std::string form_body(const vx::Bytes& wav, const std::vector<std::string>& terms) {
  std::string body;
  add_file(body, "file", "audio.wav", "audio/wav", wav);
  add_field(body, "model", kModel);
  add_field(body, "response_format", "json");
  if (auto prompt = whisper_engine::glossary_prompt(terms)) add_field(body, "prompt", *prompt);
  body += std::string("--") + kBoundary + "--\r\n";
  return body;
}

}  // namespace

std::variant<std::string, Error> transcribe_with_groq(const std::string& key, const std::vector<float>& samples16,
                                                      const std::vector<std::string>& terms) {
  auto wav = history_row::samples_to_wav_bytes(samples16, 16000);
  // The string alternative is the encoder's error, returned before anything is sent.
  if (auto* error = std::get_if<std::string>(&wav)) return Error{*error};

  http_client::Request request;
  request.method = "POST";
  request.url = provider_keys::provider_host("groq").value_or("") + kPath;
  request.headers = {{"Authorization", "Bearer " + key},
                     {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}};
  request.body = form_body(std::get<vx::Bytes>(wav), terms);
  request.timeout_ms = kTimeoutMs;
  request.max_body_bytes = http_client::kAnswerLimit;

  http_client::Response response;
  try {
    response = http_client::send(request);
  } catch (const std::exception& e) {
    return Error{std::string("Groq request failed: ") + e.what()};
  }
  if (response.status < 200 || response.status > 299)
    return Error{provider_keys::cloud_failure_sentence("groq", std::uint16_t(response.status), response.body,
                                                       "Speech used the on-device model instead.")};
  vx::json answer;
  try {
    answer = vx::json::parse(response.body);
  } catch (const std::exception& e) {
    return Error{std::string("Groq response parse failed: ") + e.what()};
  }
  // An answer that parses but has no string "text", or only white space in it, falls through to
  // the last error, so a success is never an empty transcript.
  if (answer.is_object() && answer.contains("text") && answer["text"].is_string()) {
    std::string text(utf8::trim_white_space(answer["text"].get<std::string>()));
    if (!text.empty()) return text;
  }
  return Error{"Groq returned no text"};
}

}  // namespace cloud_transcription
