// The step engines: reading a step object, the native calls and words of cloud answers, the exchange writers,
// the classing of lane failures, and whole steps through a lane against the loopback stand-ins.
#include <gtest/gtest.h>

#include "assistant/engine/assistant_brain.hpp"
#include "assistant/engine/fake_lane_host.hpp"
#include "assistant/engine/stand_in_server.hpp"
#include "common/offline_gate.hpp"

namespace {

using namespace assistant_brain;
using namespace engine_tests;
using vx::json;

// Unwraps a reading that should succeed. A refusal is recorded as a failure with its sentence and
// the input, but the test goes on with an empty step, so callers check the number of calls before
// they index into them.
StepOutput read_ok(const json& value, std::uint32_t step) {
  auto read = read_step(value, step);
  if (auto* sentence = std::get_if<std::string>(&read)) ADD_FAILURE() << *sentence << " for " << value.dump();
  return std::holds_alternative<StepOutput>(read) ? std::get<StepOutput>(read) : StepOutput{};
}

// Goes from a complete object through other field names and refusals to fields of the wrong type.
// Structural faults in the calls refuse the whole step, while faults in the other fields only make
// that field count as not given.
TEST(StepEngines, ReadingAStepObject) {
  StepOutput a = read_ok(json::parse(R"({"brief":" looking ","calls":[{"tool":"find_tasks","with":{"text":"milk"}}],)"
                                     R"("done":false,"plan":[],"say":""})"),
                         2);
  ASSERT_EQ(a.calls.size(), 1u);
  // The id is made from the step and the call's place in it, counted from one: step 2, first call.
  // The empty plan and the empty say below read as absent, not as empty values.
  EXPECT_EQ(a.calls[0], (Call{"call_2_1", "find_tasks", {{"text", "milk"}}}));
  EXPECT_EQ(a.brief, "looking");
  EXPECT_FALSE(a.plan);
  EXPECT_FALSE(a.say);
  EXPECT_FALSE(a.done);

  // Other spellings are taken too: "call" for the list, "name" for the tool, "args" and
  // "arguments" for what goes with it. The name is trimmed and null arguments become an empty
  // object.
  StepOutput b = read_ok(json::parse(R"({"call":[{"name":" overview ","args":null},{"tool":"get_tasks","arguments":"1"}]})"), 1);
  ASSERT_EQ(b.calls.size(), 2u);
  EXPECT_EQ(b.calls[0], (Call{"call_1_1", "overview", json::object()}));
  EXPECT_EQ(b.calls[1], (Call{"call_1_2", "get_tasks", "1"}));  // arguments pass as given

  struct Refused {
    const char* value;
    const char* sentence;
  };
  // A "tool" that is present decides even when it is not a string: with 5 there, the good "name"
  // beside it is not used. In the last case one bad entry refuses the step although the call
  // before it is fine.
  for (const Refused& r : {Refused{"[1]", "The answer was not a JSON object."},
                           Refused{R"({"calls":{"tool":"x"}})", "calls must be a list."},
                           Refused{R"({"calls":[{}]})", "A call has no tool name."},
                           Refused{R"({"calls":[{"tool":5,"name":"overview"}]})", "A call has no tool name."},
                           Refused{R"({"calls":[{"tool":"  "}]})", "A call has no tool name."},
                           Refused{R"({"calls":[{"tool":"overview"},"overview"]})",
                                   "A call must be an object with tool and with."}}) {
    auto read = read_step(json::parse(r.value), 1);
    // Must stop the test here, since std::get on the other alternative would throw and hide which
    // input was at fault.
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << r.value;
    EXPECT_EQ(std::get<std::string>(read), r.sentence) << r.value;
  }

  // A string in place of the list is read as no calls, unlike the object above, which is refused.
  EXPECT_TRUE(read_ok(json::parse(R"({"calls":"overview"})"), 1).calls.empty());
  // The first field that holds a string decides, even a blank one, so "note" is not used here. In
  // the next line brief is a number, which is passed over, and "note" is taken.
  EXPECT_EQ(read_ok(json::parse(R"({"brief":"  ","note":"n"})"), 1).brief, "");
  EXPECT_EQ(read_ok(json::parse(R"({"brief":3,"note":" n "})"), 1).brief, "n");
  // The number 7 is passed over, then the blank "text" ends the search, so "answer" is never
  // reached and there is nothing to say.
  EXPECT_EQ(read_ok(json::parse(R"({"say":7,"text":"  ","answer":"a"})"), 1).say, std::nullopt);
  EXPECT_EQ(read_ok(json::parse(R"({"answer":" yes "})"), 1).say, "yes");
  // Entries that are blank or not strings are dropped and the rest trimmed. A plan that is not a
  // list counts as no plan, and only the boolean true sets done, not the word.
  EXPECT_EQ(read_ok(json::parse(R"({"plan":["a"," ",3,"b  "]})"), 1).plan, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(read_ok(json::parse(R"({"plan":"a"})"), 1).plan);
  EXPECT_FALSE(read_ok(json::parse(R"({"done":"true"})"), 1).done);
  EXPECT_TRUE(read_ok(json::parse(R"({"done":true})"), 1).done);
}

// Compares the dumped text, where object keys are in alphabetical order but the tool names keep
// the order in which they were given. It also holds the limits of 4 calls and 20 plan parts.
TEST(StepEngines, TheStepSchema) {
  EXPECT_EQ(step_schema({"overview", "find_tasks"}).dump(),
            R"({"additionalProperties":false,"properties":{"brief":{"type":"string"},"calls":{"items":)"
            R"({"additionalProperties":false,"properties":{"tool":{"enum":["overview","find_tasks"],"type":"string"},)"
            R"("with":{"type":"object"}},"required":["tool","with"],"type":"object"},"maxItems":4,"type":"array"},)"
            R"("done":{"type":"boolean"},"plan":{"items":{"type":"string"},"maxItems":20,"type":"array"},)"
            R"("say":{"type":"string"}},"required":["brief","calls","done","plan","say"],"type":"object"})");
}

TEST(StepEngines, NativeCallsAndWords) {
  using assistant_engine::native_piece;
  // The pieces of call 0 are split round another call on purpose: they belong together by index,
  // not by position, and only joined do they give valid JSON. Index 1 has no name and yields no
  // call.
  const std::string answer = " On it. " + native_piece(0, "id_a", "find_tasks", R"({"text":)") +
                             native_piece(1, "", "", "{}") + native_piece(0, "", "", R"("milk"})") +
                             native_piece(2, "", "get_tasks", "not json") + native_piece(3, "p", "plan", R"({"steps":[" a ","",2,"b"]})") +
                             native_piece(4, "q", "plan", R"({"steps":[]})");
  NativeRead read = read_native(answer, 4);
  EXPECT_EQ(read.words, "On it.");
  ASSERT_EQ(read.calls.size(), 2u);
  EXPECT_EQ(read.calls[0], (Call{"id_a", "find_tasks", {{"text", "milk"}}}));
  // Arguments that can't be parsed don't lose the call, they become a marker object. The made up
  // id counts from the index in the stream: index 2 in step 4 gives "call_4_3", although this is
  // the second call in the list.
  EXPECT_EQ(read.calls[1], (Call{"call_4_3", "get_tasks", {{"__bad_json", true}}}));
  // A call of the plan tool is taken out of the calls and read as the plan, less its blank and
  // non-string steps. The later plan call without steps does not wipe out the earlier one.
  EXPECT_EQ(read.plan, (std::vector<std::string>{"a", "b"}));

  // Plain words are a finished answer, so done is set. An object is read as a step instead, and
  // there a missing done means not finished.
  StepOutput words = words_or_json("  Milk is on the list. ", 1);
  EXPECT_EQ(words.say, "Milk is on the list.");
  EXPECT_TRUE(words.done);
  EXPECT_TRUE(words.calls.empty());
  StepOutput object = words_or_json(R"({"say":"Done."})", 1);
  EXPECT_EQ(object.say, "Done.");
  EXPECT_FALSE(object.done);
  StepOutput broken = words_or_json(R"({"calls":{"x":1}})", 1);  // a malformed step object is the answer
  EXPECT_EQ(broken.say, R"({"calls":{"x":1}})");
  EXPECT_TRUE(broken.done);
}

TEST(StepEngines, CloudAnswersAsSteps) {
  // Blank words with neither call nor plan leave the job nothing to go on with, which counts as a
  // stall and not as an empty answer.
  auto stalled = cloud_answer(NativeRead{"   ", {}, std::nullopt}, 1);
  ASSERT_TRUE(std::holds_alternative<BrainError>(stalled));
  EXPECT_EQ(std::get<BrainError>(stalled),
            (BrainError{BrainError::Kind::Stalled, "The assistant could not answer. Please try again."}));
  // A plan alone is enough for a valid step, but it is not an answer, so the step is neither done
  // nor does it say anything.
  auto plan_only = std::get<StepOutput>(cloud_answer(NativeRead{"", {}, std::vector<std::string>{"a", "b"}}, 1));
  EXPECT_FALSE(plan_only.done);
  EXPECT_FALSE(plan_only.say);
  // Here the words are a step object that claims to be done but has no calls, plan or words for
  // the person. It is treated like silence.
  auto quiet_object = cloud_answer(NativeRead{R"({"brief":"x","done":true})", {}, std::nullopt}, 1);
  EXPECT_TRUE(std::holds_alternative<BrainError>(quiet_object));
  // Words that come with calls are a remark on the work, not the answer: they become the brief,
  // cut to 120 characters without dots, and say stays unset.
  auto calls = std::get<StepOutput>(
      cloud_answer(NativeRead{std::string(130, 'w'), {{"c", "overview", json::object()}}, std::nullopt}, 1));
  EXPECT_EQ(calls.brief, std::string(120, 'w'));
  EXPECT_FALSE(calls.say);
}

// Sorting goes by the wording after trimming. A replaced request loses its sentence, since the
// result holds an empty text, while the other kinds keep theirs. Busy, limited and troubled
// engines count as stalled whichever name stands in front, but a refused key is a failure.
TEST(StepEngines, ClassingLaneFailures) {
  using K = BrainError::Kind;
  struct Case {
    std::string sentence;
    BrainError error;
  };
  const Case cases[] = {
      {"  A new request replaced this one. ", {K::Replaced, ""}},
      {"The reply was cut off. Please try again.", {K::Stalled, "The reply was cut off. Please try again."}},
      {" This conversation is too long for the assistant. Start a new one, or make it shorter.",
       {K::Stalled, "This conversation is too long for the assistant. Start a new one, or make it shorter."}},
      {"OpenAI is overloaded right now. Try again soon.", {K::Stalled, "OpenAI is overloaded right now. Try again soon."}},
      {"Groq is limiting requests right now.", {K::Stalled, "Groq is limiting requests right now."}},
      {"Claude is having trouble right now.", {K::Stalled, "Claude is having trouble right now."}},
      {"The OpenAI key was refused.", {K::Failed, "The OpenAI key was refused."}},
  };
  for (const Case& c : cases) EXPECT_EQ(classify(c.sentence), c.error) << c.sentence;
}

TEST(StepEngines, ExchangesGiveEveryCallAResult) {
  // The second call has no result and its arguments are a plain string, which brings out both
  // special cases of the two writers.
  Exchange exchange{{{"a", "find_tasks", {{"text", "x"}}}, {"b", "reminders", "list"}}, {{"a", "1|x", false}}};
  auto openai = openai_exchange(exchange);
  ASSERT_EQ(openai.size(), 3u);  // the call without a result gets one
  EXPECT_EQ(openai[0].content, R"({"text":"x"}"list")");
  // In this format arguments travel as JSON text within a string, so the plain string is kept with
  // its quotes escaped. Each result then becomes a message of its own.
  EXPECT_EQ(openai[0].wire->dump(),
            R"({"content":null,"role":"assistant","tool_calls":[{"function":{"arguments":"{\"text\":\"x\"}","name":)"
            R"("find_tasks"},"id":"a","type":"function"},{"function":{"arguments":"\"list\"","name":"reminders"},)"
            R"("id":"b","type":"function"}]})");
  EXPECT_EQ(openai[1].wire->dump(), R"({"content":"1|x","role":"tool","tool_call_id":"a"})");
  EXPECT_EQ(openai[2].wire->dump(), R"({"content":"This call was not run.","role":"tool","tool_call_id":"b"})");
  EXPECT_EQ(openai[2].source, "task");

