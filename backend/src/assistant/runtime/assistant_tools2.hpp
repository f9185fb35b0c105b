#pragma once
// The runtime tool catalogue: the one static table of the 18 tools a runtime job's model may call, with the
// descriptions the model reads, and what is built from it by rule: the text form handed to every step, the
// provider schemas of cloud requests, the tools each engine is offered, whether a call only reads, the reply for
// a tool that is not offered and the short text of a call's arguments. Also the overview of the person's tasks
// that a step may be given (`World`).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace assistant_tools2 {

enum class ArgKind { Text, Integer, Boolean, IdList, TextList, OneOf, ObjectList };

struct Arg {
  ArgKind kind;
  const char* name;
  std::span<const char* const> words;  // OneOf: the allowed words
  std::span<const Arg> members;        // ObjectList: the nested arguments
};

struct ToolSpec {
  const char* name;
  const char* description;
  std::span<const Arg> args;
  std::span<const char* const> required;
  bool is_plan = false;
};

// The offered entries in table order: all 18 with `full`, else the 16 without `query` and `plan`.
std::vector<const ToolSpec*> specs_with(bool full);
// The names of the entries `specs_with(cloud)` offers.
std::vector<std::string> names(bool cloud);
// One line per offered entry: "- name(arguments): description".
std::string catalogue(bool cloud);
// {"type": "object", "properties", "required"} of one entry.
vx::json json_schema(const ToolSpec& spec);
vx::json props_of(std::span<const Arg> args);
// {"name", "description", "parameters"} for all 18 entries.
std::vector<vx::json> native_tools();

bool is_change(std::string_view name);
bool is_read(std::string_view name, const vx::json& args);
// "There is no tool called "…". The tools are: …."
std::string unknown_tool(std::string_view name, bool cloud);

// The first 8 members of an argument object in name order: "limit=20, status=open, text"; empty for anything
// but an object.
std::string args_summary(const vx::json& args);

// The overview of the person's tasks a step is given: the headline of counts, groups of rows ("Overdue",
// "Today", "Next 7 days") and how many rows did not fit.
struct World {
  std::string headline;
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  std::size_t omitted = 0;
};

}  // namespace assistant_tools2
