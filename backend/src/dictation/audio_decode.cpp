// The decoders behind audio_import::decode_to_mono_f32.
#include <ogg/ogg.h>
#include <opus/opus.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/files.hpp"
#include "common/json_read.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "dictation/audio_import.hpp"

namespace audio_import {
namespace {

using Result = std::variant<Decoded, std::string>;

// The cast matters because std::tolower is undefined for negative values, which bytes of non-ASCII
// names can be where char is signed.
std::string lower(std::string text) {
  for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The size test comes first, as the subtraction would wrap around for a text shorter than the
// tail.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string too_long(const std::string& path) {
  return path + " is longer than 2 hours, the most one import can take. Split it into shorter files and import "
                "them one at a time.";
}

// Counts mono samples, so 96000 samples at 48000 are 2 seconds. A length exactly at the limit
// still passes, and a rate of 0 never counts as too long, which also avoids the division.
bool past_limit(std::size_t samples, std::uint32_t rate) {
  return rate > 0 && double(samples) / double(rate) > kMaxSeconds;
}

// The buffer starts zeroed, so the text is terminated whatever av_strerror writes.
std::string av_text(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buffer, sizeof buffer);
  return buffer;
}

// The sentence for the person; the decoding library's own words go to the log only.
std::string library_failure(const std::string& sentence, const std::string& library_text) {
  vx::log("import", "{} ({})", sentence, library_text);
  return sentence;
}

// ---- Ogg pages ------------------------------------------------------------------------------------------------

// Reads the packets of the first logical stream of an Ogg file in order.
class OggPackets {
 public:
  // The file is borrowed: the reader neither closes nor rewinds it, and it must outlive the
  // reader.
  explicit OggPackets(std::FILE* file) : file_(file) { ogg_sync_init(&sync_); }
  ~OggPackets() {
    // The stream state is set up only when the first page arrives, so a file without pages has
    // nothing to clear here.
    if (stream_ready_) ogg_stream_clear(&stream_);
    ogg_sync_clear(&sync_);
  }
  OggPackets(const OggPackets&) = delete;
  OggPackets& operator=(const OggPackets&) = delete;

  // True with a packet; false at the end of the stream. `error` is set when the stream cannot be read.
  bool next(std::string& packet, std::string& error) {
    while (true) {
      // Packets already in the stream go out before another page is taken, since one page can hold
      // several packets. A result of 0 means that the next packet needs more pages.
      if (stream_ready_) {
        ogg_packet p;
        int got = ogg_stream_packetout(&stream_, &p);
        if (got == 1) {
          packet.assign(reinterpret_cast<const char*>(p.packet), std::size_t(p.bytes));
          return true;
        }
        if (got < 0) {
          error = "the Ogg stream has a gap or a corrupt packet";
          return false;
        }
      }
      ogg_page page;
      int paged = ogg_sync_pageout(&sync_, &page);
      if (paged == 1) {
        if (!stream_ready_) {
          // The first page's serial number selects the stream; pages with another number are
          // dropped below, so interleaved streams do not mix.
          ogg_stream_init(&stream_, ogg_page_serialno(&page));
          stream_ready_ = true;
        }
        if (ogg_page_serialno(&page) == stream_.serialno) ogg_stream_pagein(&stream_, &page);
        seen_page_ = true;
        continue;
      }
      if (paged < 0) continue;  // skipped bytes before a page
      // The library lends the space to read into, and ogg_sync_wrote must then be told how many
      // bytes really arrived, which may be fewer than 65536.
      char* buffer = ogg_sync_buffer(&sync_, 65536);
      std::size_t read = std::fread(buffer, 1, 65536, file_);
      if (std::ferror(file_)) {
        error = std::strerror(errno);
        return false;
      }
      ogg_sync_wrote(&sync_, long(read));
      if (read == 0) {
        // At the end of the file, having seen a page makes this an ordinary end with `error` left
        // empty. Callers tell the two cases apart by that string alone.
        if (!seen_page_) error = "no Ogg page found";
        return false;
      }
    }
  }

