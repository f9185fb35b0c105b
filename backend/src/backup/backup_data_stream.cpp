// The record stream: framing, the running digest and the trailer.
#include <algorithm>
#include <cstring>

#include "backup/backup_data.hpp"

namespace backup_data {
namespace {

// A payload is read in steps of this size, so a length field that lies costs no more memory than the bytes
// that really follow it.
constexpr std::size_t kReadStep = 1u << 20;

std::array<std::uint8_t, 5> header_of(std::uint8_t kind, std::uint32_t length) {
  return {kind, std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
          std::uint8_t(length)};
}

EVP_MD_CTX* fresh_digest() {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    throw BackupError::io("the digest could not be started");
  }
  return ctx;
}

std::string digest_hex(EVP_MD_CTX* running) {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  std::uint8_t digest[32];
  unsigned int length = 0;
  const bool ok = copy && EVP_MD_CTX_copy_ex(copy, running) == 1 && EVP_DigestFinal_ex(copy, digest, &length) == 1;
  EVP_MD_CTX_free(copy);
  if (!ok) throw BackupError::io("the digest could not be finished");
  return hex({digest, 32});
}

std::string dump(const vx::ordered_json& value) {
  try {
    return value.dump();
  } catch (const std::exception& e) {
    throw BackupError::io(e.what());
  }
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// ---- writer ----

RecordWriter::RecordWriter(backup_crypto::BackupWriter& writer) : writer_(writer), digest_(fresh_digest()) {}
RecordWriter::~RecordWriter() { EVP_MD_CTX_free(digest_); }

void RecordWriter::put(std::uint8_t kind, std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::uint64_t length = 0;
  for (const auto& part : parts) length += part.size();
  if (length > kMaxPayload) throw BackupError::invalid_input("One recording is too large to put in a backup.");
  auto header = header_of(kind, std::uint32_t(length));
  try {
    EVP_DigestUpdate(digest_, header.data(), header.size());
    writer_.write(header.data(), header.size());
    for (const auto& part : parts) {
      EVP_DigestUpdate(digest_, part.data(), part.size());
      writer_.write(part.data(), part.size());
    }
  } catch (const std::exception& e) {
    throw BackupError::from_io(e);
  }
}

void RecordWriter::put(std::uint8_t kind, std::string_view payload) {
  put(kind, {std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())});
}

void RecordWriter::json(std::uint8_t kind, const vx::ordered_json& value) { put(kind, dump(value)); }

template <>
void RecordWriter::json(const std::vector<SnippetRow>& value) {
  vx::ordered_json rows = vx::ordered_json::array();
  for (const auto& row : value) rows.push_back(to_json(row));
  json(kSnippets, rows);
}
template <>
void RecordWriter::json(const std::vector<std::string>& value) {
  json(kVocabulary, vx::ordered_json(value));
}
template <>
void RecordWriter::json(const TaskPlanning& value) { json(kPlanning, to_json(value)); }
template <>
void RecordWriter::json(const TaskGoalTagRow& value) { json(kGoalTag, to_json(value)); }
template <>
void RecordWriter::json(const TaskCategoryRow& value) { json(kTaskCategory, to_json(value)); }
template <>
void RecordWriter::json(const TaskRow& value) { json(kTask, to_json(value)); }
template <>
void RecordWriter::json(const prompts::Prompt& value) {
  std::string text;
  try {
    text = prompts::prompt_to_text(value);
  } catch (const std::exception& e) {
    throw BackupError::io(e.what());
  }
  put(kPrompt, text);
}
template <>
void RecordWriter::json(const assistant_store::ConversationRecord& value) {
  put(kConversation, assistant_store::record_text(value));
}
template <>
void RecordWriter::json(const std::vector<assistant_store::ProfileEntry>& value) {
  put(kProfile, assistant_store::profile_text(value));
}

void RecordWriter::finish(const Counts& counts) {
  vx::ordered_json trailer{{"counts", counts_json(counts)}, {"sha256", digest_hex(digest_)}};
  const std::string text = dump(trailer);
  auto header = header_of(kTrailer, std::uint32_t(text.size()));
  try {
    writer_.write(header.data(), header.size());
    writer_.write(text);
  } catch (const std::exception& e) {
    throw BackupError::from_io(e);
  }
}

// ---- reader ----

RecordReader::RecordReader(backup_crypto::BackupReader reader)
    : reader_(std::move(reader)), digest_(fresh_digest()) {}
RecordReader::~RecordReader() { EVP_MD_CTX_free(digest_); }

void RecordReader::fill(std::uint8_t* out, std::size_t size) {
  std::size_t have = 0;
  try {
    while (have < size) {
      std::size_t n = reader_.read(out + have, size - have);
      if (n == 0) throw BackupError::truncated();
      have += n;
    }
  } catch (const std::exception& e) {
    throw BackupError::from_io(e);
  }
}

std::optional<Record> RecordReader::next() {
  if (finished_) return std::nullopt;
  std::uint8_t header[5];
  fill(header, 5);
  const std::uint32_t length =
      (std::uint32_t(header[1]) << 24) | (std::uint32_t(header[2]) << 16) | (std::uint32_t(header[3]) << 8) | header[4];
  if (length > kMaxPayload) throw BackupError::damaged();
  Record record{header[0], {}};
  while (record.payload.size() < length) {
    const std::size_t at = record.payload.size();
    record.payload.resize(at + std::min<std::size_t>(kReadStep, length - at));
    fill(record.payload.data() + at, record.payload.size() - at);
  }
  if (record.kind != kTrailer) {
    EVP_DigestUpdate(digest_, header, 5);
    EVP_DigestUpdate(digest_, record.payload.data(), record.payload.size());
    return record;
  }
  Trailer trailer = parse<Trailer>(record.payload);
  if (trailer.sha256 != digest_hex(digest_)) throw BackupError::damaged();
  std::uint8_t extra = 0;
  try {
    if (reader_.read(&extra, 1) != 0) throw BackupError::damaged();
  } catch (const BackupError& e) {
    if (e.kind() == BackupError::Kind::Cancelled) throw;  // a stop, not a fault of the file
    throw BackupError::damaged();
  } catch (const std::exception&) {
    throw BackupError::damaged();
  }
  finished_ = true;
  trailer_ = std::move(trailer);
  return std::nullopt;
}

}  // namespace backup_data