  auto anthropic = anthropic_exchange(exchange);
  ASSERT_EQ(anthropic.size(), 2u);
  // Here the input has to be an object, so the plain string is replaced by an empty one. All
  // results share one user message, and the call that was not run is marked as an error.
  EXPECT_EQ(anthropic[0].wire->dump(),
            R"({"content":[{"id":"a","input":{"text":"x"},"name":"find_tasks","type":"tool_use"},)"
            R"({"id":"b","input":{},"name":"reminders","type":"tool_use"}],"role":"assistant"})");
  EXPECT_EQ(anthropic[1].wire->dump(),
            R"({"content":[{"content":"1|x","is_error":false,"tool_use_id":"a","type":"tool_result"},)"
            R"({"content":"This call was not run.","is_error":true,"tool_use_id":"b","type":"tool_result"}],)"
            R"("role":"user"})");
  EXPECT_EQ(anthropic[1].content, "1|xThis call was not run.");

  assistant_ctx2::Assembled context;
  context.system = "S";
  context.tail = {ChatMessage("user", "earlier")};
  context.task = "person says: x";
  context.exchanges = {exchange, exchange};
  auto messages = native_messages(context, anthropic_exchange);
  // System, one tail message and the task make three, and two exchanges of two messages each bring
  // it to seven. The task carries no wire form, as it is plain text in either format.
  ASSERT_EQ(messages.size(), 7u);
  EXPECT_EQ(messages[2].content, "person says: x");
  EXPECT_EQ(messages[2].source, "task");
  EXPECT_FALSE(messages[2].wire);
}