 private:
  std::FILE* file_;
  ogg_sync_state sync_{};
  ogg_stream_state stream_{};
  bool stream_ready_ = false;
  bool seen_page_ = false;
};

// unique_ptr calls its deleter only for a non-null pointer, so fclose is never given null.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens the file the way every file a person names is opened: without waiting, and only a regular file (a FIFO
// would hold the reader for good, a device could act on the read).
std::variant<File, std::string> open_named(const std::string& path) {
  std::error_code error;
  auto regular = vx::open_regular_file(path, error);
  if (!regular) return vx::because("Couldn't open " + json_read::quoted_part(path), vx::error_text(error));
  // The descriptor is let go only after fdopen has succeeded, because on failure no stream exists
  // that could own it.
  File file(::fdopen(regular->fd(), "rb"));
  if (!file)
    return vx::because("Couldn't open " + json_read::quoted_part(path),
                       vx::error_text(std::error_code(errno, std::generic_category())));
  regular->release();  // the stream owns the descriptor now
  return file;
}

// Whether the file is an Ogg stream whose first packet is an Opus identification header; the file is read
// from its start again afterwards.
bool carries_opus(std::FILE* file) {
  bool opus = false;
  {
    // The inner block ends the packet reader before the file is rewound.
    OggPackets packets(file);
    std::string first, error;
    opus = packets.next(first, error) && first.rfind("OpusHead", 0) == 0;
  }
  // The reader takes blocks of 65536 bytes, so it has gone well past the first packet. rewind also
  // clears the end-of-file mark that a short file will have set.
  std::rewind(file);
  return opus;
}

// Expects the file at its start, as carries_opus leaves it, because the two header packets are
// counted off again here. The file stays the caller's.
Result decode_opus(const std::string& path, std::FILE* file) {
  int code = 0;
  // The decoder is asked for one channel at 48000, so it mixes stereo down itself and no averaging
  // is needed as in append_mono.
  std::unique_ptr<OpusDecoder, void (*)(OpusDecoder*)> decoder(opus_decoder_create(48000, 1, &code),
                                                               opus_decoder_destroy);
  if (!decoder || code != OPUS_OK) return std::string("couldn't start the Opus decoder: ") + opus_strerror(code);
  OggPackets packets(file);
  Decoded out{{}, 48000};
  // 5760 samples are 120 ms at 48000, the longest stretch one Opus packet can hold, so a valid
  // packet always fits.
  std::vector<float> buffer(5760);
  std::string packet, error;
  int index = 0;
  while (packets.next(packet, error)) {
    if (vx::stopping()) return std::string(vx::kClosingSentence);
    // The index rises for skipped packets too: 0 and 1 are the headers, and 2 is the first one
    // decoded.
    if (index++ < 2) continue;  // identification and comment headers
    // Opus takes a length of zero to mean a lost packet and would invent sound to cover the gap.
    if (packet.empty()) return std::string("malformed Opus packet");
    int frames = opus_decode_float(decoder.get(), reinterpret_cast<const unsigned char*>(packet.data()),
                                   opus_int32(packet.size()), buffer.data(), int(buffer.size()), 0);
    if (frames < 0) return library_failure("Opus decode failed partway through " + path + ".", opus_strerror(frames));
    out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + frames);
    // Tested after each packet, so an overlong file is refused at the limit and does not fill
    // memory to its end.
    if (past_limit(out.samples.size(), out.rate)) return too_long(path);
  }
  // next returns false both at the end and on failure; only `error` tells which. Samples decoded
  // before a failure are discarded.
  if (!error.empty()) return "couldn't read " + path + ": " + error;
  if (out.samples.empty()) return path + " decoded to no audio at all, so it is probably not a real Opus voice note";
  return out;
}

// ---- the media libraries --------------------------------------------------------------------------------------

