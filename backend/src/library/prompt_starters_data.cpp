// The built-in starter prompts (written for this application), read by `prompts::starter_prompts`.
namespace prompts {
extern const char* const kStarterList;
const char* const kStarterList = R"starters([])starters";
}  // namespace prompts
