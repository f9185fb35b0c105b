// The tool arms that are not built yet: each answers as a tool without an arm does, so a call changes nothing and
// the model is told which tools there are. Each moves out of this file once its arm is built.
#include "assistant/runtime/assistant_tools2.hpp"

namespace assistant_tools2 {

Answer get_tasks(const ToolCtx&, const vx::json&, std::optional<Seen>&) { return unknown_tool("get_tasks", false); }
Answer create_tasks(const ToolCtx&, State&, const vx::json&) { return unknown_tool("create_tasks", false); }
Answer update_tasks(const ToolCtx&, State&, const vx::json&) { return unknown_tool("update_tasks", false); }
Answer reminders(const ToolCtx&, State&, const vx::json&) { return unknown_tool("reminders", false); }
Answer goals(const ToolCtx&, State&, const vx::json&) { return unknown_tool("goals", false); }
Answer free_time(const ToolCtx&, const vx::json&) { return unknown_tool("free_time", false); }
Answer parse_when_tool(const ToolCtx&, const vx::json&) { return unknown_tool("parse_when", false); }
Answer task_history(const ToolCtx&, const vx::json&) { return unknown_tool("task_history", false); }

}  // namespace assistant_tools2
