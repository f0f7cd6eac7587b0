// The clip reader's thread demuxes the file, decodes the video and the sound
// it needs and queues them: a few frames at the player's size, and the sound
// resampled by libswresample. It waits while the frames queued are enough and
// half a second of sound is ready, so memory does not grow with the clip.

#include "media/clip.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include "imageio/errors.hpp"
#include "media/audio_mix.hpp"
#include "ffmpeg/libraries.hpp"
#include "media/frame_shape.hpp"
#include "render/fit.hpp"

namespace StandardEffects::media {
namespace {

using ffmpeg::DecodeLibraries;
using ffmpeg::decode_libraries;

using imageio::IoError;
using picture::RgbaImage;

constexpr std::size_t frames_ahead = 3;
constexpr std::size_t audio_ahead = audio_rate / 2;  // sample frames
// Frames more that may be queued while the sound lags behind the video.
constexpr std::size_t frames_without_sound = 24;

std::string describe(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

extern "C" void drop_log(void*, int, const char*, va_list) {}

// FFmpeg's own messages are not printed: every failure reaches the user as an
// error naming the file.
void quiet_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(drop_log); });
}

struct FormatClose {
  void operator()(AVFormatContext* f) const { decode_libraries().avformat_close_input(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { decode_libraries().avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { decode_libraries().av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
using Format = std::unique_ptr<AVFormatContext, FormatClose>;
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;

Format open_format(const std::filesystem::path& file) {
  quiet_ffmpeg_log();
  const DecodeLibraries& av = decode_libraries();
  AVFormatContext* raw = nullptr;
  const int opened = av.avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
  if (opened < 0) throw IoError(file, fmt::format("cannot open it as a clip: {}", describe(opened)));
  Format format(raw);
  const int found = av.avformat_find_stream_info(format.get(), nullptr);
  if (found < 0) throw IoError(file, fmt::format("cannot read what it holds: {}", describe(found)));
  return format;
}

int video_stream(AVFormatContext* format) {
  const int v = decode_libraries().av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v < 0 || (format->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) return -1;
  return v;
}

double seconds(std::int64_t t, AVRational base) { return static_cast<double>(t) * base.num / base.den; }

// Degrees clockwise that turn the stored pictures upright.
int rotation_of(AVStream* stream) {
  std::size_t size = 0;
  const std::uint8_t* matrix = decode_libraries().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (matrix == nullptr || size < 9 * sizeof(std::int32_t)) return 0;
  const double theta = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  if (!std::isfinite(theta)) return 0;
  const int quarter = static_cast<int>(std::lround(theta / 90.0));
  return ((quarter % 4) + 4) % 4 * 90;
}

Codec open_decoder(const std::filesystem::path& file, AVStream* stream, int threads) {
  const DecodeLibraries& av = decode_libraries();
  const AVCodec* codec = av.avcodec_find_decoder(stream->codecpar->codec_id);
  const char* kind = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "video" : "sound";
  if (codec == nullptr)
    throw IoError(file, fmt::format("this FFmpeg has no decoder for its {} ({})", kind,
                                    decode_libraries().avcodec_get_name(stream->codecpar->codec_id)));
  Codec context(av.avcodec_alloc_context3(codec));
  if (!context) throw IoError(file, "not enough memory for a decoder");
  int status = av.avcodec_parameters_to_context(context.get(), stream->codecpar);
  if (status >= 0) {
    context->pkt_timebase = stream->time_base;
    context->thread_count = threads;
    status = av.avcodec_open2(context.get(), codec, nullptr);
  }
  if (status < 0) throw IoError(file, fmt::format("cannot start decoding its {}: {}", kind, describe(status)));
  return context;
}

FrameRate frame_rate_of(AVFormatContext* format, AVStream* stream) {
  AVRational r = stream->avg_frame_rate;
  if (r.num <= 0 || r.den <= 0 || r.den > 1001 || av_q2d(r) > 240)
    r = decode_libraries().av_guess_frame_rate(format, stream, nullptr);
  if (r.num <= 0 || r.den <= 0 || av_q2d(r) > 240 || av_q2d(r) < 1) return {30, 1};
  // A variable rate's average close to a usual rate is taken as that rate.
  static constexpr AVRational usual[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                         {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
  const AVRational* closest = &usual[0];
  for (const AVRational& u : usual)
    if (std::abs(av_q2d(r) / av_q2d(u) - 1) < std::abs(av_q2d(r) / av_q2d(*closest) - 1)) closest = &u;
  if (std::abs(av_q2d(r) / av_q2d(*closest) - 1) < 0.01)
    return {static_cast<std::uint32_t>(closest->num), static_cast<std::uint32_t>(closest->den)};
  av_reduce(&r.num, &r.den, r.num, r.den, 1 << 30);
  return {static_cast<std::uint32_t>(r.num), static_cast<std::uint32_t>(r.den)};
}

// "00:01:02.500000000", as Matroska files tag a stream's length; 0 if not that.
double duration_tag(const char* text) {
  int hours = 0, minutes = 0;
  double secs = 0;
  if (std::sscanf(text, "%d:%d:%lf", &hours, &minutes, &secs) != 3 || hours < 0 || minutes < 0 || secs < 0) return 0;
  return hours * 3600.0 + minutes * 60.0 + secs;
}

}  // namespace

ClipInfo probe_clip(const std::filesystem::path& file) {
  const Format format = open_format(file);
  const int v = video_stream(format.get());
  if (v < 0) throw IoError(file, "has no video stream");
  AVStream* stream = format->streams[v];
  ClipInfo info;
  info.file = file;
  info.codec = decode_libraries().avcodec_get_name(stream->codecpar->codec_id);
  info.coded = {stream->codecpar->width, stream->codecpar->height};
  if (info.coded.width <= 0 || info.coded.height <= 0) throw IoError(file, "its video has no picture size");
  info.rotation = rotation_of(stream);
  AVRational sar = decode_libraries().av_guess_sample_aspect_ratio(format.get(), stream, nullptr);
  if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
  Size display{std::max(1, static_cast<int>(std::lround(info.coded.width * av_q2d(sar)))), info.coded.height};
  if (info.rotation == 90 || info.rotation == 270) std::swap(display.width, display.height);
  info.display = display;
  info.fps = frame_rate_of(format.get(), stream);
  info.has_audio = decode_libraries().av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0) >= 0;
  const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    info.duration = seconds(stream->duration, stream->time_base);
  } else if (double tagged = tag != nullptr ? duration_tag(tag->value) : 0; tagged > 0) {
    info.duration = tagged;  // Matroska's own length of the stream
  } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    const double start = stream->start_time != AV_NOPTS_VALUE ? seconds(stream->start_time, stream->time_base) : 0;
    const double format_start = format->start_time != AV_NOPTS_VALUE ? format->start_time / double(AV_TIME_BASE) : 0;
    info.duration = format->duration / double(AV_TIME_BASE) - (start - format_start);
  }
  if (!(info.duration > 0)) throw IoError(file, "its video has no length");
  return info;
}

// --- the clip reader ---------------------------------------------------------

ClipReader::ClipReader(const ClipInfo& info, ClipSpan span, const FrameShape& shape, bool audio, bool video)
    : info_(info), span_(span), shape_(shape), want_audio_(audio), want_video_(video) {
  if (!want_video_) video_done_ = true;
  if (!want_audio_) audio_done_ = true;
  // The thread takes no signals: they reach the main thread, whose handlers
  // remove the unfinished output.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ClipReader::~ClipReader() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ClipReader::run() {
  try {
    decode();
  } catch (const IoError&) {
    const std::lock_guard lock(mutex_);
    error_ = std::current_exception();
  } catch (const std::exception& e) {
    const std::lock_guard lock(mutex_);
    error_ = std::make_exception_ptr(IoError(info_.file, e.what()));
  }
  {
    const std::lock_guard lock(mutex_);
    video_done_ = audio_done_ = true;
  }
  changed_.notify_all();
}

void ClipReader::decode() {
  const DecodeLibraries& av = decode_libraries();
  const Format format = open_format(info_.file);
  const int v = video_stream(format.get());
  if (want_video_ && v < 0) throw IoError(info_.file, "has no video stream");
  const int a = want_audio_ ? av.av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0) : -1;
  if (a < 0) {
    const std::lock_guard lock(mutex_);
    audio_done_ = true;
  }
  changed_.notify_all();
  if (!want_video_ && a < 0) return;

  AVStream* vs = v >= 0 ? format->streams[v] : nullptr;
  AVStream* as = a >= 0 ? format->streams[a] : nullptr;
  // Times are from the start of the video, which the sound keeps to.
  AVStream* clock = vs != nullptr ? vs : as;
  const double origin = clock->start_time != AV_NOPTS_VALUE ? seconds(clock->start_time, clock->time_base) : 0;
  const double length = (span_.out >= 0 ? span_.out : info_.duration) - span_.in;
  const std::int64_t audio_length = static_cast<std::int64_t>(std::llround(length * audio_rate));

  Codec video = want_video_ ? open_decoder(info_.file, vs, 4) : Codec();
  Codec audio = as != nullptr ? open_decoder(info_.file, as, 1) : Codec();
  std::unique_ptr<FrameShaper> shaper = want_video_ ? std::make_unique<FrameShaper>(info_, shape_) : nullptr;
  std::unique_ptr<SwrContext, SwrFree> resampler;
  if (audio) {
    AVChannelLayout in_layout{};
    if (audio->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || audio->ch_layout.nb_channels <= 0)
      av_channel_layout_default(&in_layout, std::max(1, audio->ch_layout.nb_channels));
    else
      av_channel_layout_copy(&in_layout, &audio->ch_layout);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    int status = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, audio_rate, &in_layout, audio->sample_fmt,
                                     audio->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    resampler.reset(swr);
    if (status >= 0) status = swr_init(swr);
    if (status < 0) throw IoError(info_.file, fmt::format("cannot resample its sound: {}", describe(status)));
  }

  if (span_.in > 0) {
    const auto target = static_cast<std::int64_t>((origin + span_.in) * AV_TIME_BASE);
    // To the key frame at or before the in point; the frames before it are
    // decoded and dropped.
    const int sought = av.avformat_seek_file(format.get(), -1, INT64_MIN, target, target, 0);
    if (sought < 0) throw IoError(info_.file, fmt::format("cannot go to {:.3f} s: {}", span_.in, describe(sought)));
  }

  std::unique_ptr<AVPacket, PacketFree> packet(av.av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc()), before(av_frame_alloc());
  if (!packet || !frame || !before) throw IoError(info_.file, "not enough memory to decode");
  bool have_before = false, video_finished = !want_video_, audio_finished = !audio;
  double last_video_time = -1;
  std::int64_t audio_written = 0;                       // sample frames queued, from the in point
  double last_video_packet = 0, last_audio_packet = 0;  // times read in the file, from the in point
  // Where the sound stream says it ends: past it, the rest is silence.
  double audio_end = length + 1;
  if (as != nullptr && as->duration != AV_NOPTS_VALUE && as->duration > 0) {
    const double start = as->start_time != AV_NOPTS_VALUE ? seconds(as->start_time, as->time_base) : origin;
    audio_end = start + seconds(as->duration, as->time_base) - origin - span_.in;
  }
  std::int64_t audio_to_drop = 0;  // sample frames coming that were heard already or lie before the in point
  bool audio_started = false;
  std::vector<float> converted;

  const auto push_frame = [&](double t, const AVFrame& f) {
    RgbaImage reuse;
    {
      const std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        reuse = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    RgbaImage image = shaper->shape(f, std::move(reuse));
    {
      const std::lock_guard lock(mutex_);
      frames_.push_back({t, std::move(image)});
      last_time_ = t;
    }
    changed_.notify_all();
  };
  const auto finish_video = [&] {
    if (video_finished) return;
    if (have_before) push_frame(0, *before);  // the clip ends before the in point's frame: it shows the last
    have_before = false;
    video_finished = true;
    {
      const std::lock_guard lock(mutex_);
      video_done_ = true;
    }
    changed_.notify_all();
  };
  const auto finish_audio = [&] {
    if (audio_finished) return;
    audio_finished = true;
    {
      const std::lock_guard lock(mutex_);
      audio_done_ = true;
    }
    changed_.notify_all();
  };
  const auto on_video = [&](AVFrame& f) {
    std::int64_t pts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
    double t = pts != AV_NOPTS_VALUE ? seconds(pts, vs->time_base) - origin - span_.in
                                     : last_video_time + 1 / info_.fps.value();
    if (t <= last_video_time) t = last_video_time + 1e-6;
    last_video_time = t;
    if (t >= length - 1e-9) {
      finish_video();
      return;
    }
    if (t <= 1e-9) {  // at or before the in point: the latest is the one shown there
      av_frame_unref(before.get());
      av_frame_move_ref(before.get(), &f);
      have_before = true;
      return;
    }
    if (have_before) {
      push_frame(0, *before);
      av_frame_unref(before.get());
      have_before = false;
    }
    push_frame(t, f);
  };
  const auto push_audio = [&](const float* samples, std::int64_t count) {
    count = std::min(count, audio_length - audio_written);
    if (count <= 0) return;
    {
      const std::lock_guard lock(mutex_);
      if (samples == nullptr)
        audio_.insert(audio_.end(), static_cast<std::size_t>(count) * audio_channels, 0.0f);
      else
        audio_.insert(audio_.end(), samples, samples + count * audio_channels);
    }
    audio_written += count;
    changed_.notify_all();
    if (audio_written >= audio_length) finish_audio();
  };
  // Waits while enough is queued. Sound that does not come while the video
  // runs more than 1.5 s ahead in the file (a sound track that ends early,
  // or sparse) is silence up to the last frame queued, so the queue stays
  // short.
  const auto wait_for_room = [&] {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stop_) return false;
      const std::size_t queued = frames_.size();
      const bool video_full = video_finished || queued >= frames_ahead;
      const bool audio_full = audio_finished || audio_.size() / audio_channels - audio_read_ >= audio_ahead;
      if (!video_full || audio_full) {
        if (!video_full || !audio_full) return true;
      } else if (queued < frames_ahead + frames_without_sound ||
                 last_video_packet - std::max(last_audio_packet, double(audio_written) / audio_rate) < 1.5) {
        return true;  // the sound comes in the file behind the video: read on
      } else {
        const auto until = static_cast<std::int64_t>(std::llround(frames_.back().time * audio_rate));
        if (until > audio_written) {
          lock.unlock();
          push_audio(nullptr, until - audio_written);
          lock.lock();
          continue;
        }
      }
      changed_.wait(lock);
    }
  };
  const auto on_audio = [&](AVFrame* f) {
    // f null: what the resampler still holds.
    const int in_samples = f != nullptr ? f->nb_samples : 0;
    const int room = swr_get_out_samples(resampler.get(), in_samples);
    if (room <= 0) return;
    converted.resize(static_cast<std::size_t>(room) * audio_channels);
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(converted.data())};
    const int made =
        swr_convert(resampler.get(), out, room,
                    f != nullptr ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr, in_samples);
    if (made < 0) throw IoError(info_.file, fmt::format("cannot resample its sound: {}", describe(made)));
    const float* first = converted.data();
    std::int64_t count = made;
    const std::int64_t pts = f == nullptr                                 ? AV_NOPTS_VALUE
                             : f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp
                                                                          : f->pts;
    if (pts != AV_NOPTS_VALUE || !audio_started) {
      // Where the samples go: by their time, where it is further than a
      // little jitter from where the samples before them ended.
      const double t = pts != AV_NOPTS_VALUE ? seconds(pts, as->time_base) - origin - span_.in : 0;
      const auto at = static_cast<std::int64_t>(std::llround(t * audio_rate));
      const std::int64_t expected = audio_written - audio_to_drop;  // where the next sample would go
      if (!audio_started || std::abs(at - expected) > audio_rate / 25) {
        if (at > audio_written) {
          push_audio(nullptr, at - audio_written);  // a gap, or a late start: silence until the sound
          audio_to_drop = 0;
        } else {
          audio_to_drop = audio_written - at;  // already heard, or before the in point
        }
      }
      audio_started = true;
    }
    const std::int64_t drop = std::min(audio_to_drop, count);
    first += drop * audio_channels;
    count -= drop;
    audio_to_drop -= drop;
    push_audio(first, count);
  };
  const auto receive = [&](AVCodecContext* codec, bool is_video) {
    for (;;) {
      const int status = av.avcodec_receive_frame(codec, frame.get());
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
      if (status < 0) {
        throw IoError(info_.file, fmt::format("cannot decode its {} at {:.3f} s: {}", is_video ? "video" : "sound",
                                              span_.in + std::max(0.0, last_video_time), describe(status)));
      }
      if (is_video) {
        if (!video_finished) on_video(*frame);
      } else if (!audio_finished) {
        on_audio(frame.get());
      }
      av_frame_unref(frame.get());
    }
  };
  const auto send = [&](AVCodecContext* codec, const AVPacket* p, bool is_video, double at) {
    const int status = av.avcodec_send_packet(codec, p);
    if (status < 0 && status != AVERROR_EOF)
      throw IoError(info_.file, fmt::format("cannot decode its {} at {:.3f} s: {}", is_video ? "video" : "sound",
                                            std::max(0.0, at), describe(status)));
    receive(codec, is_video);
  };

