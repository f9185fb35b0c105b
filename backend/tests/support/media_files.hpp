/*
 * Computes a sine wave block by block, encodes it and muxes the packets into a file. The codec is
 * opened first, since the stream's parameters are taken from it and the container's header needs
 * them; packets are then drained after each frame, and a flush and the trailer end the file. One
 * `ok` flag carries a failed setup step or send past the remaining work to the shared clean-up at
 * the end.
 */
#pragma once
// Audio files written by the media libraries' own encoders, for the import tests and the decode benchmark.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

namespace test_support {

// A file in the given container and codec, made by the media libraries' own encoder: `seconds` of a 440 Hz tone,
// stereo at 44.1 kHz. False when this build of the libraries has no such encoder.
inline bool write_with_encoder(const std::filesystem::path& path, const char* format, const char* encoder_name,
                        double seconds) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name);
  if (!codec) return false;
  AVFormatContext* out = nullptr;
  avformat_alloc_output_context2(&out, nullptr, format, path.c_str());
  if (!out) return false;
  AVStream* stream = avformat_new_stream(out, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->sample_rate = 44100;
  av_channel_layout_default(&c->ch_layout, 2);
  // The encoder's first listed format is taken; one that the switch below does not handle makes
  // the result false.
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  c->bit_rate = 128000;
  c->time_base = {1, 44100};
  c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  // Such containers keep the codec's setup data in their own header, and the encoder has to know
  // this before it is opened.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  bool ok = avcodec_open2(c, codec, nullptr) >= 0;
  ok = ok && avcodec_parameters_from_context(stream->codecpar, c) >= 0;
  stream->time_base = c->time_base;
  ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(out, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // Encoders that take blocks of any size, such as PCM, report 0 here and get 1024: one second is
  // then 43 full frames and a last one of 68 samples.
  const int per_frame = c->frame_size > 0 ? c->frame_size : 1024;
  const std::int64_t total = std::int64_t(seconds * 44100);
  auto drain = [&] {
    while (avcodec_receive_packet(c, packet) == 0) {
      // Writing the header may change the stream's time base, so stamps counted in samples are
      // converted to it.
      av_packet_rescale_ts(packet, c->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(out, packet);
    }
  };
  for (std::int64_t at = 0; ok && at < total; at += per_frame) {
    frame->nb_samples = int(std::min<std::int64_t>(per_frame, total - at));
    frame->format = c->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    frame->sample_rate = 44100;
    av_frame_get_buffer(frame, 0);
    for (int i = 0; i < frame->nb_samples; ++i) {
      const double v = 0.4 * std::sin(2 * 3.14159265358979 * 440 * double(at + i) / 44100.0);
      for (int ch = 0; ch < 2; ++ch) {
        switch (c->sample_fmt) {
          case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[ch])[i] = float(v); break;
          case AV_SAMPLE_FMT_S16P: reinterpret_cast<std::int16_t*>(frame->data[ch])[i] = std::int16_t(v * 32767); break;
          case AV_SAMPLE_FMT_S32P: reinterpret_cast<std::int32_t*>(frame->data[ch])[i] = std::int32_t(v * 2147483647.0); break;
          // Packed formats hold both channels in one plane, in turn: sample 3 of channel 1 is at
          // index 7. The planar ones above have a plane for each channel.
          case AV_SAMPLE_FMT_S16: reinterpret_cast<std::int16_t*>(frame->data[0])[2 * i + ch] = std::int16_t(v * 32767); break;
          case AV_SAMPLE_FMT_S32: reinterpret_cast<std::int32_t*>(frame->data[0])[2 * i + ch] = std::int32_t(v * 2147483647.0); break;
          case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(frame->data[0])[2 * i + ch] = float(v); break;
          default: ok = false;
        }
      }
    }
    frame->pts = at;
    ok = ok && avcodec_send_frame(c, frame) >= 0;
    drain();
    av_frame_unref(frame);
  }
  // A null frame tells the encoder that the input has ended, so that the packets it still holds
  // come out before the trailer.
  avcodec_send_frame(c, nullptr);
  drain();
  if (ok) av_write_trailer(out);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

}  // namespace test_support
