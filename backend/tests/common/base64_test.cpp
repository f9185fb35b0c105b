/*
 * Runs a table of base64 texts through the decoder in its lenient default mode and in strict mode,
 * with nullopt for a text that is refused.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace {

using vx::Base64Mode;
using vx::base64_decode;

TEST(Base64, StrictModeRefusesBlanksAndLeftoverBits) {
  struct Case {
    const char* text;
    std::optional<std::string> lenient, strict;
  };
  // In "TR==" the symbols are 010011 and 010001: the first eight bits make 77, "M", and the 0001
  // left over is refused only in strict mode.
  const std::vector<Case> cases = {
      {"TWFu", "Man", "Man"},
      {"TWE=", "Ma", "Ma"},
      {"TQ==", "M", "M"},
      {"TW\nFu", "Man", std::nullopt},
      {" TWFu", "Man", std::nullopt},
      {"TWF=", "Ma", std::nullopt},  // the last symbol carries bits beyond the two bytes
      {"TR==", "M", std::nullopt},
      {"TWFu=", std::nullopt, std::nullopt},
      {"T===", std::nullopt, std::nullopt},
      {"TW=u", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decode(c.text), c.lenient) << c.text;
    EXPECT_EQ(base64_decode(c.text, Base64Mode::Strict), c.strict) << c.text;
  }
}

}  // namespace
