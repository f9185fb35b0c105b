#pragma once
// A private X server (Xvfb) for the tests of the real windows. The server picks a free display number itself
// and reports it (-displayfd), so that tests running side by side never share one.
#include <string>

#include "support/reporting_child.hpp"

namespace test_support {

class Xvfb {
 public:
  Xvfb()
      : server_("/usr/bin/Xvfb", {"-displayfd", "{fd}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}),
        display_(server_.line().empty() ? "" : ":" + server_.line()) {}

  // ":N", or empty when no server could be started.
  const std::string& display() const { return display_; }

 private:
  ReportingChild server_;
  std::string display_;
};

}  // namespace test_support
