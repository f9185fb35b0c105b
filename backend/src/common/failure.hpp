#pragma once
// A failure that reaches the person: its text is one finished sentence.
#include <stdexcept>
#include <string>

namespace vx {

struct Failure : std::runtime_error {
  explicit Failure(const std::string& sentence) : std::runtime_error(sentence) {}
};

}  // namespace vx
