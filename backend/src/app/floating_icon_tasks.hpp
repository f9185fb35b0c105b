#pragma once
// Binds the floating icon's way to tasks (`floating_icon::TaskSide`) to the task store, the dates and the
// day plan, the follow-up context, quiet hours and waiting list of this build, and the quick-add window.
namespace floating_icon_tasks {

void bind();

}  // namespace floating_icon_tasks
