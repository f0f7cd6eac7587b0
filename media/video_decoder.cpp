/*
 * Decodes packets and picks the frames that belong to the stretch. receive() drains the decoder
 * and sends each frame to on_frame(), directly or through the filter chain, and on_frame() turns
 * stream time into stretch time. The latest frame at or before the start waits in before_ until a
 * later frame or finish() releases it. The null packet must come before finish(), since frames are
 * ignored once finished_ is set.
 */
#include "media/video_decoder.hpp"

#include <algorithm>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "ffmpeg/libraries.hpp"
#include "files/errors.hpp"
#include "media/demuxer.hpp"

namespace StandardEffects::media {

using ffmpeg::decode_libraries;
using files::IoError;

VideoDecoder::VideoDecoder(const std::filesystem::path& file, const AVStream* stream, Stretch stretch, int threads,
                           Output out)
    : file_(file),
      stream_(stream),
      stretch_(stretch),
      out_(std::move(out)),
      codec_(open_decoder(file, stream, threads)),
      frame_(new_frame()),
      before_(new_frame()) {}

void VideoDecoder::send(const AVPacket* packet, double at) {
  const int status = decode_libraries().avcodec_send_packet(codec_.get(), packet);
  if (status < 0 && status != AVERROR_EOF && status != AVERROR(ENOMEM) && damage_ != nullptr && damage_->keep_going) {
    damage_->add(std::max(0.0, at));
    return receive();
  }
  if (status < 0 && status != AVERROR_EOF)
    throw IoError(file_,
                  fmt::format("cannot decode its video at {:.3f} s: {}", std::max(0.0, at), describe_error(status)));
  receive();
  // The filters may hold frames back, so they are flushed once the decoder has given its last
  // ones.
  if (packet == nullptr && deinterlacer_)
    deinterlacer_->push(nullptr, [&](AVFrame& f, std::optional<double> t) {
      if (!finished_) on_frame(f, t);
    });
}

void VideoDecoder::filter(std::string chain) {
  deinterlacer_ = std::make_unique<Deinterlacer>(file_, stream_, std::move(chain));
}

void VideoDecoder::receive() {
  for (int errors = 0;;) {
    const int status = decode_libraries().avcodec_receive_frame(codec_.get(), frame_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    if (status < 0 && status != AVERROR(ENOMEM) && damage_ != nullptr && damage_->keep_going && ++errors < 64) {
      // No packet time is known here, so damage is placed at the last frame's time, or at the
      // stretch's start when none has passed it.
      damage_->add(stretch_.in + std::max(0.0, last_time_));
      continue;
    }
    if (status < 0)
      throw IoError(file_, fmt::format("cannot decode its video at {:.3f} s: {}",
                                       stretch_.in + std::max(0.0, last_time_), describe_error(status)));
    // Frames are still taken from the decoder after the end, so that it keeps accepting packets.
    if (finished_) {
      // nothing more is shown
    } else if (deinterlacer_) {
      deinterlacer_->push(frame_.get(), [&](AVFrame& f, std::optional<double> t) {
        if (!finished_) on_frame(f, t);
      });
    } else {
      const std::int64_t pts =
          frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
      on_frame(*frame_, pts != AV_NOPTS_VALUE
                            ? std::optional(seconds_of(pts, stream_->time_base.num, stream_->time_base.den))
                            : std::nullopt);
    }
    av_frame_unref(frame_.get());
  }
}

void VideoDecoder::on_frame(AVFrame& f, std::optional<double> seconds) {
  // With origin 0 and in 2, a frame at 2.5 s gets 0.5.
  double t = seconds ? *seconds - stretch_.origin - stretch_.in : last_time_ + stretch_.frame_period;
  // last_time_ begins at -1, so frames from further back are squeezed in just above -1, a
  // microsecond apart, and still count as before the start.
  if (t <= last_time_) t = last_time_ + 1e-6;
  last_time_ = t;
  if (t >= stretch_.length - 1e-9) {
    finish();
    return;
  }
  if (t <= 1e-9) {  // at or before the start: the latest is the one shown there
    av_frame_unref(before_.get());
    // Takes over the picture's buffers without copying and leaves f blank, which the caller's
    // later unref accepts.
    av_frame_move_ref(before_.get(), &f);
    have_before_ = true;
    return;
  }
  // Frames at -0.01 and 0.02 come out at 0 and 0.02: the held one fills the start until the next
  // is due.
  if (have_before_) {
    out_(0, *before_);
    av_frame_unref(before_.get());
    have_before_ = false;
  }
  out_(t, f);
}

void VideoDecoder::finish() {
  if (finished_) return;
  if (have_before_) out_(0, *before_);  // the clip ends before the start's frame: it shows the last
  have_before_ = false;
  finished_ = true;
}

}  // namespace StandardEffects::media
