#pragma once
// Binds the floating icon's way to tasks (`floating_icon::TaskSide`) to the task store, the dates and the
// follow-up context and quiet hours of this build and the quick-add window. The plan and waiting-list services are
// bound here as they arrive; until then their calls answer as "nothing planned, nothing waiting".
namespace floating_icon_tasks {

void bind();

}  // namespace floating_icon_tasks
