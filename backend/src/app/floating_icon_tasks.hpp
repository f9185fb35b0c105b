#pragma once
// Binds the floating icon's way to tasks (`floating_icon::TaskSide`) to the task store, the dates and the
// reminder clock of this build. The plan and reminder services and the quick-add window are bound here as they
// arrive; until then their calls answer as "nothing planned, nothing waiting, no quick-add window".
namespace floating_icon_tasks {

void bind();

}  // namespace floating_icon_tasks