void quiet_media_libraries() {
  // The log level belongs to the whole process, so it is set once however many imports run.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// A short read is passed on as it is. Only a read of nothing becomes a negative code, which is how
// the library tells end of file and I/O error from data.
int read_file(void* opaque, std::uint8_t* buffer, int size) {
  auto* file = static_cast<std::FILE*>(opaque);
  std::size_t read = std::fread(buffer, 1, std::size_t(size), file);
  if (read == 0) return std::ferror(file) ? AVERROR(EIO) : AVERROR_EOF;
  return int(read);
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  auto* file = static_cast<std::FILE*>(opaque);
  // A question about the size, not a move, so the position is put back: at byte 200 of a 1000-byte
  // file it returns 1000 and leaves the position at 200.
  if (whence == AVSEEK_SIZE) {
    long here = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size;
  }
  // AVSEEK_FORCE is a flag mixed into whence that fseek does not know, so it is masked off.
  if (std::fseek(file, long(offset), whence & ~AVSEEK_FORCE) != 0) return -1;
  return std::ftell(file);
}

// Everything the common path holds, freed in the right order.
struct Media {
  // Members are destroyed after the destructor's body has run, so the file closes only once the
  // format and I/O contexts that read from it are gone.
  File file;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* convert = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ~Media() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&convert);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    // Closing the format leaves a caller-made I/O context alone, so it is freed here. The buffer
    // is taken from the context because the library may have replaced the one it was given.
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

// Appends the frame's per-frame channel means.
std::optional<std::string> append_mono(Media& m, std::vector<float>& out) {
  // At least 1, as this number sizes the buffer and divides the sum below.
  const int channels = std::max(1, m.frame->ch_layout.nb_channels);
  // Made from the first frame and kept in Media for the rest of the file. Rate and layout are the
  // same on both sides; only the sample format changes, from whatever the decoder yields to
  // interleaved floats.
  if (!m.convert) {
    AVChannelLayout layout{};
    av_channel_layout_copy(&layout, &m.frame->ch_layout);
    if (layout.nb_channels == 0) av_channel_layout_default(&layout, 1);
    int rc = swr_alloc_set_opts2(&m.convert, &layout, AV_SAMPLE_FMT_FLT, m.frame->sample_rate, &layout,
                                 AVSampleFormat(m.frame->format), m.frame->sample_rate, 0, nullptr);
    // The converter keeps its own copy of the layout, so this one is released before the result is
    // tested and no return path leaks it.
    av_channel_layout_uninit(&layout);
    if (rc < 0 || swr_init(m.convert) < 0) return std::string("couldn't convert the samples");
  }
  // One slot per channel and sample: 1024 samples in stereo need 2048 floats.
  std::vector<float> interleaved(std::size_t(m.frame->nb_samples) * std::size_t(channels));
  auto* target = reinterpret_cast<std::uint8_t*>(interleaved.data());
  int frames = swr_convert(m.convert, &target, m.frame->nb_samples,
                           const_cast<const std::uint8_t**>(m.frame->extended_data), m.frame->nb_samples);
  if (frames < 0) return library_failure("couldn't convert the samples", av_text(frames));
  for (int i = 0; i < frames; ++i) {
    float sum = 0;
    // Interleaved means that the values of one moment lie side by side: in stereo, moment 3 sits
    // at 6 and 7. Values 0.2 and 0.6 become 0.4.
    for (int c = 0; c < channels; ++c) sum += interleaved[std::size_t(i) * std::size_t(channels) + std::size_t(c)];
    out.push_back(sum / float(channels));
  }
  return std::nullopt;
}

// Finds the audio track, opens its decoder, then feeds it packets and lets append_mono collect the
// frames. Media owns every library object, so each early return frees what exists by then.
Result decode_common(const std::string& path, File file) {
  quiet_media_libraries();
  Media m;
  m.file = std::move(file);
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(65536));
  m.io = avio_alloc_context(buffer, 65536, 0, m.file.get(), read_file, nullptr, seek_file);
  m.format = avformat_alloc_context();
  // Set before the open, so the library reads through read_file and seek_file and does not open
  // anything by name.
  m.format->pb = m.io;
  // The probe weighs the name's extension as a hint; a name that is not valid UTF-8 gives none.
  const std::string extension = std::filesystem::path(path).extension().string();
  // For "/a/song.m4a" the hint is "file.m4a": the rest of the path is withheld.
  const std::string hint = utf8::first_invalid(extension) ? std::string() : "file" + extension;
  int rc = avformat_open_input(&m.format, hint.c_str(), nullptr, nullptr);
  if (rc < 0) {
    // Leaving the old pointer would make Media's destructor free it a second time.
    m.format = nullptr;  // freed by the failed open
    return library_failure(path + " doesn't look like a supported audio file.", av_text(rc));
  }
  avformat_find_stream_info(m.format, nullptr);
  const int track = av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (track < 0) return path + " has no audio track";
  const AVCodecParameters* params = m.format->streams[track]->codecpar;
  if (!params) return path + ": couldn't read its audio format";
  if (params->codec_type != AVMEDIA_TYPE_AUDIO) return path + "'s default track isn't audio";
  if (params->sample_rate <= 0) return path + ": unknown sample rate";
  // Apple Lossless, and Opus inside MP4 or Matroska, are not among the formats an import reads (Opus comes in
  // Ogg voice notes, which take the Opus path).
  if (params->codec_id == AV_CODEC_ID_ALAC || params->codec_id == AV_CODEC_ID_OPUS)
    return path + " uses an audio format we don't support: " + avcodec_get_name(params->codec_id);
  const AVCodec* codec = avcodec_find_decoder(params->codec_id);
  if (!codec) return path + " uses an audio format we don't support: no decoder for " + avcodec_get_name(params->codec_id);
  m.codec = avcodec_alloc_context3(codec);
  if ((rc = avcodec_parameters_to_context(m.codec, params)) < 0 || (rc = avcodec_open2(m.codec, codec, nullptr)) < 0)
    return library_failure(path + " uses an audio format we don't support.", av_text(rc));

  // Samples keep the track's own rate here; run_import resamples them later.
  Decoded out{{}, std::uint32_t(params->sample_rate)};
  auto drain = [&]() -> std::optional<std::string> {
    while (true) {
      // One packet can yield no frame or several, so frames are taken until the decoder wants more
      // input (EAGAIN) or, after the flush, has none left (EOF). Both count as success.
      int got = avcodec_receive_frame(m.codec, m.frame);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return std::nullopt;
      if (got < 0) return library_failure(path + ": decoding failed partway through.", av_text(got));
      if (auto error = append_mono(m, out.samples)) return path + ": decoding failed partway through: " + *error;
      if (past_limit(out.samples.size(), out.rate)) return too_long(path);
    }
  };
  while (true) {
    if (vx::stopping()) return std::string(vx::kClosingSentence);  // an hour of audio takes seconds
    rc = av_read_frame(m.format, m.packet);
    if (rc == AVERROR_EOF) break;
    if (rc < 0) return library_failure(path + ": couldn't read past a certain point.", av_text(rc));
    // A container may also carry video or other tracks; their packets are read and dropped.
    if (m.packet->stream_index == track) {
      int sent = avcodec_send_packet(m.codec, m.packet);
      // A packet the decoder finds invalid does not end the import: decoding goes on with the next
      // one.
      if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
        return library_failure(path + ": decoding failed partway through.", av_text(sent));
      if (auto error = drain()) {
        av_packet_unref(m.packet);
        return *error;
      }
    }
    // Each packet read holds a reference to its data, which must be dropped before the next read
    // reuses the struct.
    av_packet_unref(m.packet);
  }
  // A null packet tells the decoder that the input is over, so it hands out frames it was still
  // holding. Without it the last moments of audio could be missing.
  avcodec_send_packet(m.codec, nullptr);
  if (auto error = drain()) return *error;
  if (out.samples.empty()) return path + " decoded to no audio at all";
  return out;
}

}  // namespace

// Gives mono floats with their rate, or a sentence for the person. Only the lower-case copy is
// used to test the ending, so "Note.OGG" qualifies while the path is opened as given. The file is
// opened once, and the same handle serves both the Opus check and the decoding.
std::variant<Decoded, std::string> decode_to_mono_f32(const std::string& path) {
  const std::string name = lower(path);
  const bool ogg_name = ends_with(name, ".opus") || ends_with(name, ".ogg");
  auto opened = open_named(path);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  File file = std::move(std::get<File>(opened));
  // Only an Ogg stream that really carries Opus takes the Opus path; Vorbis and other Ogg files decode as any
  // other container does.
  if (ogg_name && carries_opus(file.get())) return decode_opus(path, file.get());
  return decode_common(path, std::move(file));
}

}  // namespace audio_import
