#pragma once
// The assistant's chat service. Until it lands no turn can be under way, so it is always quiet.
namespace chats {

class Chats {
 public:
  static Chats& global();
  // No turn under way, the lane idle, no holds: the assistant engine may be stopped.
  bool is_quiet() const;
};

}  // namespace chats
