// Reading answers: the local engine's raw HTTP answer in every split, the event-stream lines of both interfaces,
// JSON out of a text answer and the schema check.
#include <gtest/gtest.h>

#include "assistant/engine/assistant_engine.hpp"

namespace {

using assistant_engine::BodyEvent;
using assistant_engine::ResponseParser;
using assistant_engine::SseItem;
using vx::json;

// One recorded chunked answer: a chunk ends inside the CRLF of a line, a size line carries an extension and a
// multi-byte character ("é", 0xC3 0xA9) is cut between two chunks.
std::string recorded_answer() {
  std::string first = "data: {\"choices\":[{\"delta\":{\"content\":\"caf\xc3";
  std::string second = "\xa9\"}}]}\r";
  std::string third = "\n\r\ndata: [DONE]\n\n";
  // Frames one chunk: the size in hexadecimal, the extension, CRLF, the data, CRLF. The third part
  // has 17 bytes, so its size line reads "11".
  auto chunk = [](const std::string& data, const std::string& extension = "") {
    char size[32];
    std::snprintf(size, sizeof size, "%zX", data.size());
    return std::string(size) + extension + "\r\n" + data + "\r\n";
  };
  // The header value is spelled with a capital on purpose of the check: the parser has to match it
  // in any case. The chunk of size 0 ends the body.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: Chunked\r\n\r\n" + chunk(first) +
         chunk(second, ";x=1") + chunk(third) + "0\r\n\r\n";
}

// Feeds the answer in three pieces to one parser, which has to carry its state from one feed to
// the next. The cuts must satisfy cut_a <= cut_b <= answer.size(); a piece may be empty.
std::vector<BodyEvent> parse_in_pieces(const std::string& answer, std::size_t cut_a, std::size_t cut_b) {
  ResponseParser parser;
  std::vector<BodyEvent> events;
  parser.feed(std::string_view(answer).substr(0, cut_a), events);
  parser.feed(std::string_view(answer).substr(cut_a, cut_b - cut_a), events);
  parser.feed(std::string_view(answer).substr(cut_b), events);
  parser.eof(events);
  return events;
}

TEST(ResponseParser, EverySplitOfARecordedAnswerGivesTheSameEvents) {
  std::string answer = recorded_answer();
  // Neither chunk borders nor CRs show in the events. The "\n" that opens the third chunk closes
  // the line whose "\r" ended the second one, the following "\r\n" is the empty line, and the two
  // halves of "é" are joined again.
  std::vector<BodyEvent> expected = {{BodyEvent::Kind::Status, 200},
                                     {BodyEvent::Kind::Line, 0, "data: {\"choices\":[{\"delta\":{\"content\":\"café\"}}]}"},
                                     {BodyEvent::Kind::Line, 0, ""},
                                     {BodyEvent::Kind::Line, 0, "data: [DONE]"},
                                     {BodyEvent::Kind::Line, 0, ""},
                                     {BodyEvent::Kind::Eof}};
  // The first cut visits every position and the second moves on from it in steps of 7, starting
  // with an empty middle piece. ASSERT stops at the first mismatch, which would otherwise repeat
  // for many cuts.
  for (std::size_t a = 0; a <= answer.size(); ++a)
    for (std::size_t b = a; b <= answer.size(); b += 7)
      ASSERT_EQ(parse_in_pieces(answer, a, b), expected) << "cut at " << a << " and " << b;
}

TEST(ResponseParser, HeadLimitsLengthsAndPlainBodies) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<BodyEvent> expected;
  };
  // With a length of 5 the body is "ab\ncd": the last line counts without a newline, and "EXTRA"
  // is dropped. "+404" is read as 404, while a status that is no number becomes 0. "zz" is not
  // hexadecimal, so the body ends there with what was read before. A head over the limit gives no
  // status at all. Each case also calls eof(), yet Eof appears once.
  std::vector<Case> cases = {
      {"length 0 in any case", "HTTP/1.1 200 OK\r\ncOnTeNt-LeNgTh: 0\r\n\r\nignored",
       {{BodyEvent::Kind::Status, 200}, {BodyEvent::Kind::Eof}}},
      {"length cuts the body", "HTTP/1.1 503 Busy\r\nContent-Length: 5\r\n\r\nab\ncdEXTRA",
       {{BodyEvent::Kind::Status, 503}, {BodyEvent::Kind::Line, 0, "ab"}, {BodyEvent::Kind::Line, 0, "cd"},
        {BodyEvent::Kind::Eof}}},
      {"body until close", "HTTP/1.0 +404 x\r\n\r\nno\nend",
       {{BodyEvent::Kind::Status, 404}, {BodyEvent::Kind::Line, 0, "no"}, {BodyEvent::Kind::Line, 0, "end"},
        {BodyEvent::Kind::Eof}}},
      {"unreadable status", "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n",
       {{BodyEvent::Kind::Status, 0}, {BodyEvent::Kind::Eof}}},
      {"unreadable chunk size ends the body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab\n\r\nzz\r\n",
       {{BodyEvent::Kind::Status, 200}, {BodyEvent::Kind::Line, 0, "ab"}, {BodyEvent::Kind::Eof}}},
      {"head over the limit", "HTTP/1.1 200 OK\r\nX: " + std::string(65'600, 'a'), {{BodyEvent::Kind::Eof}}},
  };
  for (const auto& c : cases) {
    ResponseParser parser;
    std::vector<BodyEvent> events;
    parser.feed(c.answer, events);
    parser.eof(events);
    EXPECT_EQ(events, c.expected) << c.name;
  }
  // A long head still under the limit waits for its end.
  ResponseParser parser;
  std::vector<BodyEvent> events;
  parser.feed("HTTP/1.1 200 OK\r\nX: " + std::string(65'000, 'a'), events);
  // This head has 65,020 bytes, the one refused above 65,620, so the limit lies between them. Not
  // even the status is reported before the head is complete.
  EXPECT_TRUE(events.empty());
}

TEST(SseLines, ChatCompletionsStream) {
  struct Case {
    const char* line;
    std::vector<SseItem> items;
  };
  // The space after "data:" is optional, and lines that are not data or not JSON are skipped. A
  // chunk without text still counts as a sign of life. An error hides the choices beside it, and
  // without a message it is called "error". Tool calls come out before the text of the same chunk,
  // and a negative token count becomes 0.
  std::vector<Case> cases = {
      {"data: [DONE]", {SseItem::done()}},
      {"data:[DONE]\r", {SseItem::done()}},
      {"event: message", {}},
      {"data: not json", {}},
      {"", {}},
      {R"(data: {"choices":[{"delta":{"role":"assistant"}}]})", {SseItem::alive()}},
      {R"(data: {"prompt_progress":{"done":3},"choices":[{"delta":{}}]})", {SseItem::alive()}},
      {R"(data: {"error":{"code":1}})", {SseItem::error("error")}},
      {R"(data: {"error":{"message":"too big"},"choices":[{"delta":{"content":"x"}}]})", {SseItem::error("too big")}},
      {R"(data: {"choices":[{"delta":{"content":"hi"},"finish_reason":"length"}]})",
       {SseItem::token("hi"), SseItem::finish("length")}},
      {R"(data: {"choices":[{"delta":{"tool_calls":[{"index":1,"id":"c","function":{"name":"f","arguments":"{"}}],"content":"t"}}]})",
       {SseItem::token(assistant_engine::native_piece(1, "c", "f", "{")), SseItem::token("t")}},
      {R"(data: {"choices":[],"usage":{"prompt_tokens":12,"completion_tokens":-3},"timings":{"cache_n":4,"prompt_n":0,"predicted_n":9}})",
       {SseItem::usage(12, 0), SseItem::timings(4, 0, 9)}},
  };
  for (const auto& c : cases) EXPECT_EQ(assistant_engine::parse_sse_line(c.line), c.items) << c.line;
}

TEST(SseLines, AnthropicStream) {
  struct Case {
    const char* line;
    std::vector<SseItem> items;
  };
  // The prompt count is the sum of fresh, cache-read and cache-written tokens, 5 + 7 + 1 = 13,
  // with the 7 reported again as cached. Stop reasons are translated to the words of the other
  // interface, and a null one gives nothing. A tool's id and name come only with its start; the
  // later argument pieces are tied to it by the index, here 2. Thinking is a sign of life and not
  // text.
  std::vector<Case> cases = {
      {R"(data: {"type":"ping"})", {SseItem::alive()}},
      {R"(data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       {SseItem::api_error("Overloaded", 529)}},
      {R"(data: {"type":"error","error":{}})", {SseItem::api_error("error", 500)}},
      {R"(data: {"type":"message_start","message":{"usage":{"input_tokens":5,"cache_read_input_tokens":7,"cache_creation_input_tokens":1}}})",
       {SseItem::alive(), SseItem::usage(13, 0), SseItem::timings(7, 0, 0)}},
      {R"(data: {"type":"message_delta","delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":9}})",
       {SseItem::finish("length"), SseItem::usage(0, 9)}},
      {R"(data: {"type":"message_delta","delta":{"stop_reason":"end_turn"}})", {SseItem::finish("stop")}},
      {R"(data: {"type":"message_delta","delta":{"stop_reason":null}})", {}},
      {R"(data: {"type":"message_stop"})", {SseItem::done()}},
      {R"(data: {"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"tu","name":"find"}})",
       {SseItem::token(assistant_engine::native_piece(2, "tu", "find", ""))}},
      {R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text"}})", {SseItem::alive()}},
      {R"(data: {"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"a\""}})",
       {SseItem::token(assistant_engine::native_piece(2, "", "", "{\"a\""))}},
      {R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})", {SseItem::token("Hi")}},
      {R"(data: {"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hm"}})", {SseItem::alive()}},
      {R"(data: {"type":"something_new"})", {}},
      {"event: ping", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(assistant_engine::parse_sse_line_anthropic(c.line), c.items) << c.line;
}

