#pragma once
// Access to other applications' text fields.
namespace ax_text {

// Whether this application may read and change other applications' text fields. The desktop's accessibility
// bus grants no per-application trust, so there is nothing to ask for; `prompt` has nothing to show.
bool accessibility_trusted(bool prompt);

}  // namespace ax_text
