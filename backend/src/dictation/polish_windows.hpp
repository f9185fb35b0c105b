#pragma once
// What of a text is sent to a polish model. A text needs the model only for a spoken self-correction or a near
// miss of a vocabulary word; then it goes line by line, a long line only as windows of sentences around the
// flagged ones, and a long window only as its core around what needs fixing. The answers are stitched back in,
// and wherever a piece could not be polished the speaker's words stay.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dictation/polish_requests.hpp"

namespace polish_windows {

// Sends one piece of text to the model and its answer through the guards.
using WindowRequest = std::function<polish_requests::Outcome(const std::string& piece)>;

// Why the text needs the model, or nothing when it does not.
std::optional<std::string> polish_work(const std::string& text, const std::vector<std::string>& vocabulary);

// `label` names the polishing side in log lines ("local" or the provider).
polish_requests::Outcome polish_in_windows(const std::string& label, const std::string& text,
                                           const std::vector<std::string>& vocabulary, const WindowRequest& request);

polish_requests::Outcome polish_one_paragraph(const std::string& label, const std::string& paragraph,
                                              const std::vector<std::string>& vocabulary,
                                              const WindowRequest& request);

polish_requests::Outcome ask_for_window(const std::string& label, const std::string& window,
                                        const std::vector<std::string>& vocabulary, const WindowRequest& request);

// The sentences of a paragraph: each ends at ".", "!" or "?" before white space or the end; trimmed, none empty.
std::vector<std::string> split_sentences(const std::string& paragraph);

}  // namespace polish_windows