  while (!(video_finished && audio_finished)) {
    if (!wait_for_room()) return;
    const int status = av.av_read_frame(format.get(), packet.get());
    if (status == AVERROR_EOF) break;
    if (status < 0) {
      throw IoError(info_.file, fmt::format("cannot read it at {:.3f} s: {}", span_.in + std::max(0.0, last_video_time),
                                            describe(status)));
    }
    const auto at = [&](AVStream* s) {
      return packet->pts != AV_NOPTS_VALUE ? seconds(packet->pts, s->time_base) - origin : span_.in;
    };
    if (packet->stream_index == v) last_video_packet = std::max(last_video_packet, at(vs) - span_.in);
    if (packet->stream_index == a) last_audio_packet = std::max(last_audio_packet, at(as) - span_.in);
    if (!audio_finished && last_video_packet > audio_end + 0.1 && packet->stream_index != a) {
      // The sound has ended: what the decoder holds, and silence after it.
      send(audio.get(), nullptr, false, span_.in + audio_end);
      on_audio(nullptr);
      finish_audio();
    }
    if (packet->stream_index == v && !video_finished)
      send(video.get(), packet.get(), true, at(vs));
    else if (packet->stream_index == a && !audio_finished)
      send(audio.get(), packet.get(), false, at(as));
    av.av_packet_unref(packet.get());
  }
  // The end of the file: what the decoders hold.
  if (!video_finished) send(video.get(), nullptr, true, span_.in + last_video_time);
  if (!audio_finished) {
    send(audio.get(), nullptr, false, span_.in + length);
    on_audio(nullptr);
  }
  finish_video();
  finish_audio();
}

