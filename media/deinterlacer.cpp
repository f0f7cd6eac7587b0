/*
 * Runs decoded frames through a libavfilter graph made of a buffer source, the filters of a text
 * chain and a buffersink. The says_ functions read a stream's tags and the _chain functions write
 * the text, which a caller hands to the Deinterlacer. The first push with a frame builds the graph
 * from it; a push then feeds one frame and drains what is ready, so it may yield no frame or
 * several. A last push of null flushes the filters.
 */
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

// An untagged or progressive stream gives false.
bool says_interlaced(const AVStream* stream) {
  const AVFieldOrder order = stream->codecpar->field_order;
  return order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
}

bool says_hdr(const AVStream* stream) {
  const AVColorTransferCharacteristic t = stream->codecpar->color_trc;
  return t == AVCOL_TRC_SMPTE2084 || t == AVCOL_TRC_ARIB_STD_B67;
}

std::string deinterlace_chain(bool every_frame, bool fields) {
  // For (false, true): bwdif=mode=send_field:parity=auto:deint=interlaced, where frames not
  // flagged interlaced are not deinterlaced.
  return fmt::format("bwdif=mode={}:parity=auto:deint={}", fields ? "send_field" : "send_frame",
                     every_frame ? "all" : "interlaced");
}

std::string tonemap_chain() {
  // To linear light (100 nits as 1), BT.709 primaries, the highlights above
  // 0.3 compressed towards the peak (mobius: SDR white stays white), then
  // BT.709's curve and matrix.
  return "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=mobius:desat=0,"
         "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
}

Deinterlacer::Deinterlacer(const std::filesystem::path& file, const AVStream* stream, std::string chain)
    : file_(file), stream_(stream), chain_(std::move(chain)), filtered_(new_frame()) {}

Deinterlacer::~Deinterlacer() {
  if (graph_ != nullptr) filter_libraries().avfilter_graph_free(&graph_);
}

void Deinterlacer::build(const AVFrame& frame) {
  const FilterLibraries& av = filter_libraries();
  graph_ = av.avfilter_graph_alloc();
  if (graph_ == nullptr) throw IoError(file_, "not enough memory to deinterlace it");
  AVRational sar = frame.sample_aspect_ratio;
  // An unknown aspect is 0/1 in FFmpeg; square pixels stand in for it.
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
      // The names are seen from outside the chain: the source's output feeds the chain's open
      // input "in", and the chain's open output "out" feeds the sink. The strings need av_strdup,
      // as avfilter_inout_free frees them.
      outputs->name = av_strdup("in");
      outputs->filter_ctx = source_;
      inputs->name = av_strdup("out");
      inputs->filter_ctx = sink_;
      status = av.avfilter_graph_parse_ptr(graph_, chain_.c_str(), &inputs, &outputs, nullptr);
    }
    av.avfilter_inout_free(&inputs);
    av.avfilter_inout_free(&outputs);
  }
  if (status >= 0) status = av.avfilter_graph_config(graph_, nullptr);
  if (status < 0) throw IoError(file_, fmt::format("cannot filter its video ({}): {}", chain_, describe_error(status)));
}

void Deinterlacer::push(AVFrame* frame, const Output& out) {
  const FilterLibraries& av = filter_libraries();
  if (graph_ == nullptr) {
    // An end without a frame before it: there is no graph, and nothing to flush.
    if (frame == nullptr) return;
    build(*frame);
  }
  if (frame != nullptr && frame->pts == AV_NOPTS_VALUE) frame->pts = frame->best_effort_timestamp;
  // KEEP_REF leaves the caller its frame; null marks the end of the stream.
  int status = av.av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (status < 0) throw IoError(file_, fmt::format("cannot filter its video: {}", describe_error(status)));
  const AVRational base = av.av_buffersink_get_time_base(sink_);
  for (;;) {
    status = av.av_buffersink_get_frame(sink_, filtered_.get());
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    if (status < 0) throw IoError(file_, fmt::format("cannot filter its video: {}", describe_error(status)));
    // In the sink's time base, not the stream's: bwdif halves it, so 1 s in a 1/90000 stream comes
    // out as pts 180000.
    const std::optional<double> t =
        filtered_->pts != AV_NOPTS_VALUE ? std::optional(seconds_of(filtered_->pts, base.num, base.den)) : std::nullopt;
    out(*filtered_, t);
    // filtered_ is reused, so the callback must take its own reference to what it wants to keep.
    av_frame_unref(filtered_.get());
  }
}

}  // namespace StandardEffects::media
