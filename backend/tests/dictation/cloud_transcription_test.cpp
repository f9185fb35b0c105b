// Cloud transcription against a loopback stand-in of the provider: the form as sent, the answers and their
// sentences, the time-out, and the dictation's fallback to the local model.
#include "dictation/cloud_transcription.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "dictation/provider_keys.hpp"
#include "dictation/whisper_engine.hpp"
#include "models_fixture.hpp"
#include "platform/memory_shell.hpp"
#include "support/speech_models.hpp"

namespace {

using namespace std::chrono_literals;
using speech_model::Error;

// One form part as the server received it; its content grows as the data arrives.
struct Part {
  std::string name, filename, content_type, content;
};

// Keeps the form parts of each transcription request in the order sent and answers with a chosen status and
// body (or not at all).
class GroqStandIn {
 public:
  GroqStandIn() {
    server_.Post(cloud_transcription::kPath,
                 [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                   std::vector<Part> parts;
                   read(
                       [&](const httplib::MultipartFormData& header) {
                         // The header callback opens a new part with empty content, and the data
                         // callback appends to the last one. A part's body may come in several
                         // pieces, so it must be appended, never assigned.
                         parts.push_back({header.name, header.filename, header.content_type, ""});
                         return true;
                       },
                       [&](const char* data, std::size_t length) {
                         parts.back().content.append(data, length);
                         return true;
                       });
                   {
                     // The handler runs on a server thread while the test reads the parts from its
                     // own. The record is made before any waiting, so even a request that hangs is
                     // kept.
                     std::lock_guard lock(mutex_);
                     last_parts = parts;
                     last_authorization = req.get_header_value("Authorization");
                   }
                   while (hang.load() && !stopping_.load()) std::this_thread::sleep_for(20ms);
                   res.status = status;
                   res.set_content(answer, content_type);
                 });
    // The system picks a free port, so parallel runs do not collide. Binding happens before the
    // thread starts, which makes port_ valid for base().
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Listening blocks, hence the thread. The constructor then waits until the server runs, so a
    // test can send as soon as it has the object.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~GroqStandIn() {
    // The order matters: the flag first releases a handler that is still hanging, then stop() ends
    // the listening loop, and only then can join() return.
    stopping_.store(true);
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Part> parts() {
    std::lock_guard lock(mutex_);
    return last_parts;
  }

  int status = 200;
  // The spaces around the text let the first test see that the result is trimmed.
  std::string answer = R"({"text":"  Hello from the cloud.  "})";
  std::string content_type = "application/json";
  // While this is true, a request is received but gets no answer; the destructor's stopping_ flag
  // ends the wait as well.
  std::atomic<bool> hang{false};
  std::string last_authorization;

 private:
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Part> last_parts;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};

class CloudTranscription : public test_support::ModelsTest {
 protected:
  void SetUp() override {
    ModelsTest::SetUp();
    // The server is a member, so it is already listening when SetUp runs and its port can go into
    // the address.
    knob = std::make_unique<test_support::ScopedEnv>("VOXMERE_GROQ_URL", server.base());
  }
  std::variant<std::string, Error> send(const std::vector<std::string>& terms = {}) {
    // 1600 samples at 16 kHz are a tenth of a second of sound, enough for a well-formed upload.
    return cloud_transcription::transcribe_with_groq("gsk-secret-key", std::vector<float>(1600, 0.1f), terms);
  }
  std::string sentence(const std::variant<std::string, Error>& result) {
    // The prefix keeps a successful text from passing for an error sentence in the comparisons.
    return std::holds_alternative<Error>(result) ? std::get<Error>(result).text : "(text) " + std::get<std::string>(result);
  }
  GroqStandIn server;
  // Declared after the server and therefore destroyed before it, so the address does not outlive
  // the server it names.
  std::unique_ptr<test_support::ScopedEnv> knob;
};

TEST_F(CloudTranscription, TheFormCarriesItsFieldsInOrderAndTheKeyOnlyInTheHeader) {
  auto result = send({"Kubernetes", "Anna", "Oslo"});
  ASSERT_EQ(std::get<std::string>(result), "Hello from the cloud.");
  EXPECT_EQ(server.last_authorization, "Bearer gsk-secret-key");
  const auto parts = server.parts();
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_EQ(parts[0].filename, "audio.wav");
  EXPECT_EQ(parts[0].content_type, "audio/wav");
  EXPECT_EQ(parts[0].content.substr(0, 4), "RIFF");
  // A 44-byte WAV header and 1600 samples of two bytes each: 3244 bytes.
  EXPECT_EQ(parts[0].content.size(), 44u + 1600 * 2) << "16-bit samples at 16 kHz";
  EXPECT_EQ(parts[1].name + "=" + parts[1].content, "model=whisper-large-v3-turbo");
  EXPECT_EQ(parts[2].name + "=" + parts[2].content, "response_format=json");
  // The terms keep their order, are joined with commas and end with a full stop.
  EXPECT_EQ(parts[3].name + "=" + parts[3].content, "prompt=Glossary: Kubernetes, Anna, Oslo.");

  ASSERT_TRUE(std::holds_alternative<std::string>(send()));
  EXPECT_EQ(server.parts().size(), 3u) << "no terms, no prompt field";
}

TEST_F(CloudTranscription, AnswersAndTheirSentences) {
  struct Case {
    int status;
    std::string answer;
    std::string content_type;
    std::string expected;
  };
  // The first three cases have status 200 but no usable text: blank, a number instead of a string,
  // and no text field. The others are failures whose sentence depends on both status and body. The
  // checks after the loop use these positions, so a new case belongs at the end.
  const std::vector<Case> cases = {
      {200, R"({"text":"   "})", "application/json", "Groq returned no text"},
      {200, R"({"text":7})", "application/json", "Groq returned no text"},
      {200, R"({"words":[]})", "application/json", "Groq returned no text"},
      {401, R"({"error":{"message":"bad"}})", "application/json",
       provider_keys::cloud_failure_sentence("groq", 401, R"({"error":{"message":"bad"}})",
                                             "Speech used the on-device model instead.")},
      {403, R"({"error":"forbidden"})", "application/json",
       provider_keys::cloud_failure_sentence("groq", 403, R"({"error":"forbidden"})",
                                             "Speech used the on-device model instead.")},
      {403, "<html>blocked</html>", "text/html",
       provider_keys::cloud_failure_sentence("groq", 403, "<html>blocked</html>",
                                             "Speech used the on-device model instead.")},
      {500, "overloaded", "text/plain",
       provider_keys::cloud_failure_sentence("groq", 500, "overloaded", "Speech used the on-device model instead.")},
  };
  for (const auto& c : cases) {
    server.status = c.status;
    server.answer = c.answer;
    server.content_type = c.content_type;
    EXPECT_EQ(sentence(send()), c.expected) << c.status << " " << c.answer;
  }
  // The shared sentence builder gives the three forms the person sees.
  EXPECT_NE(cases[3].expected.find("rejected the saved API key"), std::string::npos);
  EXPECT_NE(cases[4].expected.find("rejected the saved API key"), std::string::npos);
  // Also a 403, but with an HTML page instead of the provider's JSON, so the sentence must not
  // blame the API key.
  EXPECT_EQ(cases[5].expected.find("rejected the saved API key"), std::string::npos);
  EXPECT_NE(cases[6].expected.find("500"), std::string::npos);
  for (const auto& c : cases) EXPECT_EQ(c.expected.find("gsk-secret-key"), std::string::npos);
}

TEST_F(CloudTranscription, AServerThatNeverAnswersFailsAfterThirtySeconds) {
  server.hang.store(true);
  const auto began = std::chrono::steady_clock::now();
  const std::string text = sentence(send());
  const auto waited = std::chrono::steady_clock::now() - began;
  // rfind with position 0 tests for a prefix; the rest of the sentence is left open.
  EXPECT_EQ(text.rfind("Groq request failed: ", 0), 0u) << text;
  // One second below the limit leaves room for timer inaccuracy. Only the lower bound is checked,
  // so a slow machine does not fail the test.
  EXPECT_GE(waited, 29s);
  server.hang.store(false);
}

TEST_F(CloudTranscription, AFailureThenTheLocalPassIsLabelledGroqAndTold) {
  memory_shell::MemoryShell shell;
  shell.start();
  server.status = 500;
  server.answer = "down";
  // The local model has one scripted pass, whose leading space must be gone from the final text.
  auto model = std::make_shared<test_support::ScriptedModel>(std::vector<speech_model::PassResult>{
      test_support::segments({{" Local words.", 80}})});
  auto final = whisper_engine::transcribe_final(shell, model, std::vector<float>(16000, 0.1f), {}, std::nullopt,
                                                std::nullopt, std::string("gsk-secret-key"));
  ASSERT_TRUE(final);
  EXPECT_EQ(final->text, "Local words.");
  // The words come from the local model, yet the label stays groq; the groq-fallback event is what
  // tells the two apart.
  EXPECT_EQ(final->engine, "groq");
  // With a null model there is nothing to fall back to: no result comes back, and an error event
  // takes the place of the transcript.
  auto final_without_model = whisper_engine::transcribe_final(shell, nullptr, std::vector<float>(16000, 0.1f), {},
                                                              std::nullopt, std::nullopt, std::string("k"));
  EXPECT_FALSE(final_without_model);
  shell.stop();
  std::vector<std::string> names;
  for (const auto& e : shell.events()) names.push_back(e.name);
  // Two events for each run, in order: the fallback notice comes first, then the outcome. That
  // puts the outcomes at positions 1 and 3.
  EXPECT_EQ(names, (std::vector<std::string>{"groq-fallback", "transcript", "groq-fallback", "transcript-error"}));
  EXPECT_EQ(shell.events().at(1).payload, "Local words.");
  EXPECT_EQ(shell.events().at(3).payload, "Groq failed and no local model is loaded to fall back to.");
  // The key was used in a failing request, and no log line may repeat it.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("gsk-secret-key"), std::string::npos) << line;
}

}  // namespace
