// Downloads from a loopback stand-in: progress in whole percents, the length and digest checks, the failure
// sentences, and that no partial file and no registry entry outlive a download however it ends.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/sha.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "dictation/model_catalogue.hpp"
#include "dictation/model_download.hpp"
#include "models_fixture.hpp"

namespace {

using namespace std::chrono_literals;

// Computed in one call to OpenSSL, apart from the code under test, so that the expected digests do
// not depend on sha256_file.
std::string hex_sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    // The high half of the byte comes first: 0xba gives 11 and then 10, written "ba".
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  // The letters repeat every 26 bytes. A shift by one piece of 300 lands on a different letter,
  // since 300 % 26 is 14, so misplaced data changes the digest.
  for (std::size_t i = 0; i < size; ++i) body[i] = char('a' + i % 26);
  return body;
}

// Serves one body in pieces of chosen sizes, with or without a length, or cut short, or not at all.
class ModelServer {
 public:
  // The routes are set before the server listens, and the constructor returns only once it is
  // running, so a test can use base() at once. The handlers run on the server's threads and read
  // the public fields without a lock; change those only while no download runs.
  ModelServer() {
    server_.Get("/pieces.bin", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      // The size given here becomes the announced length, which the client needs for its percents.
      res.set_content_provider(body.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 std::size_t at = 0;
                                 for (std::size_t piece : pieces) {
                                   // The library may call again with a later offset, so pieces
                                   // that lie before it are skipped and not sent twice.
                                   if (at >= offset) {
                                     std::this_thread::sleep_for(40ms);  // each piece arrives on its own
                                     sink.write(body.data() + at, piece);
                                   }
                                   at += piece;
                                 }
                                 return true;
                               });
    });
    server_.Get("/nolength.bin", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        sink.write(body.data(), body.size());
        // Without a length, this call is what marks the end of the body; without it the library
        // would keep asking for more.
        sink.done();
        return true;
      });
    });
    server_.Get("/short.bin", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content_provider(body.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first call sends 600 of the 1000 bytes announced. The next
                                 // call returns false, which makes the library drop the
                                 // connection, so the client sees a body that ends early.
                                 if (offset == 0) sink.write(body.data(), cut_at);
                                 return offset == 0 ? true : false;
                               });
    });
    // The system picks a free port. It is stored before the thread starts, so base() never reads
    // it half-way.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~ModelServer() {
    // Stopping comes first because the thread sits in the listen loop and the join would otherwise
    // wait forever.
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::string body = body_of(1000);
  // The sizes must add up to the size of the body, because that is the length announced.
  std::vector<std::size_t> pieces{300, 300, 400};
  std::size_t cut_at = 600;
  // Atomic because the server's threads count while the test reads.
  std::atomic<int> requests{0};

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

struct Event {
  std::string name;
  vx::json payload;
};

class Download : public test_support::ModelsTest {
 protected:
  // Starts from the catalogue's whisper-tiny and swaps in the server's address, the remote file
  // and the digest. The digest in the spec is only a view of digest_, so the strings live in the
  // fixture, and a spec must not be used after the next call of entry().
  model_catalogue::ModelSpec entry(const std::string& remote, std::optional<std::string> digest) {
    digest_ = std::move(digest);
    remote_ = remote;
    base_ = server.base();
    model_catalogue::ModelSpec spec = *model_catalogue::spec_for("whisper-tiny");
    spec.base = base_;
    spec.remote_file = remote_;
    spec.sha256 = digest_ ? std::optional<std::string_view>(*digest_) : std::nullopt;
    return spec;
  }
  // Runs the download to its end and returns the events in the order they came. The callback
  // writes to a local, so it relies on no event coming after download_entry returns.
  std::vector<Event> run(const model_catalogue::ModelSpec& spec) {
    std::vector<Event> events;
    model_download::download_entry(dir.path(), spec, [&](const std::string& name, const vx::json& payload) {
      events.push_back({name, payload});
    });
    return events;
  }
  static std::vector<unsigned> percents(const std::vector<Event>& events) {
    std::vector<unsigned> out;
    for (const auto& e : events)
      if (e.name == "model-progress") out.push_back(e.payload["pct"]);
    return out;
  }
  // After any outcome: nothing half-written stays, and the id is free again.
  void expect_clean_end() {
    EXPECT_FALSE(model_file("ggml-tiny.en.bin.part"));
    EXPECT_TRUE(model_catalogue::downloads_running().empty());
  }

  ModelServer server;
  std::optional<std::string> digest_;
  std::string remote_, base_;
};