// ---- whole steps through a lane against the stand-ins ----

struct LaneBackend {
  // Not owned: the fixture's shared pointer keeps the lane alive, and the pointer must be set
  // before a step is run.
  TestLane* lane;
  std::pair<json, Usage> complete_json_usage(const std::string& chat_id, const json& schema,
                                             const std::vector<ChatMessage>& messages, const ChatParams& params) const {
    return lane->complete_json_usage(chat_id, schema, messages, params);
  }
  std::pair<std::string, Usage> complete_text(const std::string& chat_id, const std::vector<ChatMessage>& messages,
                                              const ChatParams& params) const {
    return lane->complete_text(chat_id, messages, params);
  }
};

class StepThroughLane : public ::testing::Test {
 protected:
  void SetUp() override {
    state->port = server.port();
    assistant_lane::LaneConfig config;
    config.load_window = 0ms;
    config.limits = {3000ms, 1000ms, 50ms};
    config.restart_factor = 0;
    lane = std::make_shared<TestLane>(FakeHost{state}, std::make_shared<assistant_lane::Holds>(), config);
    offline_gate::set_reader([] { return false; });
  }
  // The reader is set through a free function and would outlast the fixture, so it is cleared for
  // the tests that follow.
  void TearDown() override { offline_gate::set_reader({}); }
  // Changes the state under its mutex, because the lane reads the same object. The target points
  // at the loopback server, so even a cloud step stays on this machine.
  void use_cloud() {
    std::lock_guard lock(state->mutex);
    state->snapshot.engine = "openai";
    state->target = assistant_engine::CloudTarget{"openai", server.url("/v1/chat/completions"), "gpt-4o-mini", "k"};
  }
  // A step whose task message is the stand-in's script.
  StepInput input(const std::vector<json>& script, std::uint32_t step = 1) {
    // The script travels inside the task text, and the server picks it out of the request body.
    // The text must therefore reach the request unaltered, or the server has no script to answer
    // with.
    StepInput in;
    in.chat_id = "job-1";
    in.context.system = "S";
    in.context.task = scripted(script)[0].content;
    in.max_tokens = 600;
    in.step = step;
    return in;
  }
  // A null id or name leaves the key out, as in the later pieces of a call that has begun. An
  // empty string does write the key, which makes a different case for the reader.
  static json tool_delta(int index, const char* id, const char* name, const char* arguments) {
    json call = {{"index", index}, {"function", {{"arguments", arguments}}}};
    if (id) call["id"] = id;
    if (name) call["function"]["name"] = name;
    return data(json{{"choices", {{{"delta", {{"tool_calls", {call}}}}}}}}.dump());
  }

