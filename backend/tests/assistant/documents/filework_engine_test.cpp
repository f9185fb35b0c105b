// File answers through the real commands to the stand-in engine process on loopback, which keeps the body of
// every request it receives: what of a sheet reaches the engine, a stop with the id the send gave at any moment
// of the answer, and the person's "start anyway" on a busy computer.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/engine/commands_fixture.hpp"
#include "document_fixtures.hpp"

namespace {

using namespace std::chrono_literals;
using vx::json;

class FileEngine : public engine_tests::AssistantCommands {
 protected:
  void SetUp() override {
    AssistantCommands::SetUp();
    change([](settings::AppSettings& s) {
      s.assistant_runtime = false;
      s.assistant_runtime_chosen = true;
      s.assistant_agent_mode = false;
      s.assistant_engine = "local";
    });
    store = assistant_chat::chats(shell)->backend().open_store();
  }
  void TearDown() override {
    auto service = assistant_chat::chats(shell);
    EXPECT_TRUE(eventually([&] { return service->is_quiet() && service.use_count() == 2; }, 60s));
    assistant_chat::use_service(nullptr);
    service.reset();
    store = {};
    AssistantCommands::TearDown();
  }

  // The message of a request the engine received that holds this text; empty when none does.
  std::string received_with(const std::string& text) {
    std::ifstream in(dir.path() / "bodies.jsonl");
    for (std::string line; std::getline(in, line);) {
      const json body = json::parse(line, nullptr, false);
      if (!body.is_object() || !body.contains("messages")) continue;
      for (const auto& m : body["messages"])
        if (m.contains("content") && m["content"].is_string() && m["content"].get<std::string>().find(text) != std::string::npos)
          return m["content"];
    }
    return {};
  }
  void keep_bodies(std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--stand-in-bodies", (dir.path() / "bodies.jsonl").string()});
    use_stand_in(options);
  }
  void engine_ready() {
    call("assistant_prepare");
    ASSERT_TRUE(eventually([&] { return status()["engineLoaded"] == true; }, 30s));
  }
  std::string attach(const std::string& name, const std::string& content) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    const auto answer = call("assistant_file_attach", {{"path", path.string()}});
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
    return answer.value["id"];
  }
  json send(const std::string& text, const std::string& file_id, bool start_anyway) {
    const auto answer = call("assistant_send", {{"text", text},
                                                {"source", "typed"},
                                                {"tzOffsetMinutes", 0},
                                                {"startAnyway", start_anyway},
                                                {"fileIds", json::array({file_id})}});
    EXPECT_EQ(answer.kind, window_shell::Answer::Kind::Json) << answer.failure;
    return answer.value;
  }
  // The reply once it is no longer being written, within the time given.
  assistant_store::Message settled(std::int64_t reply_id, std::chrono::milliseconds within = 30s) {
    assistant_store::Message message;
    EXPECT_TRUE(eventually([&] {
      message = assistant_store::get_message(store.get(), reply_id);
      return message.status != "streaming";
    }, within)) << "the reply was still being written";
    return message;
  }

  data_lock::Connection store;
};

std::string xlsx_row(int r, const std::vector<std::pair<std::string, std::string>>& cells) {
  std::string out = "<row r=\"" + std::to_string(r) + "\">";
  for (const auto& [ref, text] : cells)
    out += "<c r=\"" + ref + std::to_string(r) + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  return out + "</row>";
}

// Column 2,000 is "BXX"; in a CSV it is the 2,000th field.
std::string csv_line(const std::string& first, const std::string& last) {
  return first + std::string(1998, ',') + "," + last + "\n";
}

