#include "media/deinterlacer.hpp"

#include <fmt/format.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
}

#include "ffmpeg/libraries.hpp"
#include "files/errors.hpp"
#include "media/demuxer.hpp"

namespace StandardEffects::media {

using ffmpeg::filter_libraries;
using ffmpeg::FilterLibraries;
using files::IoError;

bool says_interlaced(const AVStream* stream) {
  const AVFieldOrder order = stream->codecpar->field_order;
  return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
}

Deinterlacer::Deinterlacer(const std::filesystem::path& file, const AVStream* stream, bool every_frame, bool fields)
    : file_(file), stream_(stream), every_frame_(every_frame), fields_(fields), filtered_(new_frame()) {}

Deinterlacer::~Deinterlacer() {
  if (graph_ != nullptr) filter_libraries().avfilter_graph_free(&graph_);
}

void Deinterlacer::build(const AVFrame& frame) {
  const FilterLibraries& av = filter_libraries();
  graph_ = av.avfilter_graph_alloc();
  if (graph_ == nullptr) throw IoError(file_, "not enough memory to deinterlace it");
  AVRational sar = frame.sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
  const std::string source_args =
      fmt::format("video_size={}x{}:pix_fmt={}:time_base={}/{}:pixel_aspect={}/{}", frame.width, frame.height,
                  frame.format, stream_->time_base.num, stream_->time_base.den, sar.num, sar.den);
  int status = av.avfilter_graph_create_filter(&source_, av.avfilter_get_by_name("buffer"), "in", source_args.c_str(),
                                               nullptr, graph_);
  if (status >= 0)
    status =
        av.avfilter_graph_create_filter(&sink_, av.avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_);
  if (status >= 0) {
    AVFilterInOut* outputs = av.avfilter_inout_alloc();
    AVFilterInOut* inputs = av.avfilter_inout_alloc();
    if (outputs == nullptr || inputs == nullptr) {
      status = AVERROR(ENOMEM);
    } else {
      outputs->name = av_strdup("in");
      outputs->filter_ctx = source_;
      inputs->name = av_strdup("out");
      inputs->filter_ctx = sink_;
      const std::string chain = fmt::format("bwdif=mode={}:parity=auto:deint={}", fields_ ? "send_field" : "send_frame",
                                            every_frame_ ? "all" : "interlaced");
      status = av.avfilter_graph_parse_ptr(graph_, chain.c_str(), &inputs, &outputs, nullptr);
    }
    av.avfilter_inout_free(&inputs);
    av.avfilter_inout_free(&outputs);
  }
  if (status >= 0) status = av.avfilter_graph_config(graph_, nullptr);
  if (status < 0) throw IoError(file_, fmt::format("cannot deinterlace its video: {}", describe_error(status)));
}

void Deinterlacer::push(AVFrame* frame, const Output& out) {
  const FilterLibraries& av = filter_libraries();
  if (graph_ == nullptr) {
    if (frame == nullptr) return;
    build(*frame);
  }
  if (frame != nullptr && frame->pts == AV_NOPTS_VALUE) frame->pts = frame->best_effort_timestamp;
  int status = av.av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (status < 0) throw IoError(file_, fmt::format("cannot deinterlace its video: {}", describe_error(status)));
  const AVRational base = av.av_buffersink_get_time_base(sink_);
  for (;;) {
    status = av.av_buffersink_get_frame(sink_, filtered_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    if (status < 0) throw IoError(file_, fmt::format("cannot deinterlace its video: {}", describe_error(status)));
    const std::optional<double> t =
        filtered_->pts != AV_NOPTS_VALUE ? std::optional(seconds_of(filtered_->pts, base.num, base.den)) : std::nullopt;
    out(*filtered_, t);
    av_frame_unref(filtered_.get());
  }
}

}  // namespace StandardEffects::media
