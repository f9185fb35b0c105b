#pragma once
// A failure that reaches the person: its text is one finished sentence.
#include <stdexcept>
#include <string>

namespace vx {

struct Failure : std::runtime_error {
  explicit Failure(const std::string& sentence) : std::runtime_error(sentence) {}
};

// A failure after a commit of the call, whose sentence says itself truly what stands (a plan only partly saved, a
// task kept because it was changed since, a change taken back whole): the person hears it as it is.
struct StandingFailure : Failure {
  using Failure::Failure;
};

}  // namespace vx
