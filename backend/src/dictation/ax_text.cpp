#include "dictation/ax_text.hpp"

namespace ax_text {

bool accessibility_trusted(bool) { return true; }

}  // namespace ax_text
