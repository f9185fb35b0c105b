// Model downloads and their digest, run by hand (not a timed test):
//   model_download_bench [MB]     (default 2741, the size of the largest catalogue model)
// 1. A download of that many megabytes from a loopback stand-in through the real download path: how much the
//    resident memory grows (the peak, VmHWM, before and after) and the throughput in MB/s.
// 2. `sha256_file` over a 256 MB file in the page cache against OpenSSL's SHA-256 over the same bytes in memory.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/offline_gate.hpp"
#include "dictation/model_catalogue.hpp"
#include "dictation/model_download.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Finds the line that starts with the field, colon included, and reads the number after it:
// "VmHWM:   20480 kB" gives 20480, as atol skips the blanks and stops at the unit. Answers -1 when
// no line matches.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The body: a repeating 64 KiB pattern, so the stand-in needs no memory for it.
std::string pattern() {
  // The bytes vary with their position, so a chunk sent from the wrong place changes the digest.
  std::string piece(1 << 16, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = char((i * 2654435761u) >> 13);
  return piece;
}

// Lowercase, high half of each byte first: 0xAF becomes "af". The results are compared as text, so
// case matters.
std::string hex(const unsigned char* digest, unsigned length) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

// Hashes the body the server will send without ever holding it whole. The last piece is cut to
// fit: 2,741,000,000 bytes are 41,824 full pieces and one of 22,336 bytes.
std::string digest_of_stream(const std::string& piece, std::uint64_t total) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  for (std::uint64_t sent = 0; sent < total; sent += piece.size())
    EVP_DigestUpdate(context, piece.data(), std::min<std::uint64_t>(piece.size(), total - sent));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  return hex(digest, length);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void download_figure(std::uint64_t megabytes, const std::filesystem::path& folder) {
  const std::string piece = pattern();
  // Decimal megabytes, which the MB/s figure shares; the memory figures divide kB by 1024 instead.
  const std::uint64_t total = megabytes * 1'000'000;
  std::string digest = digest_of_stream(piece, total);

  httplib::Server server;
  server.Get("/big.gguf", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(total, "application/octet-stream", [&](size_t offset, size_t length, httplib::DataSink& sink) {
      // The offset alone decides the bytes, which keeps the body equal to the one hashed above.
      // Offset 100,000 falls at 34,464 in the pattern, so this call sends the 31,072 bytes left
      // there. The 1 MiB limit never applies to a 64 KiB pattern.
      std::size_t at = offset % piece.size();
      std::size_t n = std::min<std::size_t>({length, piece.size() - at, std::size_t(1) << 20});
      return sink.write(piece.data() + at, n);
    });
  });
  // Binding before the thread starts makes the port known here; the wait below holds the download
  // back until the server runs.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread loop([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::string base = "http://127.0.0.1:" + std::to_string(port);
  // A copy of a catalogue entry, which must exist as the result is dereferenced untested. Address,
  // file name and digest are then replaced so that the download fetches and checks the pattern.
  model_catalogue::ModelSpec spec = *model_catalogue::spec_for("qwen3.5-4b");
  spec.base = base;
  spec.remote_file = "big.gguf";
  spec.sha256 = digest;

  // This mark only ever rises, so the difference shows growth beyond the earlier peak. The server
  // shares the process, and its memory counts too.
  long before_kb = status_kb("VmHWM:");
  auto start = Clock::now();
  std::string outcome;
  int progress_events = 0;
  // Progress events are only counted; any other event overwrites the outcome, so the last one is
  // printed.
  model_download::download_entry(folder, spec, [&](const std::string& event, const vx::json& payload) {
    if (event == "model-progress") ++progress_events;
    else outcome = event + " " + payload.dump();
  });
  double elapsed = seconds_since(start);
  long after_kb = status_kb("VmHWM:");
  // Stopping ends the listening loop, and the join must follow before the thread object and the
  // captured locals go away.
  server.stop();
  loop.join();

  std::printf("download of %llu MB: %s\n", (unsigned long long)megabytes, outcome.c_str());
  std::printf("  %.1f s, %.0f MB/s, %d progress events\n", elapsed, double(megabytes) / elapsed, progress_events);
  std::printf("  peak resident memory %ld MB before, %ld MB after: grew by %.1f MB\n", before_kb / 1024,
              after_kb / 1024, double(after_kb - before_kb) / 1024);
}

void digest_figure(const std::filesystem::path& folder) {
  const std::size_t size = std::size_t(256) << 20;
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = (unsigned char)((i * 2654435761u) >> 11);
  std::filesystem::path file = folder / "hash.bin";
  // The temporary stream closes at the end of this statement, so the whole file is written before
  // it is hashed.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
  model_download::sha256_file(file);  // into the page cache

  // The best of five rounds counts, which leaves out rounds slowed by other work; the start value
  // is high enough for the first round to replace it.
  double best_file = 1e9, best_memory = 1e9;
  std::string from_file, in_memory;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    from_file = model_download::sha256_file(file);
    best_file = std::min(best_file, seconds_since(start));
    start = Clock::now();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    best_memory = std::min(best_memory, seconds_since(start));
    in_memory = hex(digest, SHA256_DIGEST_LENGTH);
  }
  // A ratio of 1.00 would mean that reading the file costs nothing beyond the hashing. The digests
  // are compared because the times only say something if both sides hashed the same bytes.
  std::printf("sha256 of 256 MB: sha256_file %.0f ms, in memory %.0f ms, ratio %.2f (%s)\n", best_file * 1000,
              best_memory * 1000, best_file / best_memory, from_file == in_memory ? "same digest" : "DIGESTS DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2741;
  offline_gate::set_reader([] { return false; });
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "voxmere-download-bench";
  // Clears what an interrupted run left under this fixed name.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Must come before the digest figure, whose 256 MB buffer would raise the peak and hide the
  // growth caused by the download.
  download_figure(megabytes, folder);
  std::filesystem::remove_all(folder / "models");
  digest_figure(folder);
  std::filesystem::remove_all(folder);
  return 0;
}
