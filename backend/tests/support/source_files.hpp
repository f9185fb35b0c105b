#pragma once
// The backend's own source files, for the checks that read the code itself: each with its path from the
// repository's root and its lines.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

struct SourceFile {
  std::string path;  // as "backend/src/…"
  std::vector<std::string> lines;
};

inline std::vector<SourceFile> backend_sources() {
  namespace fs = std::filesystem;
  const fs::path root = VX_SOURCE_DIR;
  std::vector<SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(root / "backend/src")) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    SourceFile file{fs::relative(entry.path(), root).string(), {}};
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) file.lines.push_back(line);
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace test_support