void ClipReader::rethrow_locked() {
  if (error_) std::rethrow_exception(error_);
}

const RgbaImage& ClipReader::frame_at(double t) {
  std::unique_lock lock(mutex_);
  for (;;) {
    rethrow_locked();
    if (!frames_.empty()) {
      if (!current_ || frames_.front().time <= t + 1e-6) {
        // The frame let go is painted over by a later one.
        if (current_ && spare_.size() < 2) spare_.push_back(std::move(current_->image));
        current_ = std::move(frames_.front());
        frames_.pop_front();
        changed_.notify_all();
        continue;
      }
      break;
    }
    if (video_done_) break;
    changed_.wait(lock);
  }
  const double length = (span_.out >= 0 ? span_.out : info_.duration) - span_.in;
  if (!current_) throw IoError(info_.file, fmt::format("has no picture to show at {:.3f} s", span_.in + t));
  // A clip that stops well before the length it claims is cut short.
  const double slack = std::max(0.25, 3 / info_.fps.value());
  if (frames_.empty() && video_done_ && t > last_time_ + slack && last_time_ < length - slack)
    throw IoError(info_.file, fmt::format("its video stops at {:.3f} s, before its end at {:.3f} s: the file is cut "
                                          "short or damaged",
                                          span_.in + std::max(0.0, last_time_), span_.in + length));
  return current_->image;
}