TEST_F(FileEngine, TheCellsOfAWideSparseSheetReachTheEngine) {
  keep_bodies();
  engine_ready();
  const std::string far_header = xlsx_row(1, {{"A", "Name"}, {"BXX", "Far away"}}) + xlsx_row(2, {{"A", "Ana"}});
  const std::string lonely = xlsx_row(1, {{"BXX", "Lonely"}});
  const std::string last_column = xlsx_row(1, {{"A", "Name"}, {"XFD", "Last column"}}) + xlsx_row(2, {{"XFD", "Bea"}});
  const struct {
    std::string file, content;
    std::vector<std::string> words;
  } cases[] = {
      {"far.xlsx", document_fixtures::make_zip(dir.path() / "far.zip", document_fixtures::workbook_parts({{"People", far_header, ""}})),
       {"Name", "Far away", "Ana"}},
      {"lonely.xlsx", document_fixtures::make_zip(dir.path() / "lonely.zip", document_fixtures::workbook_parts({{"Only", lonely, ""}})),
       {"Lonely"}},
      // XFD is the last column a workbook can have.
      {"last.xlsx", document_fixtures::make_zip(dir.path() / "last.zip", document_fixtures::workbook_parts({{"Edge", last_column, ""}})),
       {"Name", "Last column", "Bea"}},
      {"far.csv", csv_line("Name", "Far away") + "Ana\n", {"Name", "Far away", "Ana"}},
      {"lonely.csv", csv_line("", "Lonely"), {"Lonely"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const json sent = send("What is in it?", attach(c.file, c.content), false);
    const auto reply = settled(sent["reply"]["id"]);
    ASSERT_EQ(reply.status, "complete") << reply.error.value_or("");
    const std::string material = received_with("=== File 1 of 1: " + c.file);
    ASSERT_FALSE(material.empty()) << "the engine was not sent the file";
    for (const auto& word : c.words) EXPECT_NE(material.find(word), std::string::npos) << word << " in " << material;
    EXPECT_NE(material.find("empty and left out"), std::string::npos) << material;
    EXPECT_LT(material.size(), 3000u) << "empty columns were named";
  }
}

// Interrupts running work.
TEST_F(FileEngine, TheSendsIdStopsAFileAnswerAtEveryMoment) {
  keep_bodies({"--stand-in-pace-ms", "60000"});  // an engine that takes a minute for every piece it sends
  engine_ready();
  std::string rows = "Name,City,Amount\n";
  for (int i = 0; i < 90'000; ++i) rows += "Person " + std::to_string(i) + ",Town " + std::to_string(i % 50) + "," + std::to_string(i % 997) + "\n";
  const std::string id = attach("big.csv", rows);
  for (const auto wait : {0ms, 500ms, 1500ms, 5000ms}) {
    SCOPED_TRACE(std::to_string(wait.count()) + " ms into the answer");
    const json sent = send("Tell me about these people.", id, true);
    std::this_thread::sleep_for(wait);
    EXPECT_EQ(call("assistant_chat_cancel", {{"chatId", sent["chatId"]}}).value, true);
    // Far sooner than the engine's minute: the stop reached whatever was running.
    const auto reply = settled(sent["reply"]["id"], 20s);
    EXPECT_EQ(reply.status, "cancelled");
    EXPECT_EQ(reply.error, std::nullopt);
  }
}

TEST_F(FileEngine, StartAnywayStartsAFileQuestionOnABusyComputer) {
  keep_bodies();
  engine_ready();
  facts->reusable = std::uint64_t(100) << 20;  // 100 MB free: the computer is busy for the local engine
  const std::string id = attach("notes.txt", "The shop opens at nine.");

  const json waited = send("When does the shop open?", id, false);
  const auto busy = settled(waited["reply"]["id"]);
  EXPECT_EQ(busy.status, "error");
  EXPECT_EQ(busy.error_code, "busy");
  EXPECT_EQ(received_with("The shop opens at nine."), "");

  // The person's press of "Start anyway" on that reply, then a message sent with it.
  const auto again = call("message_retry", {{"messageId", waited["reply"]["id"]}, {"startAnyway", true}});
  ASSERT_EQ(again.kind, window_shell::Answer::Kind::Json) << again.failure;
  EXPECT_EQ(settled(waited["reply"]["id"]).status, "complete");
  const json anyway = send("When does the shop open?", id, true);
  EXPECT_EQ(settled(anyway["reply"]["id"]).status, "complete");
  EXPECT_NE(received_with("The shop opens at nine."), "");
}

}  // namespace