TEST(JsonAnswers, FencesProseAndErrors) {
  EXPECT_EQ(assistant_engine::parse_json_answer("```json\n{\"a\":1}\n```").value, json::parse(R"({"a":1})"));
  // A fence needs no language name, and surplus backticks at the end do no harm.
  EXPECT_EQ(assistant_engine::parse_json_answer("``` [1,2] ``````").value, json::parse("[1,2]"));
  // The object ends where its braces balance, and braces inside strings do not count, even after
  // an escaped quote. The "}" behind "done" is therefore left out.
  EXPECT_EQ(assistant_engine::parse_json_answer(R"(Here it is: {"t":"a } b","n":{"x":"\"}"}} done)").value,
            json::parse(R"({"t":"a } b","n":{"x":"\"}"}})"));
  auto none = assistant_engine::parse_json_answer("no object here");
  EXPECT_FALSE(none.value);
  EXPECT_FALSE(none.error.empty());
  // An object that is never closed is no object; the part read so far is not returned.
  EXPECT_FALSE(assistant_engine::first_json_object("{\"open\": {").has_value());
}

TEST(SchemaCheck, KindsEnumsKeysAndItems) {
  json task = json::parse(R"({"type":"object","properties":{"title":{"type":"string"},
    "steps":{"type":"array","items":{"type":"integer"}}},"required":["title"]})");
  struct Case {
    const char* schema;
    const char* answer;
    std::optional<std::string> misfit;
  };
  // The cases keep only pointers into this string, so it has to live as long as they do.
  std::string task_text = task.dump();
  // A misfit names its place: the key, the index as in steps[2], or "The answer" for the top
  // level. Extra keys pass, and so do an unknown type such as "date", an enum that is no list and
  // a rule such as "minimum". An empty list of types admits nothing. Enum values must agree in
  // kind too, so 1.0 is not 1. "items" works without a type, while "required" alone has no effect.
  std::vector<Case> cases = {
      {task_text.c_str(), "{}", "The key \"title\" is missing"},
      {task_text.c_str(), R"({"title":5})", "title has the wrong kind of value"},
      {task_text.c_str(), R"({"title":"x","extra":1})", std::nullopt},
      {task_text.c_str(), "[]", "The answer has the wrong kind of value"},
      {task_text.c_str(), R"({"title":"x","steps":[1,2,"three"]})", "steps[2] has the wrong kind of value"},
      {task_text.c_str(), R"({"title":"x","steps":[1.5]})", "steps[0] has the wrong kind of value"},
      {R"({"type":["string","null"]})", "null", std::nullopt},
      {R"({"type":["string","null"]})", "3", "The answer has the wrong kind of value"},
      {R"({"type":[]})", "\"x\"", "The answer has the wrong kind of value"},
      {R"({"enum":["a","b"]})", "\"c\"", "The answer is not one of the allowed values"},
      {R"({"enum":[1]})", "1.0", "The answer is not one of the allowed values"},
      {R"({"enum":[1,{"k":[2]}]})", R"({"k":[2]})", std::nullopt},
      {R"({"enum":"a"})", "\"zzz\"", std::nullopt},
      {R"({"items":{"type":"string"}})", R"(["a",1])", "[1] has the wrong kind of value"},
      {R"({"required":["a"]})", "{}", std::nullopt},
      {R"({"type":"number","minimum":5})", "1", std::nullopt},
      {R"({"type":"date"})", "true", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(assistant_engine::check_schema(json::parse(c.schema), json::parse(c.answer)), c.misfit)
        << c.schema << " / " << c.answer;
}

TEST(RecordedAnswer, DrivesToTheSameText) {
  std::string pieces;
  // Sends the recorded bytes through the whole path: chunks to lines, lines to items, items to the
  // segment.
  auto segment = assistant_engine::drive_recorded(recorded_answer(), [&](const std::string& p) { pieces += p; });
  EXPECT_EQ(segment.text, "café");
  EXPECT_EQ(pieces, "café");
  EXPECT_EQ(segment.end.kind, assistant_engine::SegmentEnd::Kind::Stop);
  // The recording carries no usage, so this 1 comes from counting the single text piece.
  EXPECT_EQ(segment.completion_tokens, 1u);
}

}  // namespace
