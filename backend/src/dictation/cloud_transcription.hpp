#pragma once
// Cloud transcription: one finished clip sent to the cloud speech provider's transcription endpoint as a
// multipart form (the clip as WAV, the model, the answer format and the glossary prompt), its text or a sentence
// the person can read back. No retries; the caller falls back to the local model. The key is only ever sent in
// the Authorization header, never logged or returned.
#include <string>
#include <variant>
#include <vector>

#include "dictation/speech_model.hpp"

namespace cloud_transcription {

inline constexpr const char* kPath = "/openai/v1/audio/transcriptions";
inline constexpr const char* kModel = "whisper-large-v3-turbo";

// The transcript (trimmed, non-empty) or the failure's sentence.
std::variant<std::string, speech_model::Error> transcribe_with_groq(const std::string& key,
                                                                    const std::vector<float>& samples16,
                                                                    const std::vector<std::string>& terms);

}  // namespace cloud_transcription
