#include "dictation/history_row.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/dictation_services.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"

namespace history_row {
namespace {

constexpr int kConversionWaits = 600;

// Timestamp, app and hasAudio are written by the statement itself.
constexpr const char* kInsert =
    "INSERT INTO History (timestamp, asrText, formattedText, app, numWords, duration, audio, hasAudio, sttMs, "
    "engine, model, polishMs, polishProvider, importedFrom) VALUES (strftime('%Y-%m-%d %H:%M:%f','now')||' "
    "+00:00', ?1, ?2, NULL, ?3, ?4, ?5, (?5 IS NOT NULL), ?6, ?7, ?8, ?9, ?10, ?11)";

void put_le(vx::Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

std::int16_t to_pcm(float x) {
  if (std::isnan(x)) return 0;
  float v = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return std::int16_t(std::clamp(v, -32768.0f, 32767.0f));
}

bool crisis(dictation_services::Services& services, const std::string& raw, const std::string& final_text) {
  if (dictation_state::unix_now() > services.leave_out_until()) return false;
  return services.is_crisis(raw) || services.is_crisis(final_text);
}

// Binds the row and runs the INSERT; the database error's sentence on failure.
std::optional<std::string> insert(sqlite3* db, const std::string& raw, const std::string& final_text,
                                  const std::optional<vx::Bytes>& audio, double duration,
                                  const RowDetails& details) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, kInsert, -1, &statement, nullptr) != SQLITE_OK) return sql::error_text(db);
  auto text = [&](int at, const std::string& value) {
    sqlite3_bind_text(statement, at, value.data(), int(value.size()), SQLITE_TRANSIENT);
  };
  text(1, raw);
  text(2, final_text);
  sqlite3_bind_int64(statement, 3, sqlite3_int64(word_count(final_text)));
  sqlite3_bind_double(statement, 4, duration);
  if (audio) {
    sqlite3_bind_blob64(statement, 5, audio->data(), audio->size(), SQLITE_STATIC);
  } else {
    sqlite3_bind_null(statement, 5);
  }
  sqlite3_bind_int64(statement, 6, sqlite3_int64(details.stt_ms));
  text(7, details.engine);
  text(8, details.model);
  sqlite3_bind_int64(statement, 9, sqlite3_int64(details.polish_ms));
  text(10, details.polish_provider);
  if (details.imported_from) {
    text(11, *details.imported_from);
  } else {
    sqlite3_bind_null(statement, 11);
  }
  int rc = sqlite3_step(statement);
  std::optional<std::string> error;
  if (rc != SQLITE_DONE) error = sql::error_text(db);
  sqlite3_finalize(statement);
  return error;
}

SaveOutcome not_saved(window_shell::WindowShell& shell, const char* what, const std::string& sentence) {
  vx::log("history", "{}: {}", what, sentence);
  shell.emit("history-not-saved", sentence);
  return {SaveOutcome::Kind::Failed, sentence, 0};
}

}  // namespace

std::variant<vx::Bytes, std::string> samples_to_wav_bytes(const std::vector<float>& samples, std::uint32_t rate) {
  const std::uint64_t data_size = 2 * std::uint64_t(samples.size());
  if (data_size + 36 > 0xFFFFFFFFull) return std::string("the recording is too long for a WAV file");
  vx::Bytes out;
  out.reserve(44 + data_size);
  auto tag = [&](const char* four) { out.insert(out.end(), four, four + 4); };
  tag("RIFF");
  put_le(out, std::uint32_t(36 + data_size), 4);
  tag("WAVE");
  tag("fmt ");
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // one channel
  put_le(out, rate, 4);
  put_le(out, rate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  tag("data");
  put_le(out, std::uint32_t(data_size), 4);
  for (float x : samples) put_le(out, std::uint16_t(to_pcm(x)), 2);
  return out;
}

std::uint64_t word_count(const std::string& text) {
  std::uint64_t words = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < text.size();) {
    bool space = utf8::is_white_space(utf8::decode(text, at));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

SaveOutcome save_dictation(window_shell::WindowShell& shell, const std::string& raw_text,
                           const std::string& final_text, const std::vector<float>& samples, std::uint32_t rate,
                           const RowDetails& details) {
  auto& dictation = dictation_services::of(shell);
  if (crisis(dictation_services::services(), raw_text, final_text)) return {SaveOutcome::Kind::LeftOut, "", 0};

  std::optional<vx::Bytes> audio;
  auto wav = samples_to_wav_bytes(samples, rate);
  if (auto* bytes = std::get_if<vx::Bytes>(&wav)) audio = std::move(*bytes);
  const double duration = double(samples.size()) / double(rate == 0 ? 1 : rate);

  for (int waits = 0; data_lock::CONVERTING.load() > 0 && waits < kConversionWaits; ++waits)
    dictation.clock.pause(std::chrono::seconds(1));

  data_lock::Connection db;
  try {
    db = dictation_services::services().open_history_db();
  } catch (const std::exception& e) {
    return not_saved(shell, "db open failed", e.what());
  }
  if (auto error = insert(db.get(), raw_text, final_text, audio, duration, details))
    return not_saved(shell, "save failed", *error);
  std::int64_t id = sqlite3_last_insert_rowid(db.get());
  dictation_state::LAST_DICTATION_AT.store(dictation_state::unix_now());
  db.reset();
  return {SaveOutcome::Kind::Saved, "", id};
}

}  // namespace history_row
