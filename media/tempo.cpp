/*
 * Pushes blocks of sound through a small filter graph and collects what is ready. The constructor
 * links a source, the tempo filter, a format filter and a sink; process() then feeds one block and
 * drains the sink. The filter keeps samples back between calls, so a call can append nothing or
 * more than its share, and blocks must come in playing order through the same object.
 */
#include "media/tempo.hpp"

#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

#include "ffmpeg/libraries.hpp"
#include "media/audio_mix.hpp"
#include "media/demuxer.hpp"

namespace StandardEffects::media {

using ffmpeg::filter_libraries;
using ffmpeg::FilterLibraries;

Tempo::Tempo(double speed) : in_(new_frame()), out_(new_frame()) {
  const FilterLibraries& av = filter_libraries();
  graph_ = av.avfilter_graph_alloc();
  if (graph_ == nullptr) throw std::runtime_error("not enough memory to change the sound's speed");
  // The time base is one sample frame, which lets process() use a plain running count as the time
  // stamp.
  const std::string source_args =
      fmt::format("time_base=1/{}:sample_rate={}:sample_fmt=flt:channel_layout=stereo", audio_rate, audio_rate);
  int status = av.avfilter_graph_create_filter(&source_, av.avfilter_get_by_name("abuffer"), "in", source_args.c_str(),
                                               nullptr, graph_);
  if (status >= 0)
    status = av.avfilter_graph_create_filter(&sink_, av.avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                             graph_);
  if (status >= 0) {
    AVFilterInOut* outputs = av.avfilter_inout_alloc();
    AVFilterInOut* inputs = av.avfilter_inout_alloc();
    if (outputs == nullptr || inputs == nullptr) {
      status = AVERROR(ENOMEM);
    } else {
      // The names are seen from the chain's side: the source's open output feeds the chain's input
      // "in", and the chain's "out" feeds the sink.
      outputs->name = av_strdup("in");
      outputs->filter_ctx = source_;
      inputs->name = av_strdup("out");
      inputs->filter_ctx = sink_;
      // The closing aformat makes the sink deliver packed stereo floats, which process() relies on
      // when it reads a single data plane.
      const std::string chain = fmt::format("atempo={:.6f},aformat=sample_fmts=flt:channel_layouts=stereo", speed);
      status = av.avfilter_graph_parse_ptr(graph_, chain.c_str(), &inputs, &outputs, nullptr);
    }
    // Parsing takes what it links and updates both pointers, so this frees only what remains, also
    // when one allocation failed.
    av.avfilter_inout_free(&inputs);
    av.avfilter_inout_free(&outputs);
  }
  if (status >= 0) status = av.avfilter_graph_config(graph_, nullptr);
  if (status < 0) {
    // Frees the source and sink along with the graph; the destructor will not run after the throw.
    av.avfilter_graph_free(&graph_);
    throw std::runtime_error(fmt::format("cannot change the sound's speed: {}", describe_error(status)));
  }
}

Tempo::~Tempo() {
  if (graph_ != nullptr) filter_libraries().avfilter_graph_free(&graph_);
}

void Tempo::process(const float* samples, std::int64_t frames, std::vector<float>& out) {
  const FilterLibraries& av = filter_libraries();
  // A successful push moves the buffer into the graph and leaves the frame blank; this clears what
  // a failed call may have left, before a new buffer is allocated.
  av_frame_unref(in_.get());
  in_->format = AV_SAMPLE_FMT_FLT;
  in_->sample_rate = audio_rate;
  in_->nb_samples = static_cast<int>(frames);
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&in_->ch_layout, &stereo);
  if (av_frame_get_buffer(in_.get(), 0) < 0) throw std::runtime_error("not enough memory to change the sound's speed");
  std::memcpy(in_->data[0], samples, static_cast<std::size_t>(frames) * audio_channels * sizeof(float));
  // Blocks of 4800 are stamped 0, 4800, 9600, so the filter sees one unbroken stream.
  in_->pts = pts_;
  pts_ += frames;
  int status = av.av_buffersrc_add_frame_flags(source_, in_.get(), 0);
  if (status < 0) throw std::runtime_error(fmt::format("cannot change the sound's speed: {}", describe_error(status)));
  for (;;) {
    status = av.av_buffersink_get_frame(sink_, out_.get());
    // EAGAIN means that the filter wants more input, the normal end of a call.
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
    if (status < 0)
      throw std::runtime_error(fmt::format("cannot change the sound's speed: {}", describe_error(status)));
    const auto* data = reinterpret_cast<const float*>(out_->data[0]);
    out.insert(out.end(), data, data + static_cast<std::size_t>(out_->nb_samples) * audio_channels);
    av_frame_unref(out_.get());
  }
}

}  // namespace StandardEffects::media
