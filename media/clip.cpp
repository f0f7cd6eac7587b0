// What a clip holds (its probe), and its reader: a thread that takes the
// packets from the demuxer to the video and the sound decoders and their
// output to the queue, at the pace the show takes it (clip_queue.hpp).

#include "media/clip.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

#include "ffmpeg/libraries.hpp"
#include "files/errors.hpp"
#include "media/audio_mix.hpp"
#include "media/decoding.hpp"
#include "media/demuxer.hpp"
#include "media/frame_shape.hpp"
#include "media/sound_decoder.hpp"
#include "media/video_decoder.hpp"
#include "render/fit.hpp"

namespace StandardEffects::media {
namespace {

using ffmpeg::decode_libraries;
using files::IoError;
using picture::RgbaImage;

double seconds(std::int64_t t, AVRational base) { return seconds_of(t, base.num, base.den); }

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

FrameRate frame_rate_of(AVFormatContext* format, AVStream* stream) {
  AVRational r = stream->avg_frame_rate;
  if (r.num <= 0 || r.den <= 0 || r.den > 1001 || av_q2d(r) > 240)
    r = decode_libraries().av_guess_frame_rate(format, stream, nullptr);
  if (r.num <= 0 || r.den <= 0 || av_q2d(r) > 240 || av_q2d(r) < 1) return {30, 1};
  // A variable rate's average close to a usual rate is taken as that rate.
  static constexpr AVRational usual[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                         {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
  // A phone's clip of a nominal 30 fps whose frames come a little late now
  // and then averages 29 fps or so: the nominal rate, where it is a usual
  // one and the average within 5 % of it.
  const AVRational nominal = stream->r_frame_rate;
  if (nominal.num > 0 && nominal.den > 0 && std::abs(av_q2d(r) / av_q2d(nominal) - 1) < 0.05)
    for (const AVRational& u : usual)
      if (av_cmp_q(nominal, u) == 0) return {static_cast<std::uint32_t>(u.num), static_cast<std::uint32_t>(u.den)};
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

ClipInfo probe_clip(const std::filesystem::path& file) { return probe_clip(*open_for_probe(file)); }

ClipInfo probe_clip(const Demuxer& demuxer) {
  const std::filesystem::path& file = demuxer.file();
  AVFormatContext* format = demuxer.format();
  const int v = demuxer.video_stream();
  if (v < 0) throw IoError(file, "has no video stream");
  AVStream* stream = format->streams[v];
  ClipInfo info;
  info.file = file;
  info.codec = decode_libraries().avcodec_get_name(stream->codecpar->codec_id);
  info.coded = {stream->codecpar->width, stream->codecpar->height};
  if (info.coded.width <= 0 || info.coded.height <= 0) throw IoError(file, "its video has no picture size");
  info.rotation = rotation_of(stream);
  AVRational sar = decode_libraries().av_guess_sample_aspect_ratio(format, stream, nullptr);
  if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
  Size display{std::max(1, static_cast<int>(std::lround(info.coded.width * av_q2d(sar)))), info.coded.height};
  if (info.rotation == 90 || info.rotation == 270) std::swap(display.width, display.height);
  info.display = display;
  info.fps = frame_rate_of(format, stream);
  info.has_audio = demuxer.audio_stream() >= 0;
  const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0);
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    info.duration = seconds(stream->duration, stream->time_base);
  } else if (double tagged = tag != nullptr ? duration_tag(tag->value) : 0; tagged > 0) {
    // Matroska's own length of the stream, which is where it ends: from a
    // start other than 0 (a cut kept with its times), less the start.
    const double start = stream->start_time != AV_NOPTS_VALUE ? seconds(stream->start_time, stream->time_base) : 0;
    info.duration = tagged - start > 0 ? tagged - start : tagged;
  } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    const double start = stream->start_time != AV_NOPTS_VALUE ? seconds(stream->start_time, stream->time_base) : 0;
    const double format_start = format->start_time != AV_NOPTS_VALUE ? format->start_time / double(AV_TIME_BASE) : 0;
    info.duration = format->duration / double(AV_TIME_BASE) - (start - format_start);
  }
  if (!(info.duration > 0)) throw IoError(file, "its video has no length");
  return info;
}

ClipInfo probe_sound(const std::filesystem::path& file) {
  const std::shared_ptr<Demuxer> demuxer = open_for_probe(file);
  AVFormatContext* format = demuxer->format();
  const int a = decode_libraries().av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (a < 0) throw IoError(file, "has no sound");
  ClipInfo info;
  info.file = file;
  info.has_audio = true;
  AVStream* s = format->streams[a];
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
    info.duration = seconds(s->duration, s->time_base);
  else if (format->duration != AV_NOPTS_VALUE)
    info.duration = format->duration / double(AV_TIME_BASE);
  if (!(info.duration > 0)) throw IoError(file, "its sound has no length");
  return info;
}

// --- the clip reader ---------------------------------------------------------

ClipReader::ClipReader(const ClipInfo& info, ClipSpan span, const FrameShape& shape, bool audio, bool video,
                       Decoding decoding)
    : ClipReader(nullptr, info, span, shape, audio, video, std::move(decoding)) {}

ClipReader::ClipReader(std::shared_ptr<Demuxer> demuxer, const ClipInfo& info, ClipSpan span, const FrameShape& shape,
                       bool audio, bool video, Decoding decoding)
    : info_(info),
      span_(span),
      shape_(shape),
      want_audio_(audio),
      want_video_(video),
      decoding_(std::move(decoding)),
      demuxer_(std::move(demuxer)),
      queue_(video, audio) {
  // The thread takes no signals: they reach the main thread, whose handlers
  // remove the unfinished output.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ClipReader::~ClipReader() {
  queue_.stop();
  thread_.join();
}

void ClipReader::run() {
  try {
    decode();
  } catch (const IoError&) {
    queue_.fail(std::current_exception());
  } catch (const std::exception& e) {
    queue_.fail(std::make_exception_ptr(IoError(info_.file, e.what())));
  }
  queue_.end_video();
  queue_.end_sound();
}

// Packets from the demuxer to the two decoders, whose output goes to the
// queue, as fast as the queue takes it.
void ClipReader::decode() {
  const std::shared_ptr<Demuxer> demuxer = demuxer_ ? std::move(demuxer_) : open_for_reading(info_.file);
  const int v = demuxer->video_stream();
  if (want_video_ && v < 0) throw IoError(info_.file, "has no video stream");
  const int a = want_audio_ ? demuxer->audio_stream() : -1;
  if (a < 0) queue_.end_sound();
  if (!want_video_ && a < 0) return;

  AVStream* vs = demuxer->stream(v);
  AVStream* as = demuxer->stream(a);
  // Times are from the start of the video, which the sound keeps to.
  const double origin = demuxer->origin();
  const double length = (span_.out >= 0 ? span_.out : info_.duration) - span_.in;
  const Stretch stretch{.origin = origin, .in = span_.in, .length = length, .frame_period = 1 / info_.fps.value()};

  std::unique_ptr<FrameShaper> shaper;
  std::optional<VideoDecoder> video;
  if (want_video_) {
    shaper = std::make_unique<FrameShaper>(info_, shape_);
    video.emplace(info_.file, vs, stretch, 4,
                  [&](double t, const AVFrame& f) { queue_.push_frame(t, shaper->shape(f, queue_.spare())); });
  }
  std::optional<SoundDecoder> sound;
  if (as != nullptr)
    sound.emplace(info_.file, as, stretch, [&](const float* s, std::int64_t n) { queue_.push_sound(s, n); });
  if (video) {
    std::string chain;
    if (decoding_.deinterlace != Deinterlace::Off && (decoding_.deinterlace == Deinterlace::On || says_interlaced(vs)))
      chain =
          deinterlace_chain(decoding_.deinterlace == Deinterlace::On, decoding_.output_fps > 1.9 * info_.fps.value());
    if (decoding_.tonemap && says_hdr(vs)) {
      if (!chain.empty()) chain += ',';
      chain += tonemap_chain();
      if (decoding_.on_note) decoding_.on_note(info_.file, "its HDR pictures are tone-mapped to SDR (BT.709)");
    }
    if (!chain.empty()) video->filter(std::move(chain));
  }
  Damage damage{.keep_going = decoding_.keep_going};
  if (video) video->record_damage(&damage);
  if (sound) sound->record_damage(&damage);
  const auto video_finished = [&] { return !video || video->finished(); };
  const auto sound_finished = [&] { return !sound || sound->finished(); };
  bool video_ended = false, sound_ended = false;
  const auto settle = [&] {
    if (!video_ended && video_finished()) queue_.end_video(), video_ended = true;
    if (!sound_ended && sound_finished()) queue_.end_sound(), sound_ended = true;
  };

  // To the key frame at or before the in point; the frames before it are
  // decoded and dropped. A pipe is read from its start.
  if (span_.in > 0 && demuxer->seekable()) demuxer->seek(span_.in);

  const Packet packet = new_packet();
  double last_video_packet = 0, last_audio_packet = 0;  // times read in the file, from the in point
  const auto progress = [&] {
    const std::int64_t written = sound ? sound->written() : 0;
    return ClipQueue::Progress{
        .video_finished = video_finished(),
        .sound_finished = sound_finished(),
        .sound_lag = last_video_packet - std::max(last_audio_packet, double(written) / audio_rate),
        .sound_written = written};
  };
  const auto last_frame_time = [&] { return video ? video->last_time() : -1.0; };
  while (!(video_finished() && sound_finished())) {
    const ClipQueue::Room room = queue_.wait_for_room(progress);
    if (room.kind == ClipQueue::Room::Stop) return;
    if (room.kind == ClipQueue::Room::Silence) {
      sound->silence_until(room.silence_until);
      settle();
      continue;
    }
    bool more = false;
    try {
      more = demuxer->read(packet.get(), span_.in + std::max(0.0, last_frame_time()));
    } catch (const IoError&) {
      // Going on through damage, a file that cannot be read further ends.
      if (!decoding_.keep_going) throw;
      damage.add(span_.in + std::max(0.0, last_frame_time()));
    }
    if (!more) break;
    const auto at = [&](AVStream* s) {
      return packet->pts != AV_NOPTS_VALUE ? seconds(packet->pts, s->time_base) - origin : span_.in;
    };
    if (packet->stream_index == v) last_video_packet = std::max(last_video_packet, at(vs) - span_.in);
    if (packet->stream_index == a) last_audio_packet = std::max(last_audio_packet, at(as) - span_.in);
    if (!sound_finished() && last_video_packet > sound->sound_end() + 0.1 && packet->stream_index != a) {
      // The sound has ended: what the decoder holds, and silence after it.
      sound->end(span_.in + sound->sound_end());
    }
    if (packet->stream_index == v && !video_finished())
      video->send(packet.get(), at(vs));
    else if (packet->stream_index == a && !sound_finished())
      sound->send(packet.get(), at(as));
    decode_libraries().av_packet_unref(packet.get());
    settle();
  }
  // The end of the file: what the decoders hold.
  if (!video_finished()) video->send(nullptr, span_.in + video->last_time());
  if (!sound_finished()) sound->end(span_.in + length);
  if (video) video->finish();
  settle();
  if (damage.count > 0 && decoding_.on_damage) decoding_.on_damage(info_.file, damage.count, damage.first_at);
}

const RgbaImage& ClipReader::frame_at(double t) {
  const ClipQueue::Shown shown = queue_.frame_at(t);
  const double length = (span_.out >= 0 ? span_.out : info_.duration) - span_.in;
  if (shown.image == nullptr)
    throw IoError(info_.file, fmt::format("has no picture to show at {:.3f} s", span_.in + t));
  // A clip that stops well before the length it claims is cut short.
  const double slack = std::max(0.25, 3 / info_.fps.value());
  if (shown.ended && t > shown.last_time + slack && shown.last_time < length - slack)
    throw IoError(info_.file, fmt::format("its video stops at {:.3f} s, before its end at {:.3f} s: the file is cut "
                                          "short or damaged",
                                          span_.in + std::max(0.0, shown.last_time), span_.in + length));
  return *shown.image;
}

std::int64_t ClipReader::read_audio(float* out, std::int64_t frames) { return queue_.read_sound(out, frames); }

// --- pictures ----------------------------------------------------------------

bool is_picture_file(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 5> pictures = {".png", ".jpg", ".jpeg", ".webp", ".jpe"};
  return std::find(pictures.begin(), pictures.end(), extension) != pictures.end();
}

}  // namespace StandardEffects::media
