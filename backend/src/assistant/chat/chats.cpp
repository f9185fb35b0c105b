/*
 * Hands out one shared service that reports quiet on each call.
 */
#include "assistant/chat/chats.hpp"

namespace chats {

Chats& Chats::global() {
  static Chats service;
  return service;
}

bool Chats::is_quiet() const { return true; }

}  // namespace chats