TEST_F(Download, ProgressInWholePercentsThenTheVerifiedFile) {
  auto events = run(entry("pieces.bin", hex_sha256(server.body)));
  // Each piece moves the count: 300, 600 and 1000 of 1000 bytes give 30, 60 and 100.
  EXPECT_EQ(percents(events), (std::vector<unsigned>{30, 60, 100}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().name, "model-done");
  // The closing event carries the bare id, while a progress event carries an object with the id in
  // it.
  EXPECT_EQ(events.back().payload, "whisper-tiny");
  EXPECT_EQ(events[0].payload["id"], "whisper-tiny");
  EXPECT_EQ(vx::read_text_file(models() / "ggml-tiny.en.bin"), server.body);
  EXPECT_TRUE(log.has("[models] downloaded whisper-tiny"));
  expect_clean_end();
}

TEST_F(Download, TheDigestDecidesAlsoWithoutALength) {
  struct Case {
    std::string digest;
    bool accepted;
  };
  std::string good = hex_sha256(server.body);
  std::string upper = good;
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string wrong = hex_sha256("another body");
  // Capitals in the expected digest are accepted. A digest that is right but one digit short is
  // refused, so a matching beginning is not enough.
  for (const Case& c : {Case{good, true}, Case{upper, true}, Case{wrong, false}, Case{good.substr(0, 63), false}}) {
    // Removes what the pass before installed; otherwise a refused download would seem to have left
    // a file.
    std::filesystem::remove(models() / "ggml-tiny.en.bin");
    auto events = run(entry("nolength.bin", c.digest));
    EXPECT_TRUE(percents(events).empty());  // no length, no progress
    ASSERT_EQ(events.size(), 1u);
    if (c.accepted) {
      EXPECT_EQ(events[0].name, "model-done") << c.digest;
      EXPECT_TRUE(model_file("ggml-tiny.en.bin"));
    } else {
      EXPECT_EQ(events[0].name, "model-error") << c.digest;
      EXPECT_EQ(events[0].payload["message"],
                "This download did not match its expected contents and was discarded. Nothing was installed. Please "
                "try again. If it keeps happening, do not use this file.");
      EXPECT_FALSE(model_file("ggml-tiny.en.bin"));
    }
    expect_clean_end();
  }
  // Both digests go to the log only; the sentence shown to the person names neither.
  EXPECT_TRUE(log.has("[models] whisper-tiny checksum MISMATCH: expected " + wrong + ", got " + good));
}

TEST_F(Download, FailuresNameTheirCauseAndLeaveNothingBehind) {
  struct Case {
    std::string remote;
    std::string message;
  };
  // No route serves missing.bin, so the server answers 404. The figures of the second sentence are
  // cut_at and the size of the body.
  const Case cases[] = {
      {"missing.bin", "Download failed (404 Not Found)"},
      {"short.bin", "Download incomplete: got 600 of 1000 bytes. Nothing was saved. Please try again."},
  };
  for (const auto& c : cases) {
    auto events = run(entry(c.remote, hex_sha256(server.body)));
    ASSERT_FALSE(events.empty()) << c.remote;
    // Progress may come before the failure, as with the 600 bytes of short.bin, so the last event
    // is checked and not the number of events.
    EXPECT_EQ(events.back().name, "model-error");
    EXPECT_EQ(events.back().payload, (vx::json{{"id", "whisper-tiny"}, {"message", c.message}}));
    EXPECT_FALSE(model_file("ggml-tiny.en.bin"));
    expect_clean_end();
  }
}

TEST_F(Download, AnUnreachableServerGivesTheClientsSentence) {
  model_catalogue::ModelSpec spec = entry("pieces.bin", std::nullopt);
  // The address is replaced after entry() has filled the spec, so the running test server is not
  // asked.
  spec.base = "http://127.0.0.1:1";
  auto events = run(spec);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].payload["message"].get<std::string>().starts_with("Could not connect to 127.0.0.1"));
  expect_clean_end();
}

TEST_F(Download, ASecondRequestForTheSameIdOnlyLogs) {
  // The guard held here plays the part of a running download. The second request sends no event,
  // not even an error.
  auto guard = model_catalogue::DownloadGuard::take("whisper-tiny");
  auto events = run(entry("pieces.bin", std::nullopt));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(server.requests, 0);
  EXPECT_TRUE(log.has("[models] whisper-tiny is already downloading"));
}

TEST_F(Download, OfflineLockAndUnknownIdsStopBeforeAnyRequest) {
  auto run_id = [&](const std::string& id) {
    std::vector<Event> events;
    // This road starts from an id, so it also covers the catalogue lookup and the Offline Lock.
    model_download::run_download(dir.path(), id, [&](const std::string& name, const vx::json& payload) {
      events.push_back({name, payload});
    });
    return events;
  };
  // Should a request get through by mistake, it would reach the test server and be counted there.
  test_support::ScopedEnv env("VOXMERE_MODELS_URL", server.base());
  auto unknown = run_id("whisper-huge");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].payload, (vx::json{{"id", "whisper-huge"}, {"message", "Unknown model whisper-huge."}}));

  change([](settings::AppSettings& s) { s.offline_lock = true; });
  // The unknown id now gets the lock's sentence and no longer "Unknown model", which shows that
  // the lock is checked before the lookup.
  for (const char* id : {"whisper-tiny", "whisper-huge"}) {
    auto events = run_id(id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "model-error");
    EXPECT_EQ(events[0].payload["id"], id);
    EXPECT_EQ(events[0].payload["message"],
              "Offline Lock is on, so this app is not connecting to the internet. Turn it off in Settings to "
              "continue.");
  }
  EXPECT_EQ(server.requests, 0);
  // The early refusals do not even create the models folder.
  EXPECT_FALSE(std::filesystem::exists(models()));
}

TEST(Sha256File, MatchesTheKnownDigestsAndReportsAMissingFile) {
  test_support::TempDir dir;
  std::ofstream(dir / "abc") << "abc";
  std::ofstream(dir / "empty");
  EXPECT_EQ(model_download::sha256_file(dir / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(model_download::sha256_file(dir / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // That is 3145745 bytes: three full pieces and 17 bytes more, so both the loop over pieces and
  // the shorter last read are covered.
  std::string big = body_of((3 << 20) + 17);  // pieces of 1 MiB and a tail
  std::ofstream(dir / "big", std::ios::binary) << big;
  EXPECT_EQ(model_download::sha256_file(dir / "big"), hex_sha256(big));
  EXPECT_THROW(model_download::sha256_file(dir / "none"), vx::Failure);
}

}  // namespace
