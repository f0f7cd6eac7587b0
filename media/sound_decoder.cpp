/*
 * Turns packets of compressed sound into a run of sample frames without holes. A packet goes from
 * send() through receive(), which empties the decoder, to convert(), which resamples each frame
 * and settles where it belongs, and write() hands it on. The shared position is written_, which
 * only grows, while to_drop_ counts incoming sample frames that lie behind it. finished_ is set by
 * write() at the full length or by end(), and from then on nothing more reaches the output.
 */
#include "media/sound_decoder.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "ffmpeg/libraries.hpp"
#include "files/errors.hpp"
#include "media/audio_mix.hpp"
#include "media/demuxer.hpp"

namespace StandardEffects::media {

using ffmpeg::decode_libraries;
using files::IoError;

SoundDecoder::SoundDecoder(const std::filesystem::path& file, const AVStream* stream, Stretch stretch, Output out)
    : file_(file),
      stream_(stream),
      stretch_(stretch),
      out_(std::move(out)),
      codec_(open_decoder(file, stream, 1)),
      frame_(new_frame()),
      length_(static_cast<std::int64_t>(std::llround(stretch.length * audio_rate))),
      sound_end_(stretch.length + 1) {
  // Some streams give a channel count but no layout; the resampler needs one, so the default for
  // that count is used, with at least one channel.
  AVChannelLayout in_layout{};
  if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec_->ch_layout.nb_channels <= 0)
    av_channel_layout_default(&in_layout, std::max(1, codec_->ch_layout.nb_channels));
  else
    av_channel_layout_copy(&in_layout, &codec_->ch_layout);
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  int status = swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_FLT, audio_rate, &in_layout, codec_->sample_fmt,
                                   codec_->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in_layout);
  if (status >= 0) status = swr_init(resampler_);
  if (status < 0) {
    // The destructor does not run when a constructor throws, so the resampler is freed here.
    swr_free(&resampler_);
    throw IoError(file, fmt::format("cannot resample its sound: {}", describe_error(status)));
  }
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    const AVRational base = stream->time_base;
    const double start =
        stream->start_time != AV_NOPTS_VALUE ? seconds_of(stream->start_time, base.num, base.den) : stretch.origin;
    // A stream starting at its origin and lasting 10 s, with the stretch starting at 2 s, gives 8.
    // Without a duration the initial value, one second past the length, stays.
    sound_end_ = start + seconds_of(stream->duration, base.num, base.den) - stretch.origin - stretch.in;
  }
}

SoundDecoder::~SoundDecoder() { swr_free(&resampler_); }

void SoundDecoder::send(const AVPacket* packet, double at) {
  const int status = decode_libraries().avcodec_send_packet(codec_.get(), packet);
  // A refused packet is only noted, and the decoder is still drained so that it can take the next
  // one. Running out of memory is never counted as damage.
  if (status < 0 && status != AVERROR_EOF && status != AVERROR(ENOMEM) && damage_ != nullptr && damage_->keep_going) {
    damage_->add(std::max(0.0, at));
    return receive(at);
  }
  if (status < 0 && status != AVERROR_EOF)
    throw IoError(file_,
                  fmt::format("cannot decode its sound at {:.3f} s: {}", std::max(0.0, at), describe_error(status)));
  receive(at);
}

void SoundDecoder::end(double at) {
  if (finished_) return;
  send(nullptr, at);
  convert(nullptr);
  // Set last, because receive() passes no frame to convert() once it is true and the decoder's
  // tail would be lost.
  finished_ = true;
}

void SoundDecoder::receive(double at) {
  for (int errors = 0;;) {
    const int status = decode_libraries().avcodec_receive_frame(codec_.get(), frame_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    // The count starts anew with each call: 63 errors are recorded and the 64th throws, so a
    // decoder that keeps failing cannot loop forever.
    if (status < 0 && status != AVERROR(ENOMEM) && damage_ != nullptr && damage_->keep_going && ++errors < 64) {
      damage_->add(std::max(0.0, at));
      continue;
    }
    if (status < 0)
      throw IoError(file_,
                    fmt::format("cannot decode its sound at {:.3f} s: {}", std::max(0.0, at), describe_error(status)));
    if (!finished_) convert(frame_.get());
    av_frame_unref(frame_.get());
  }
}

void SoundDecoder::silence_until(std::int64_t position) {
  // Moves written_ ahead, so sound that arrives later with an earlier time, beyond the jitter,
  // loses its overlap in convert().
  if (position > written_) write(nullptr, position - written_);
}

void SoundDecoder::write(const float* samples, std::int64_t count) {
  // With 1000 sample frames left, a block of 1024 is cut to 1000 and ends the stretch.
  count = std::min(count, length_ - written_);
  if (count <= 0) return;
  out_(samples, count);
  written_ += count;
  if (written_ >= length_) finished_ = true;
}

// frame null: what the resampler still holds.
void SoundDecoder::convert(const AVFrame* f) {
  const int in_samples = f != nullptr ? f->nb_samples : 0;
  // An upper bound that includes what the resampler holds; the count really made comes from
  // swr_convert.
  const int room = swr_get_out_samples(resampler_, in_samples);
  if (room <= 0) return;
  converted_.resize(static_cast<std::size_t>(room) * audio_channels);
  std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(converted_.data())};
  const int made = swr_convert(resampler_, out, room,
                               f != nullptr ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr, in_samples);
  if (made < 0) throw IoError(file_, fmt::format("cannot resample its sound: {}", describe_error(made)));
  const float* first = converted_.data();
  std::int64_t count = made;
  const std::int64_t pts = f == nullptr                                 ? AV_NOPTS_VALUE
                           : f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp
                                                                        : f->pts;
  // Flushed samples carry no time and follow on from the last; if nothing came before them, they
  // are placed at the start.
  if (pts != AV_NOPTS_VALUE || !started_) {
    // Where the samples go: by their time, where it is further than a
    // little jitter from where the samples before them ended.
    const AVRational base = stream_->time_base;
    const double t = pts != AV_NOPTS_VALUE ? seconds_of(pts, base.num, base.den) - stretch_.origin - stretch_.in : 0;
    const auto at = static_cast<std::int64_t>(std::llround(t * audio_rate));
    // For sound starting 4800 early, to_drop_ is 4800 and this is -4800; after a block of 1024 it
    // is -3776, so dropping does not look like a jump in time.
    const std::int64_t expected = written_ - to_drop_;  // where the next sample would go
    if (!started_ || std::abs(at - expected) > audio_rate / 25) {
      if (at > written_) {
        write(nullptr, at - written_);  // a gap, or a late start: silence until the sound
        to_drop_ = 0;
      } else {
        to_drop_ = written_ - at;  // already heard, or before the start
      }
    }
    started_ = true;
  }
  const std::int64_t drop = std::min(to_drop_, count);
  // Samples are interleaved, so skipping one sample frame skips a value per channel.
  first += drop * audio_channels;
  count -= drop;
  to_drop_ -= drop;
  write(first, count);
}

}  // namespace StandardEffects::media
