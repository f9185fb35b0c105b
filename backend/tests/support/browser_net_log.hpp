#pragma once
// The network logs of the browsers a test starts: while a BrowserNetLog lives, every Chromium started through the
// tests' wrapper (frontend/e2e/chromium-with-profile, which the page helpers and the Chromium field use) keeps
// its log in a folder of the test's own, and `faults()` reads them with the browser tests' own reader
// (frontend/e2e/net-log.mjs): a name other than the loopback that a browser looked up is a fault, and so is a
// browser whose log is missing, empty or cannot be read, or no log at all.
#include <cstdlib>
#include <optional>
#include <string>

#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class BrowserNetLog {
 public:
  BrowserNetLog() {
    if (const char* old = std::getenv(kKnob)) saved_ = old;
    setenv(kKnob, folder_.path().c_str(), 1);
  }
  ~BrowserNetLog() {
    if (saved_) setenv(kKnob, saved_->c_str(), 1);
    else unsetenv(kKnob);
  }
  BrowserNetLog(const BrowserNetLog&) = delete;
  BrowserNetLog& operator=(const BrowserNetLog&) = delete;

  // Empty when every browser started meanwhile kept a log that shows only the loopback looked up; otherwise the
  // reader's lines, one per fault.
  std::string faults() const {
    const auto [status, printed] = run_shell(VX_NODE " " VX_SOURCE_DIR "/frontend/e2e/net-log.mjs '" +
                                            folder_.path().string() + "' 2>&1");
    return status == 0 ? "" : printed.empty() ? "the network logs' reader did not run" : printed;
  }

 private:
  static constexpr const char* kKnob = "E2E_NET_LOG_DIR";
  TempDir folder_;
  std::optional<std::string> saved_;
};

}  // namespace test_support
