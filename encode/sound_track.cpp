/*
 * Turns interleaved float samples into encoded packets inside a container that the video writer
 * fills as well. The constructor picks and opens an encoder and adds its stream; after that,
 * samples collect in `pending_`, are cut into encoder-sized frames with running timestamps, and
 * come out as packets handed to the muxer. The track must be built before the container's header
 * is written and finished before the trailer. There is no locking here: VideoSink keeps its own
 * packet writes apart from these.
 */
#include "encode/sound_track.hpp"

#include <algorithm>
#include <cstring>

#include <stdexcept>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "ffmpeg/libraries.hpp"
#include "files/errors.hpp"

namespace StandardEffects::encode {
namespace {

using ffmpeg::CodecLibraries;
using ffmpeg::codec_libraries;

std::string describe(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

}  // namespace

std::string_view sound_encoder(VideoContainer container) {
  return container == VideoContainer::Webm ? "libopus" : "aac";
}

std::string sound_encoder(VideoContainer container, std::string_view name) {
  // An empty name returns without asking FFmpeg whether the encoder exists, so the constructor
  // looks it up again and tests for null.
  if (name.empty()) return std::string(sound_encoder(container));
  std::string encoder;
  if (name == "aac")
    encoder = "aac";
  else if (name == "opus")
    encoder = "libopus";
  else if (name == "pcm")
    encoder = "pcm_f32le";
  else
    throw std::invalid_argument(fmt::format("'{}' is not a sound codec: give aac, opus or pcm", name));
  // The container rules come before the encoder lookup, so an impossible pairing is reported as
  // such even where the encoder is missing too.
  if (container == VideoContainer::Webm && name != "opus")
    throw std::invalid_argument(
        fmt::format("WebM holds Opus sound, not {}: give opus, or write MP4 or Matroska", name));
  if (container == VideoContainer::Mp4 && name == "pcm")
    throw std::invalid_argument("MP4 does not hold PCM sound: write Matroska (.mkv) for it, or give aac or opus");
  if (codec_libraries().avcodec_find_encoder_by_name(encoder.c_str()) == nullptr)
    throw std::invalid_argument(fmt::format("this FFmpeg has no {} encoder for {} sound", encoder, name));
  return encoder;
}

SoundTrack::SoundTrack(AVFormatContext* format, VideoContainer container, const std::filesystem::path& file,
                       std::string_view codec_name, int bitrate)
    : format_(format), file_(file) {
  const CodecLibraries& av = codec_libraries();
  std::string name;
  try {
    name = sound_encoder(container, codec_name);
  } catch (const std::invalid_argument& e) {
    throw files::IoError(file_, e.what());
  }
  const AVCodec* codec = av.avcodec_find_encoder_by_name(name.c_str());
  if (codec == nullptr) throw files::IoError(file_, fmt::format("this FFmpeg has no {} encoder for the sound", name));
  encoder_ = av.avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av.av_packet_alloc();
  if (encoder_ == nullptr || frame_ == nullptr || packet_ == nullptr)
    throw files::IoError(file_, "not enough memory for the sound encoder");
  // Interleaved floats where the encoder takes them (libopus), else planar (AAC).
  planar_ = true;
  // Packed floats win wherever they stand in the list; an encoder that lists no formats stays
  // planar.
  for (const AVSampleFormat* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_FLT) planar_ = false;
  AVCodecContext& c = *encoder_;
  c.sample_fmt = planar_ ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
  c.sample_rate = sound_rate;
  c.ch_layout = AV_CHANNEL_LAYOUT_STEREO;
  // Zero or a negative bitrate means the default: 128 kbit/s for Opus, 192 for the rest.
  c.bit_rate = bitrate > 0 ? bitrate : container == VideoContainer::Webm || name == "libopus" ? 128'000 : 192'000;
  // One tick is one sample frame, so timestamps are plain sample counts.
  c.time_base = AVRational{1, sound_rate};
  // Has to be set before the encoder opens: such containers keep the codec's setup data in their
  // header, not in the packets.
  if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = av.avcodec_open2(encoder_, codec, nullptr);
  if (opened < 0) throw files::IoError(file_, fmt::format("cannot start the sound encoder: {}", describe(opened)));
  stream_ = av.avformat_new_stream(format_, nullptr);
  if (stream_ == nullptr) throw files::IoError(file_, "not enough memory for the sound stream");
  // Only a request: writing the header may change it, which is why `drain` rescales.
  stream_->time_base = c.time_base;
  const int described = av.avcodec_parameters_from_context(stream_->codecpar, encoder_);
  if (described < 0)
    throw files::IoError(file_, fmt::format("cannot describe the sound stream: {}", describe(described)));
}

SoundTrack::~SoundTrack() {
  const CodecLibraries& av = codec_libraries();
  // `stream_` is not freed here, as it belongs to the format context, which the caller owns.
  av.av_packet_free(&packet_);
  av_frame_free(&frame_);
  av.avcodec_free_context(&encoder_);
}

// `frames` counts left-right pairs: 1600 frames append 3200 floats. They are copied, so the caller
// may reuse its buffer.
void SoundTrack::add(const float* samples, std::int64_t frames) {
  pending_.insert(pending_.end(), samples, samples + frames * sound_channels);
  encode(false);
}

void SoundTrack::finish() {
  encode(true);
  // A null frame tells the encoder that no more input follows, so it releases what it holds back;
  // no samples can be added afterwards.
  const int sent = codec_libraries().avcodec_send_frame(encoder_, nullptr);
  if (sent < 0 && sent != AVERROR_EOF)
    throw files::IoError(file_, fmt::format("cannot finish the sound: {}", describe(sent)));
  drain();
}

// Without `last`, a remainder shorter than a frame waits for the next call. With a size of 1024,
// adding 1600 sends one frame and keeps 576; another 1600 makes 2176, sending two and keeping 128.
void SoundTrack::encode(bool last) {
  // A frame size of 0 means the encoder takes any length, as PCM does.
  const int size = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
  const bool small_last = (encoder_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  std::size_t used = 0;
  for (;;) {
    const auto left = static_cast<int>((pending_.size() - used) / sound_channels);
    if (left == 0 || (left < size && !last)) break;
    // If 576 remain at the end and the encoder needs full frames of 1024, `n` is 1024 and `take`
    // 576, leaving 448 of silence.
    const int n = left >= size || small_last ? std::min(left, size) : size;
    // The encoder may still reference the previous buffer, so each round allocates a new one;
    // format, sample count and layout must be set before that.
    av_frame_unref(frame_);
    frame_->format = encoder_->sample_fmt;
    frame_->sample_rate = sound_rate;
    frame_->nb_samples = n;
    av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
    if (av_frame_get_buffer(frame_, 0) < 0) throw files::IoError(file_, "not enough memory for the sound");
    const int take = std::min(n, left);
    const float* from = pending_.data() + used;
    if (planar_) {
      auto* l = reinterpret_cast<float*>(frame_->data[0]);
      auto* r = reinterpret_cast<float*>(frame_->data[1]);
      for (int i = 0; i < n; ++i) {
        l[i] = i < take ? from[2 * i] : 0.0f;
        r[i] = i < take ? from[2 * i + 1] : 0.0f;
      }
    } else {
      auto* out = reinterpret_cast<float*>(frame_->data[0]);
      std::fill(out, out + n * sound_channels, 0.0f);
      std::copy(from, from + take * sound_channels, out);
    }
    used += static_cast<std::size_t>(take) * sound_channels;
    frame_->pts = next_pts_;
    next_pts_ += n;
    const int sent = codec_libraries().avcodec_send_frame(encoder_, frame_);
    if (sent < 0) throw files::IoError(file_, fmt::format("cannot encode the sound: {}", describe(sent)));
    // Emptying the encoder after each frame keeps it from refusing the next one with EAGAIN.
    drain();
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

void SoundTrack::drain() {
  const CodecLibraries& av = codec_libraries();
  for (;;) {
    const int status = av.avcodec_receive_packet(encoder_, packet_);
    // EAGAIN means it wants more input, EOF that it is fully flushed; both end the loop normally.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    if (status < 0) throw files::IoError(file_, fmt::format("cannot encode the sound: {}", describe(status)));
    av.av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    // The muxer takes over the packet's data and leaves `packet_` blank for reuse.
    const int written = av.av_interleaved_write_frame(format_, packet_);
    if (written < 0) throw files::IoError(file_, fmt::format("cannot write the sound: {}", describe(written)));
  }
}

}  // namespace StandardEffects::encode
