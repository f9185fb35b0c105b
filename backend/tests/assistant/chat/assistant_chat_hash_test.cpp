#include <gtest/gtest.h>

#include "assistant/chat/assistant_chat.hpp"

namespace assistant_chat {
namespace {

// Reference values from another SipHash-1-3 (zero keys) over the same bytes, the text followed by 0xFF; the
// texts cover an empty input, a short tail, a whole block and a block with a tail.
TEST(AssistantChatHash, MatchesAnIndependentSipHash13) {
  EXPECT_EQ(hash_of(""), 0x30406ea523c53defULL);
  EXPECT_EQ(hash_of("hello"), 0xe037876b880b8ed9ULL);
  EXPECT_EQ(hash_of("abcdefgh"), 0x5cd7657fa7f96c16ULL);
  EXPECT_EQ(hash_of("Voxmere chat"), 0x59048ff48663b93eULL);
}

}  // namespace
}  // namespace assistant_chat