  // Members are destroyed in reverse order, so the lane goes first, then the state, and the server
  // last. It can still answer while the lane shuts down.
  StandIn server;
  std::shared_ptr<HostState> state = std::make_shared<HostState>();
  std::shared_ptr<TestLane> lane;
  LaneBackend backend{nullptr};
};

// Without an engine name the local brain is chosen. It gets its tools through the schema of the
// answer, so the request has no "tools" and the allowed names stand in the enum. Adding or
// removing a tool changes the 16 below.
TEST_F(StepThroughLane, LocalStepAsksForTheStepObject) {
  backend.lane = lane.get();
  auto brain = for_engine(backend, std::nullopt);
  EXPECT_STREQ(brain->kind(), "local");
  auto result = brain->step(input({say(R"({"brief":"look","calls":[{"tool":"overview","with":{}}],"done":false,)"
                                       R"("plan":[],"say":""})"),
                                   finish_stop(), done()},
                                  3));
  ASSERT_TRUE(std::holds_alternative<StepOutput>(result));
  const auto& output = std::get<StepOutput>(result);
  ASSERT_EQ(output.calls.size(), 1u);
  EXPECT_EQ(output.calls[0].id, "call_3_1");
  EXPECT_EQ(output.usage.segments, 1u);
  // Has to be read before the next step, since back() is the latest request the server received.
  const json body = server.bodies().back();
  EXPECT_EQ(body["max_tokens"], 600);
  EXPECT_EQ(body["temperature"], 0.0);
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_EQ(body["response_format"]["json_schema"]["schema"]["properties"]["calls"]["items"]["properties"]["tool"]["enum"].size(),
            16u);

  // The answer is valid JSON but calls is not a list. At this level the refusal comes out as a
  // stall, not as the bare sentence read_step gives.
  auto refused = brain->step(input({say(R"({"calls":{"tool":"overview"},"brief":"","done":false,"plan":[],"say":""})"),
                                    finish_stop(), done()}));
  EXPECT_EQ(std::get<BrainError>(refused).kind, BrainError::Kind::Stalled);
}

