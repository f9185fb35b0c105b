#include "assistant/documents/assistant_files.hpp"

#include "common/failure.hpp"

namespace assistant_files {

std::vector<Entry> entries(const std::vector<std::string>& ids) {
  if (!ids.empty()) throw vx::Failure("Attached files are not available in this build yet.");
  return {};
}

}  // namespace assistant_files
