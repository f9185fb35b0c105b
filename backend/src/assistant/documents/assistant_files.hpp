#pragma once
// The files attached to a chat. Until attached documents land, no file can be read.
#include <string>
#include <vector>

namespace assistant_files {

struct Entry {
  std::string id;
  std::string name;
};

// The entries of the ids; throws vx::Failure with the sentence for ids it cannot give.
std::vector<Entry> entries(const std::vector<std::string>& ids);

}  // namespace assistant_files