std::int64_t ClipReader::read_audio(float* out, std::int64_t frames) {
  std::unique_lock lock(mutex_);
  std::int64_t copied = 0;
  while (copied < frames) {
    rethrow_locked();
    const auto ready = static_cast<std::int64_t>(audio_.size() / audio_channels - audio_read_);
    if (ready > 0) {
      const std::int64_t n = std::min(ready, frames - copied);
      std::memcpy(out + copied * audio_channels, audio_.data() + audio_read_ * audio_channels,
                  static_cast<std::size_t>(n) * audio_channels * sizeof(float));
      audio_read_ += static_cast<std::size_t>(n);
      copied += n;
      if (audio_read_ * 2 >= audio_.size() / audio_channels) {
        audio_.erase(audio_.begin(), audio_.begin() + static_cast<std::ptrdiff_t>(audio_read_ * audio_channels));
        audio_read_ = 0;
      }
      changed_.notify_all();
      continue;
    }
    if (audio_done_) {
      std::fill(out + copied * audio_channels, out + frames * audio_channels, 0.0f);
      return copied;
    }
    changed_.wait(lock);
  }
  return copied;
}

// --- pictures ----------------------------------------------------------------

RgbaImage fit_to_shape(RgbaImage image, const FrameShape& shape) {
  if (shape.blur_background) return render::fit_picture_on_blur(image, shape.size, shape.fit);
  return render::fit_picture(std::move(image), shape.size, shape.fit, shape.background);
}

PictureReader::PictureReader(std::filesystem::path file, const FrameShape& shape,
                             std::function<RgbaImage(const std::filesystem::path&)> load) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread([this, file = std::move(file), shape, load = std::move(load)] {
    try {
      RgbaImage image = load(file);
      image_ = fit_to_shape(std::move(image), shape);
    } catch (...) {
      error_ = std::current_exception();
    }
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

PictureReader::~PictureReader() {
  if (!joined_) thread_.join();
}

const RgbaImage& PictureReader::frame_at(double) {
  if (!joined_) {
    thread_.join();
    joined_ = true;
  }
  if (error_) std::rethrow_exception(error_);
  return image_;
}

std::int64_t PictureReader::read_audio(float* out, std::int64_t frames) {
  std::fill(out, out + frames * audio_channels, 0.0f);
  return 0;
}

bool is_picture_file(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 5> pictures = {".png", ".jpg", ".jpeg", ".webp", ".jpe"};
  return std::find(pictures.begin(), pictures.end(), extension) != pictures.end();
}

}  // namespace StandardEffects::media