// The engine's name picks the brain, and two of the three names share one because they use the
// same format. The four steps below then cover calls, a plan, words and silence over a real
// stream.
TEST_F(StepThroughLane, CloudStepsOfCallsPlansAndWords) {
  use_cloud();
  backend.lane = lane.get();
  auto brain = for_engine(backend, std::string("openai"));
  EXPECT_STREQ(brain->kind(), "openai");
  EXPECT_STREQ(for_engine(backend, std::string("anthropic"))->kind(), "anthropic");
  EXPECT_STREQ(for_engine(backend, std::string("groq"))->kind(), "openai");

  // The arguments arrive in three pieces that split even the key "text", and are parsed only once
  // joined. The second call has an empty id and no arguments, which gives "call_2_2" and an empty
  // object.
  auto calls = brain->step(input({tool_delta(0, "call_x", "find_tasks", "{\"te"), tool_delta(0, nullptr, nullptr, "xt\":"),
                                  tool_delta(0, nullptr, nullptr, "\"milk\"}"), tool_delta(1, "", "overview", ""),
                                  data(R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})"), done()},
                                 2));
  ASSERT_TRUE(std::holds_alternative<StepOutput>(calls));
  const auto& step = std::get<StepOutput>(calls);
  ASSERT_EQ(step.calls.size(), 2u);
  EXPECT_EQ(step.calls[0], (Call{"call_x", "find_tasks", {{"text", "milk"}}}));
  EXPECT_EQ(step.calls[1], (Call{"call_2_2", "overview", json::object()}));
  EXPECT_FALSE(step.done);
  const json body = server.bodies().back();
  ASSERT_EQ(body["tools"].size(), 18u);

  auto plan = brain->step(input({tool_delta(0, "p", "plan", R"({"steps":["find it","move it"]})"),
                                 data(R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})"), done()}));
  const auto& planned = std::get<StepOutput>(plan);
  EXPECT_EQ(planned.plan, (std::vector<std::string>{"find it", "move it"}));
  EXPECT_TRUE(planned.calls.empty());
  EXPECT_FALSE(planned.done);

  // The words are joined before they are trimmed, so the blank between "is" and "on" survives at
  // the seam and only the outer ones go.
  auto words = brain->step(input({say(" Milk is "), say("on the list. "), finish_stop(), done()}));
  const auto& answer = std::get<StepOutput>(words);
  EXPECT_EQ(answer.say, "Milk is on the list.");
  EXPECT_TRUE(answer.done);

  auto nothing = brain->step(input({say("  "), finish_stop(), done()}));
  EXPECT_EQ(std::get<BrainError>(nothing).kind, BrainError::Kind::Stalled);
}

}  // namespace
