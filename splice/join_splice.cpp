/*
 * Joins H.264 clips by copying their packets where a clip is shown alone and encoding again only
 * the stretches around the transitions and cuts. plan_splice reads the clips through into
 * ClipIndex objects and divides the output timeline into copied and re-encoded segments that
 * follow each other without gaps, or gives a refusal. write_splice hands such a plan to
 * SpliceWriter, which encodes on a pool and writes the segments in order from one thread. The
 * sound does not follow the segments: it is mixed for the whole show and encoded by ChunkedSound,
 * kept level with the pictures as they are written.
 */
#include "splice/join_splice.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "ffmpeg/libraries.hpp"
#include "encode/encode_pool.hpp"
#include "encode/sound_track.hpp"
#include "encode/yuv_conversion.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"
#include "show/readers.hpp"
#include "splice/h264.hpp"

namespace StandardEffects::splice {

// One video packet of a clip, in decoding order.
struct PacketEntry {
  std::int64_t frame = 0;  // its picture's place in the stream, in frames from the stream's start
  bool idr = false;        // an IDR picture: nothing after it refers to anything before it
};

// What index_clip learns of a clip, used again by the writer. The destructor frees `parameters`,
// so an index is passed about by shared_ptr; a copy of the struct would free them twice.
struct ClipIndex {
  std::filesystem::path file;
  int stream = -1;
  AVCodecParameters* parameters = nullptr;  // the video stream's, owned
  AVRational time_base{1, 1};
  std::int64_t origin = 0;  // the stream's start, in its time base
  AvcConfig config;
  SpsFacts sps;
  std::vector<PacketEntry> packets;
  std::int64_t frames = 0;

  ~ClipIndex();
};

namespace {

using ffmpeg::codec_libraries;
using ffmpeg::decode_libraries;

struct FormatClose {
  void operator()(AVFormatContext* f) const { decode_libraries().avformat_close_input(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { codec_libraries().av_packet_free(&p); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { codec_libraries().avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using Format = std::unique_ptr<AVFormatContext, FormatClose>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

std::string error_text(int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  return text;
}

Format open_clip(const std::filesystem::path& file) {
  AVFormatContext* raw = nullptr;
  // On failure avformat_open_input frees the context itself, so `raw` gets an owner only once it
  // has succeeded; from then on a throw closes the file.
  const int opened = decode_libraries().avformat_open_input(&raw, file.c_str(), nullptr, nullptr);
  if (opened < 0) throw files::IoError(file, fmt::format("cannot open: {}", error_text(opened)));
  Format format(raw);
  const int found = decode_libraries().avformat_find_stream_info(format.get(), nullptr);
  if (found < 0) throw files::IoError(file, fmt::format("cannot read: {}", error_text(found)));
  return format;
}

bool has_idr(std::span<const std::uint8_t> sample, int length_size) {
  for (const auto& nal : length_prefixed_nals(sample, length_size))
    if (nal_type(nal) == NalIdr) return true;
  return false;
}

// The clip's stream read through, packets indexed; a refusal when it cannot
// be copied.
std::string index_clip(const show::ShowPart& part, units::FrameRate fps, ClipIndex& index) {
  // An empty string means the clip can be copied; any other is the reason it cannot. Trouble with
  // the file itself throws. After a refusal the index is only partly filled.
  const std::string name = part.entry.file.filename().string();
  index.file = part.entry.file;
  Format format = open_clip(part.entry.file);
  const int v = decode_libraries().av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v < 0) throw files::IoError(part.entry.file, "has no video stream");
  AVStream* stream = format->streams[v];
  index.stream = v;
  // A copy of its own, since the stream's parameters go with `format` when this function returns,
  // and the writer needs them to describe the output stream.
  index.parameters = codec_libraries().avcodec_parameters_alloc();
  if (index.parameters == nullptr || codec_libraries().avcodec_parameters_copy(index.parameters, stream->codecpar) < 0)
    throw std::bad_alloc();
  const AVCodecParameters& p = *stream->codecpar;
  if (p.codec_id != AV_CODEC_ID_H264)
    return fmt::format("{} is {}, and only H.264 is copied", name,
                       part.info.codec.empty() ? "not H.264" : part.info.codec);
  // Four-byte lengths are required because the output has one length size for the whole stream:
  // copied samples go in as they are, and the stretches encoded again come from
  // append_length_prefixed, which writes four bytes.
  const std::optional<AvcConfig> config = parse_avc_config({p.extradata, static_cast<std::size_t>(p.extradata_size)});
  if (!config || config->length_size != 4) return fmt::format("{} does not store its H.264 stream as MP4 does", name);
  index.config = *config;
  const std::optional<SpsFacts> sps = parse_sps(config->sps.front());
  if (!sps) return fmt::format("{}'s H.264 parameters cannot be read", name);
  index.sps = *sps;
  if (profile_name(sps->profile_idc).empty() || sps->chroma_format_idc != 1 || sps->bit_depth_luma != 8 ||
      p.format != AV_PIX_FMT_YUV420P)
    return fmt::format(
        "{} is H.264 in {} (profile {}), and only 8-bit 4:2:0 in the baseline, main and high profiles "
        "is copied",
        name, p.format >= 0 ? av_get_pix_fmt_name(static_cast<AVPixelFormat>(p.format)) : "?", sps->profile_idc);
  // The re-encoded stretches are converted as every video is written (BT.709,
  // limited range); a clip in other colours would change colour there.
  const bool bt709 = p.color_space == AVCOL_SPC_BT709 || (p.color_space == AVCOL_SPC_UNSPECIFIED && p.height >= 720);
  // Clips without a colour space count as BT.709 from 720 lines up: an untagged 1280x720 clip
  // passes, an untagged 640x480 one is refused.
  if (!bt709 || p.color_range == AVCOL_RANGE_JPEG)
    return fmt::format("{} is not in BT.709 colours at limited range, as the stretches encoded again would be", name);

  if (p.field_order != AV_FIELD_UNKNOWN && p.field_order != AV_FIELD_PROGRESSIVE)
    return fmt::format("{} is interlaced", name);
  index.time_base = stream->time_base;
  // Ticks of the time base a frame lasts.
  const double ticks =
      double(stream->time_base.den) * fps.denominator / (double(stream->time_base.num) * fps.numerator);
  index.origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  Packet packet(codec_libraries().av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  std::vector<std::int64_t> frames;
  for (;;) {
    const int read = decode_libraries().av_read_frame(format.get(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) throw files::IoError(part.entry.file, fmt::format("cannot read: {}", error_text(read)));
    if (packet->stream_index == v) {
      if (packet->pts == AV_NOPTS_VALUE) {
        codec_libraries().av_packet_unref(packet.get());
        return fmt::format("{} has frames without times", name);
      }
      // With a time base of 1/15360 at 30 fps a frame lasts 512 ticks: 5120 ticks after the origin
      // is frame 10, and 5180 is 10.12, too far off. The tenth allowed takes in containers that
      // round to milliseconds, where frame 1 stands at 33 ms, or 0.99.
      const double at = double(packet->pts - index.origin) / ticks;
      const auto frame = static_cast<std::int64_t>(std::llround(at));
      if (std::abs(at - double(frame)) > 0.1) {
        codec_libraries().av_packet_unref(packet.get());
        return fmt::format("{}'s frame times are not evenly spaced at {} fps", name, fps.value());
      }
      // The container's key flag can also mark pictures that later frames refer across, so the
      // packet must hold an IDR unit too. The packets are kept in the order read, which is what
      // copy() counts by.
      const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      index.packets.push_back(
          {frame, key && has_idr({packet->data, static_cast<std::size_t>(packet->size)}, config->length_size)});
      frames.push_back(frame);
    }
    codec_libraries().av_packet_unref(packet.get());
  }
  // Packets come in decoding order, so the frames are sorted before they are compared with 0, 1, 2
  // and so on. A gap, a repeat or a first frame other than 0 all fail: 0, 1, 3 stops at i = 2.
  // closed_stretch relies on each frame occurring once.
  std::sort(frames.begin(), frames.end());
  for (std::size_t i = 0; i < frames.size(); ++i)
    if (frames[i] != static_cast<std::int64_t>(i))
      return fmt::format("{}'s frame times are not evenly spaced at {} fps (a frame missing or repeated near {:.3f} s)",
                         name, fps.value(), double(i) / fps.value());
  index.frames = static_cast<std::int64_t>(frames.size());
  return {};
}

bool on_frame(double seconds, units::FrameRate fps) {
  const double f = seconds * fps.value();
  return std::abs(f - std::round(f)) < 1e-3;
}
std::int64_t frame_of(double seconds, units::FrameRate fps) {
  return static_cast<std::int64_t>(std::llround(seconds * fps.value()));
}

// The packets [from, to) of a clip's decoding order cover exactly the frames
// [first, first + (to - from)): a closed stretch that can be copied. The
// most frames a packet is decoded ahead of its showing is `delay`.
bool closed_stretch(const ClipIndex& c, std::size_t from, std::size_t to, int& delay) {
  // The frames are distinct, so `to - from` of them inside a range of that length must fill it.
  // For packets showing frames 0, 4, 2, 1, 3 the delay is 2: frame 1 comes three packets after the
  // first, but is shown one frame after it. `delay` is only ever raised, so the caller sets it
  // first.
  const std::int64_t first = c.packets[from].frame, end = first + static_cast<std::int64_t>(to - from);
  for (std::size_t k = from; k < to; ++k) {
    const std::int64_t f = c.packets[k].frame;
    if (f < first || f >= end) return false;
    delay = std::max<int>(delay, static_cast<int>(static_cast<std::int64_t>(k - from) - (f - first)));
  }
  return true;
}

// The plan of parts `first` .. `last` of a show (their spans changed), with
// the show's transitions between them.
show::ShowPlan replan(std::vector<show::ShowPart>& parts, const show::ShowPlan& plan, int first, int last) {
  // Part i of the show is parts[i - first]. The transitions of the given plan are written back
  // into the entries, so that the new plan is made from the same effects and lengths. The last
  // part's own transition leads out of the stretch and is left off; its entry ends with no effect
  // and a duration of 0.
  for (int i = first; i <= last; ++i) {
    show::ShowPart& part = parts[static_cast<std::size_t>(i - first)];
    part.entry.effect.reset();
    part.entry.duration = 0.0;
    for (const show::PlannedTransition& t : plan.transitions)
      if (t.from == i && i < last) {
        part.entry.effect = t.effect;
        part.entry.duration = t.duration;
      }
  }
  show::ShowTiming timing = plan.timing;
  timing.loop = false;
  return show::plan_show(parts, timing, show::EffectChoice{});
}

}  // namespace

ClipIndex::~ClipIndex() {
  if (parameters != nullptr) codec_libraries().avcodec_parameters_free(&parameters);
}

std::int64_t SplicePlan::copied_frames() const {
  std::int64_t n = 0;
  for (const Segment& s : segments)
    if (s.copied) n += s.frames;
  return n;
}

SplicePlan plan_splice(const show::ShowPlan& given_plan, const std::vector<show::ShowPart>& given_parts,
                       const show::ShowLook& look, encode::VideoContainer container) {
  // Checks that need only the plan come before index_clip reads whole files. The plan and parts
  // are copied because the snapping below may change them; `plan` and `parts` are references into
  // `out`, so they show the change too.
  SplicePlan out;
  out.plan = given_plan;
  out.parts = given_parts;
  const show::ShowPlan& plan = out.plan;
  std::vector<show::ShowPart>& parts = out.parts;
  const auto refuse = [&](std::string why) {
    out.refusal = std::move(why);
    out.segments.clear();
    return out;
  };
  if (container == encode::VideoContainer::Webm) return refuse("WebM takes VP9, not the clips' H.264");
  if (!plan.timing.overlap) return refuse("the parts are shown one after the other, not joined");
  if (look.motion != show::Motion::None) return refuse("--motion moves the pictures");
  if (look.look.background.blur) return refuse("--background blur draws around the pictures");
  const units::FrameRate fps = plan.timing.fps;
  const auto count = static_cast<int>(parts.size());
  for (const show::ShowPart& p : parts) {
    const std::string name = p.entry.file.filename().string();
    if (p.kind != show::ShowPart::Kind::Clip) return refuse(fmt::format("{} is not a video clip", name));
    if (p.info.rotation != 0) return refuse(fmt::format("{} is turned upright", name));
    if (p.info.coded.width != look.size.width || p.info.coded.height != look.size.height ||
        p.info.display.width != p.info.coded.width || p.info.display.height != p.info.coded.height)
      return refuse(fmt::format("{} is {}x{} (shown {}x{}), the output {}x{}", name, p.info.coded.width,
                                p.info.coded.height, p.info.display.width, p.info.display.height, look.size.width,
                                look.size.height));
    // Compared as fractions, not as rounded numbers: 30000/1001 against 2997/100 is 3,000,000
    // against 2,999,997, so the two differ. Sixty-four bits leave room for the products.
    if (std::uint64_t{p.info.fps.numerator} * fps.denominator != std::uint64_t{fps.numerator} * p.info.fps.denominator)
      return refuse(fmt::format("{} plays at {:.6g} fps, the output at {:.6g}", name, p.info.fps.value(), fps.value()));
    if (!on_frame(p.span.in, fps) || (p.entry.out && !on_frame(p.span.out, fps)))
      return refuse(fmt::format("{}'s in= or out= falls between its frames", name));
  }
  for (const show::PlannedTransition& t : plan.transitions)
    if (!on_frame(t.duration, fps)) return refuse("a transition's length is not a whole number of frames");

  for (const show::ShowPart& p : parts) {
    auto index = std::make_shared<ClipIndex>();
    std::string why = index_clip(p, fps, *index);
    if (!why.empty()) return refuse(why);
    out.clips.push_back(std::move(index));
  }
  // A clip played to its end plays its frames: a container's length may
  // count a little more (its sound's end).
  bool snapped = false;
  for (int i = 0; i < count; ++i) {
    show::ShowPart& p = parts[static_cast<std::size_t>(i)];
    const std::int64_t frames = out.clips[static_cast<std::size_t>(i)]->frames;
    if (p.entry.out || on_frame(p.span.out, fps)) continue;
    // At 30 fps, a clip of 300 frames said to last 10.02 s ends at frame 300.6 and is cut back to
    // 10 s. One said to last 10.06 s is 1.8 frames off, more than the 1.5 allowed, and is refused.
    if (std::abs(p.span.out * fps.value() - double(frames)) > 1.5)
      return refuse(
          fmt::format("{} holds {} frames, but lasts {:.3f} s", p.entry.file.filename().string(), frames, p.span.out));
    p.span.out = fps.seconds_of(frames);
    p.length = p.span.out - p.span.in;
    snapped = true;
  }
  // A changed length moves the transitions and the starts of the parts that follow, so everything
  // is planned again before frame numbers are taken from the plan.
  if (snapped) out.plan = replan(parts, plan, 0, count - 1);

  const ClipIndex& first = *out.clips.front();
  for (int i = 1; i < count; ++i) {
    const ClipIndex& c = *out.clips[static_cast<std::size_t>(i)];
    const std::string name = c.file.filename().string(), first_name = first.file.filename().string();
    if (c.sps.profile_idc != first.sps.profile_idc)
      return refuse(fmt::format("{} is in H.264 profile {}, {} in {}", name, c.sps.profile_idc, first_name,
                                first.sps.profile_idc));
    if (av_cmp_q(c.time_base, first.time_base) != 0)
      return refuse(fmt::format("{}'s time base is {}/{}, {}'s {}/{}", name, c.time_base.num, c.time_base.den,
                                first_name, first.time_base.num, first.time_base.den));
  }

  // Each part's frames shown alone, in its stream's frames: [alone_from, alone_to).
  std::vector<std::int64_t> alone_from(parts.size()), alone_to(parts.size());
  // A transition covers the end of one part and the start of the next. For a part from stream
  // frame 60 that starts at output frame 270, with a transition over 270 to 299, alone_from is 60
  // + (270 + 30 - 270) = 90. When the transitions of a short part overlap, alone_from can pass
  // alone_to; then no copy is found.
  for (int i = 0; i < count; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const std::int64_t in = frame_of(parts[u].span.in, fps);
    alone_from[u] = in;
    alone_to[u] = frame_of(parts[u].span.out, fps);
    for (const show::PlannedTransition& t : plan.transitions) {
      if (t.to == i) alone_from[u] = in + (t.first_frame + t.frames - plan.first_frames[u]);
      if (t.from == i) alone_to[u] = in + (t.first_frame - plan.first_frames[u]);
    }
  }
  // The stretch copied of each part: from its first IDR picture at or after
  // the frames shown alone start, to its last one at or before they end (or
  // to the stream's end when the part plays to it).
  struct Copy {
    int part;
    std::int64_t from, to;  // stream frames
  };
  std::vector<Copy> copies;
  for (int i = 0; i < count; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const ClipIndex& c = *out.clips[u];
    std::optional<std::size_t> start;
    std::size_t end = c.packets.size();
    std::int64_t end_frame = c.frames;
    // A part played to the stream's last frame needs no IDR picture at its end, as nothing follows
    // from that clip. Otherwise -1 stands for no end found yet, and the test after the loop then
    // drops the part.
    const bool to_the_end = alone_to[u] >= c.frames;
    if (!to_the_end) end_frame = -1;
    for (std::size_t k = 0; k < c.packets.size(); ++k) {
      if (!c.packets[k].idr) continue;
      const std::int64_t f = c.packets[k].frame;
      // With IDR pictures at 0, 60, 120, 180 and 240 and frames 30 to 269 alone, the copy runs
      // from 60 up to 240. The picture at 240 itself is not copied: it marks where the packets of
      // the group before it stop.
      if (!start && f >= alone_from[u]) start = k;
      if (!to_the_end && f <= alone_to[u] && f > end_frame) {
        end = k;
        end_frame = f;
      }
    }
    if (!start || c.packets[*start].frame >= end_frame) continue;
    int delay = 0;
    // The packets between the two IDR pictures must be as many as the frames between them. In an
    // open group a frame shown before the keyframe is decoded after it and falls outside the
    // range, so copying would lose or misplace it.
    if (!closed_stretch(c, *start, end, delay) ||
        end_frame != c.packets[*start].frame + static_cast<std::int64_t>(end - *start))
      return refuse(fmt::format("{}'s groups of pictures are open (frames refer across its keyframes)",
                                c.file.filename().string()));
    out.reorder_delay = std::max(out.reorder_delay, delay);
    copies.push_back({i, c.packets[*start].frame, end_frame});
  }
  if (copies.empty()) return refuse("no clip has a keyframe outside its transitions");

  // Output frames of a part's stream frame.
  const auto output_frame = [&](int i, std::int64_t f) {
    const auto u = static_cast<std::size_t>(i);
    return plan.first_frames[u] + (f - frame_of(parts[u].span.in, fps));
  };
  // `at` is the first output frame not yet covered, `part` the last part copied. What lies between
  // two copies becomes one re-encoded segment from the one part to the other, taking in any parts
  // between that had nothing to copy; a copy that starts right at `at` needs none.
  std::int64_t at = 0;
  int part = 0;
  for (const Copy& copy : copies) {
    const std::int64_t from = output_frame(copy.part, copy.from);
    if (from > at) out.segments.push_back({false, at, from - at, part, copy.part, 0});
    out.segments.push_back({true, from, copy.to - copy.from, copy.part, copy.part, copy.from});
    at = from + (copy.to - copy.from);
    part = copy.part;
  }
  if (at < plan.frames) out.segments.push_back({false, at, plan.frames - at, part, count - 1, 0});
  // x264 decodes at most two frames ahead of showing them.
  out.reorder_delay = std::max(out.reorder_delay, 2);
  return out;
}

namespace {

// --- writing -------------------------------------------------------------------

struct OutPacket {
  Bytes data;
  std::int64_t pts = 0;  // frames from the stretch's start
  bool key = false;
};

// --- the sound, encoded in stretches on several threads ---------------------

// AAC encodes a stretch of sound on its own, from a little before it to a
// little after it: the packets kept of each stretch are those that start in
// it, each encoded with the sound around it, so a decoder crosses from one
// stretch's packets to the next's as it crosses frames of one encoder. The
// encoders' settings are the ones every video's sound track is written at.
class ChunkedSound {
 public:
  static constexpr std::int64_t frame = 1024;         // samples an AAC packet covers
  // Stretch and margin are whole packets, so all the encoders put their packets on the same grid
  // of 1024 samples, and those kept from one stretch meet those of the next without overlap.
  static constexpr std::int64_t chunk = 240 * frame;  // about five seconds
  static constexpr std::int64_t margin = 2 * frame;   // encoded before and after each stretch

  using Mixer = std::function<void(std::vector<float>& into, std::int64_t upto)>;

  ChunkedSound(AVFormatContext* format, const std::filesystem::path& file, std::int64_t total, Mixer mix)
      : format_(format),
        global_header_((format->oformat->flags & AVFMT_GLOBALHEADER) != 0),
        file_(file),
        total_(total),
        mix_(std::move(mix)),
        pool_(threads()) {
    // This encoder encodes nothing: it is opened for its time base and codec parameters, which the
    // stream needs before the header is written. The stretches open their own with the same
    // settings, so their packets suit this description.
    std::unique_ptr<AVCodecContext, CodecFree> encoder = open();
    stream_ = codec_libraries().avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) throw std::bad_alloc();
    stream_->time_base = encoder->time_base;
    if (codec_libraries().avcodec_parameters_from_context(stream_->codecpar, encoder.get()) < 0)
      throw files::IoError(file_, "cannot describe the sound stream");
    packet_.reset(codec_libraries().av_packet_alloc());
    if (!packet_) throw std::bad_alloc();
    in_flight_limit_ = static_cast<std::size_t>(2 * threads());
  }

  /// Writes the packets of the stretches up to at least `sample`, and keeps
  /// the next stretches encoding meanwhile.
  void write_until(std::int64_t sample) {
    sample = std::min(sample, total_);
    while (written_ < sample) {
      fill();
      if (in_flight_.empty()) break;
      write_next();
    }
    fill();
  }

 private:
  // An AAC encoder takes a second for about ten seconds of sound: one a core.
  static int threads() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 16); }

  struct Chunk {
    std::vector<std::pair<Bytes, std::int64_t>> packets;  // data, pts in samples
    std::int64_t end = 0;
  };

  std::unique_ptr<AVCodecContext, CodecFree> open() const {
    const AVCodec* codec = codec_libraries().avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) throw files::IoError(file_, "this FFmpeg has no AAC encoder");
    std::unique_ptr<AVCodecContext, CodecFree> encoder(codec_libraries().avcodec_alloc_context3(codec));
    if (!encoder) throw std::bad_alloc();
    AVCodecContext& c = *encoder;
    c.sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.sample_rate = encode::sound_rate;
    c.ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    c.bit_rate = 192'000;
    c.time_base = AVRational{1, encode::sound_rate};
    if (global_header_) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = codec_libraries().avcodec_open2(encoder.get(), codec, nullptr);
    if (opened < 0) throw files::IoError(file_, fmt::format("cannot start the sound encoder: {}", error_text(opened)));
    return encoder;
  }

  // Mixes what the next stretches need and sets them encoding.
  void fill() {
    // Mixing is done here, in order, on the calling thread; only the encoding goes to the pool.
    // The second stretch covers samples 245760 to 491520, so its window runs from 243712 to
    // 493568, and the samples kept afterwards begin at 489472, where the third window starts.
    while (in_flight_.size() < in_flight_limit_ && next_start_ < total_) {
      const std::int64_t start = next_start_, end = std::min(total_, start + chunk);
      const std::int64_t from = std::max<std::int64_t>(0, start - margin), to = std::min(total_, end + margin);
      // The mixer counts from the start of the buffer it is given, not of the show, hence the
      // difference. It may add more than was asked for, which the next stretch finds waiting.
      if (mixed_end() < to) mix_(mixed_, to - mixed_start_);
      // The window is a copy, so the task never looks at mixed_, which this thread goes on
      // changing. Offsets are doubled because left and right alternate.
      std::vector<float> window(mixed_.begin() + (from - mixed_start_) * 2, mixed_.begin() + (to - mixed_start_) * 2);
      // What later stretches still need: from the next one's margin on.
      const std::int64_t keep_from = std::max(mixed_start_, end - margin);
      mixed_.erase(mixed_.begin(), mixed_.begin() + (keep_from - mixed_start_) * 2);
      mixed_start_ = keep_from;
      in_flight_.push_back(pool_.submit(
          [this, window = std::move(window), from, start, end] { return encode_chunk(window, from, start, end); }));
      next_start_ = end;
    }
  }
  std::int64_t mixed_end() const { return mixed_start_ + static_cast<std::int64_t>(mixed_.size() / 2); }

  // Runs on a pool thread, with an encoder of its own and only settings that stay unchanged after
  // construction. It touches neither the muxer nor the buffers of the writing thread.
  Chunk encode_chunk(const std::vector<float>& window, std::int64_t from, std::int64_t start, std::int64_t end) const {
    std::unique_ptr<AVCodecContext, CodecFree> encoder = open();
    std::unique_ptr<AVFrame, FrameFree> f(av_frame_alloc());
    Packet packet(codec_libraries().av_packet_alloc());
    if (!f || !packet) throw std::bad_alloc();
    Chunk out;
    out.end = end;
    const bool first = start == 0, last = end == total_;
    const auto drain = [&] {
      for (;;) {
        const int status = codec_libraries().avcodec_receive_packet(encoder.get(), packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
        if (status < 0) throw files::IoError(file_, fmt::format("cannot encode the sound: {}", error_text(status)));
        const std::int64_t pts = packet->pts;
        // Half-open at `end`, so a packet that starts on the border belongs to the later stretch
        // alone. The first stretch also keeps what the encoder gives before sample 0 (its
        // priming), and the last whatever the flush brings beyond the end.
        if ((first || pts >= start) && (last || pts < end))
          out.packets.emplace_back(Bytes(packet->data, packet->data + packet->size), pts);
        codec_libraries().av_packet_unref(packet.get());
      }
    };
    const auto samples = static_cast<std::int64_t>(window.size() / 2);
    for (std::int64_t at = 0; at < samples; at += frame) {
      // An encoder takes a frame shorter than 1024 samples only as its last. That holds here: a
      // window is a whole number of packets long unless it ends at total_.
      const auto n = static_cast<int>(std::min(frame, samples - at));
      av_frame_unref(f.get());
      f->format = AV_SAMPLE_FMT_FLTP;
      f->sample_rate = encode::sound_rate;
      f->nb_samples = n;
      av_channel_layout_copy(&f->ch_layout, &encoder->ch_layout);
      if (av_frame_get_buffer(f.get(), 0) < 0) throw std::bad_alloc();
      auto* l = reinterpret_cast<float*>(f->data[0]);
      auto* r = reinterpret_cast<float*>(f->data[1]);
      for (int i = 0; i < n; ++i) {
        l[i] = window[static_cast<std::size_t>((at + i) * 2)];
        r[i] = window[static_cast<std::size_t>((at + i) * 2 + 1)];
      }
      // Times count from the start of the show, not of the window, which is what lets drain
      // compare them with start and end.
      f->pts = from + at;
      const int sent = codec_libraries().avcodec_send_frame(encoder.get(), f.get());
      if (sent < 0) throw files::IoError(file_, fmt::format("cannot encode the sound: {}", error_text(sent)));
      drain();
    }
    const int sent = codec_libraries().avcodec_send_frame(encoder.get(), nullptr);
    if (sent < 0 && sent != AVERROR_EOF)
      throw files::IoError(file_, fmt::format("cannot finish the sound: {}", error_text(sent)));
    drain();
    return out;
  }

  void write_next() {
    // Waits for the oldest stretch, so packets go out in the order of time whichever thread
    // finishes first. An error thrown in the task comes out here, on the writing thread.
    Chunk c = in_flight_.front().get();
    in_flight_.pop_front();
    for (const auto& [data, pts] : c.packets) {
      AVPacket* p = packet_.get();
      if (codec_libraries().av_new_packet(p, static_cast<int>(data.size())) < 0) throw std::bad_alloc();
      std::memcpy(p->data, data.data(), data.size());
      p->pts = p->dts = pts;
      p->duration = frame;
      p->stream_index = stream_->index;
      codec_libraries().av_packet_rescale_ts(p, AVRational{1, encode::sound_rate}, stream_->time_base);
      const int status = codec_libraries().av_interleaved_write_frame(format_, p);
      if (status < 0) throw files::IoError(file_, fmt::format("cannot write the sound: {}", error_text(status)));
    }
    written_ = c.end;
  }

  AVFormatContext* format_;  // written by the caller's thread only
  bool global_header_;
  std::filesystem::path file_;
  std::int64_t total_;
  Mixer mix_;
  AVStream* stream_ = nullptr;
  Packet packet_;
  std::vector<float> mixed_;  // interleaved, from mixed_start_
  // In samples from the start of the show: where mixed_ begins, where the next stretch to encode
  // begins, and up to where packets have been written.
  std::int64_t mixed_start_ = 0, next_start_ = 0, written_ = 0;
  std::size_t in_flight_limit_ = 2;
  std::deque<std::future<Chunk>> in_flight_;
  encode::EncodePool pool_;  // last: its tasks read the settings above
};

class SpliceWriter {
 public:
  // The plan, look, sound options and output are kept by reference and must outlive the writer, as
  // they do in write_splice.
  SpliceWriter(const SplicePlan& splice, const show::ShowLook& look, const show::ShowSound& sound,
               const SpliceOutput& output)
      : splice_(splice),
        plan_(splice.plan),
        parts_(splice.parts),
        look_(look),
        sound_options_(sound),
        output_(output),
        file_(output.file, output.replace ? files::Replace::Allowed : files::Replace::Never),
        mix_(splice.plan, splice.parts, sound),
        runs_(show::frame_runs(splice.plan)) {
    open_muxer();
  }

  ~SpliceWriter() {
    encoders_.reset();  // the stretches' and the sound's encoders stopped before the file is let go
    sound_.reset();
    if (format_ != nullptr) {
      if (format_->pb != nullptr) codec_libraries().avio_closep(&format_->pb);
      codec_libraries().avformat_free_context(format_);
    }
  }

  void write(const std::function<void(std::int64_t)>& progress) {
    // The stretches around the transitions are encoded two at a time while
    // the ones before them are written, each kept until its turn (it is a
    // few seconds of compressed frames).
    std::deque<std::future<std::vector<OutPacket>>> encoded;
    // Queued in the order of the segments, so encoded.front() belongs to the next segment not
    // copied. `progress` is called from the pool's tasks as well as from this thread and must
    // allow for that.
    for (const Segment& s : splice_.segments)
      if (!s.copied) encoded.push_back(encoders_->submit([this, &s, &progress] { return encode_again(s, progress); }));
    for (const Segment& s : splice_.segments) {
      if (s.copied) {
        copy(s, progress);
      } else {
        const std::vector<OutPacket> packets = encoded.front().get();
        encoded.pop_front();
        // Decoding times are dealt out one a packet, starting reorder_delay before the stretch:
        // with a delay of 2, a stretch at frame 240 is decoded from 238 on and one at 330 from
        // 328. Every segment has as many packets as frames, so the times run on across the
        // borders, and no frame is decoded after it is due.
        for (std::size_t k = 0; k < packets.size(); ++k)
          put(packets[k].data, s.first + packets[k].pts, s.first - splice_.reorder_delay + static_cast<std::int64_t>(k),
              packets[k].key);
      }
      write_sound_until(s.first + s.frames);
    }
    if (sound_) sound_->write_until(INT64_MAX);
    // Each step can still fail, the closing too, when buffered data reaches the disk; the file is
    // committed only after all of it has been written.
    check(codec_libraries().av_write_trailer(format_), "cannot write the end of the file");
    check(codec_libraries().avio_closep(&format_->pb), "cannot write");
    file_.commit();
  }

 private:
  void check(int status, const char* what) const {
    if (status < 0) throw files::IoError(file_.target(), fmt::format("{}: {}", what, error_text(status)));
  }

  void open_muxer() {
    const bool mp4 = output_.container == encode::VideoContainer::Mp4;
    check(codec_libraries().avformat_alloc_output_context2(&format_, nullptr, mp4 ? "mp4" : "matroska", nullptr),
          "cannot set up the container");
    // The muxer's faststart pass moves the index to the front at the end and opens the file again
    // by this name. The string belongs to the context and is freed with it.
    format_->url = av_strdup(file_.temporary().c_str());
    check(codec_libraries().avio_open(&format_->pb, file_.temporary().c_str(), AVIO_FLAG_WRITE), "cannot open");
    video_ = codec_libraries().avformat_new_stream(format_, nullptr);
    if (video_ == nullptr) throw std::bad_alloc();
    const ClipIndex& first = *splice_.clips.front();
    check(codec_libraries().avcodec_parameters_copy(video_->codecpar, first.parameters), "cannot set up the video");
    // Parameter sets in the stream as well as in the sample entry.
    video_->codecpar->codec_tag = mp4 ? MKTAG('a', 'v', 'c', '3') : 0;
    // One tick is one frame, 1001/30000 s at 29.97 fps, so packet times are plain frame numbers.
    // The muxer may pick another time base for the stream when the header is written, which is why
    // put() rescales.
    frame_base_ =
        AVRational{static_cast<int>(plan_.timing.fps.denominator), static_cast<int>(plan_.timing.fps.numerator)};
    video_->time_base = frame_base_;
    video_->avg_frame_rate = av_inv_q(frame_base_);
    // Has to come before the header, since ChunkedSound adds its stream to the container. Its
    // length is the sample at which the frame after the last would begin.
    if (mix_.audible())
      sound_ = std::make_unique<ChunkedSound>(
          format_, file_.target(), mix_.first_sample(plan_.frames),
          [this](std::vector<float>& into, std::int64_t upto) { mix_until(into, upto); });
    AVDictionary* options = nullptr;
    if (mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    const int written = codec_libraries().avformat_write_header(format_, &options);
    av_dict_free(&options);
    check(written, "cannot write the start of the file");
    packet_.reset(codec_libraries().av_packet_alloc());
    if (!packet_) throw std::bad_alloc();
  }

  // One packet at output frame `pts`, decoded `decode_index`-th of the
  // stretch starting at output frame `first`.
  void put(std::span<const std::uint8_t> data, std::int64_t pts, std::int64_t dts, bool key) {
    // Containers want decoding times that rise and never pass the showing time. A breach here
    // means the plan and the packets disagree, not that the file cannot be written, so it is a
    // logic error.
    if (dts > pts || dts <= last_dts_)
      throw std::logic_error(fmt::format("splicing put frame {} out of order (decoded at {})", pts, dts));
    last_dts_ = dts;
    AVPacket* p = packet_.get();
    check(codec_libraries().av_new_packet(p, static_cast<int>(data.size())), "not enough memory for a frame");
    std::memcpy(p->data, data.data(), data.size());
    p->pts = pts;
    p->dts = dts;
    p->duration = 1;
    p->flags = key ? AV_PKT_FLAG_KEY : 0;
    p->stream_index = video_->index;
    codec_libraries().av_packet_rescale_ts(p, frame_base_, video_->time_base);
    check(codec_libraries().av_interleaved_write_frame(format_, p), "cannot write a frame");
  }

  static constexpr std::int64_t sound_step = 60;  // frames copied between writes of the sound

  void copy(const Segment& s, const std::function<void(std::int64_t)>& progress) {
    // The clip is read again from its beginning, without a seek, because `k` must match the
    // packets' places in the index; it counts packets of the video stream only.
    const ClipIndex& c = *splice_.clips[static_cast<std::size_t>(s.first_part)];
    Format format = open_clip(c.file);
    Packet packet(codec_libraries().av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    const double ticks =
        double(c.time_base.den) * plan_.timing.fps.denominator / (double(c.time_base.num) * plan_.timing.fps.numerator);
    std::int64_t k = 0, copied = 0;
    bool started = false;
    Bytes with_sets;
    while (copied < s.frames) {
      const int read = decode_libraries().av_read_frame(format.get(), packet.get());
      if (read == AVERROR_EOF) break;
      if (read < 0) throw files::IoError(c.file, fmt::format("cannot read: {}", error_text(read)));
      if (packet->stream_index != c.stream) {
        codec_libraries().av_packet_unref(packet.get());
        continue;
      }
      const PacketEntry& e = c.packets.at(static_cast<std::size_t>(k++));
      // Packets before the IDR picture that opens the stretch are passed over. From there on the
      // next s.frames packets are exactly the stretch, as closed_stretch found, so no further test
      // is needed.
      if (!started && !(e.idr && e.frame == s.source_first)) {
        codec_libraries().av_packet_unref(packet.get());
        continue;
      }
      started = true;
      const auto frame = static_cast<std::int64_t>(std::llround(double(packet->pts - c.origin) / ticks));
      std::span<const std::uint8_t> data{packet->data, static_cast<std::size_t>(packet->size)};
      if (e.idr) {
        // The clip's parameter sets before each of its IDR pictures that
        // lacks them: the stretch before may have had others.
        bool has_sets = false;
        for (const auto& nal : length_prefixed_nals(data)) has_sets = has_sets || nal_type(nal) == NalSps;
        if (!has_sets) {
          with_sets.clear();
          for (const Bytes& sps : c.config.sps) append_length_prefixed(with_sets, sps);
          for (const Bytes& pps : c.config.pps) append_length_prefixed(with_sets, pps);
          with_sets.insert(with_sets.end(), data.begin(), data.end());
          data = with_sets;
        }
      }
      put(data, s.first + (frame - s.source_first), s.first - splice_.reorder_delay + copied, e.idr);
      codec_libraries().av_packet_unref(packet.get());
      ++copied;
      // The sound alongside, so the muxer holds a few seconds of packets, not the clip's.
      if (copied % sound_step == 0) {
        write_sound_until(s.first + copied);
        progress(sound_step);
      }
    }
    if (copied != s.frames)
      throw files::IoError(c.file,
                           fmt::format("ends at {} frames of the {} it held when it was read", copied, s.frames));
    progress(s.frames);
  }

  // The sub-show of the stretch: its parts, the first starting and the last
  // ending where the stretch does, with the show's transitions between them.
  std::vector<OutPacket> encode_again(const Segment& s, const std::function<void(std::int64_t)>& progress) const {
    // Runs on a pool thread beside the copying, and so only reads the writer's members. The
    // stretch is played as a small show of its own through play_show, which hands over one picture
    // after another for the encoder.
    const units::FrameRate fps = plan_.timing.fps;
    std::vector<show::ShowPart> parts;
    int level = 0, refs = 1;
    for (int i = s.first_part; i <= s.last_part; ++i) {
      show::ShowPart part = parts_[static_cast<std::size_t>(i)];
      const std::int64_t in = frame_of(part.span.in, fps);
      const std::int64_t start = plan_.first_frames[static_cast<std::size_t>(i)];
      // Say the first part runs over output frames 0 to 299 and the second starts at 270, both
      // from stream frame 0. For a segment of 90 frames at 240, the first part's span starts at
      // frame 240 and the second's ends at 0 + (240 + 90 - 270) = 60. Less the 30 frames they
      // share, 60 + 60 makes the 90.
      if (i == s.first_part && s.first > start) part.span.in = fps.seconds_of(in + (s.first - start));
      if (i == s.last_part && s.first + s.frames < plan_.first_frames[static_cast<std::size_t>(i)] +
                                                       frame_of(parts_[static_cast<std::size_t>(i)].length, fps))
        part.span.out = fps.seconds_of(in + (s.first + s.frames - start));
      part.length = part.span.out - part.span.in;
      parts.push_back(std::move(part));
      const SpsFacts& sps = splice_.clips[static_cast<std::size_t>(i)]->sps;
      level = std::max(level, sps.level_idc);
      refs = std::max(refs, sps.max_num_ref_frames);
    }
    const show::ShowPlan sub = replan(parts, plan_, s.first_part, s.last_part);
    if (sub.frames != s.frames)
      throw std::logic_error(fmt::format("a re-encoded stretch has {} frames, not {}", sub.frames, s.frames));

    const ClipIndex& source = *splice_.clips[static_cast<std::size_t>(s.first_part)];
    std::unique_ptr<AVCodecContext, CodecFree> encoder = open_encoder(source, level, refs, s.frames);
    encode::YuvConverter converter(look_.size, look_.size, encode::Chroma::C420, look_.look.background.colour,
                                   file_.target());
    std::unique_ptr<AVFrame, FrameFree> yuv(converter.make_target());
    std::vector<OutPacket> packets;
    Packet packet(codec_libraries().av_packet_alloc());
    if (!packet || !yuv) throw std::bad_alloc();
    const auto drain = [&] {
      for (;;) {
        const int status = codec_libraries().avcodec_receive_packet(encoder.get(), packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
        check(status, "cannot encode a frame");
        OutPacket out;
        // x264 gives its units after start codes and, without the global header flag, its
        // parameter sets along with the IDR picture. Both go into the stream, so the decoder gets
        // the right sets at the change from a copied stretch.
        for (const auto& nal : annex_b_nals({packet->data, static_cast<std::size_t>(packet->size)}))
          append_length_prefixed(out.data, nal);
        out.pts = packet->pts;
        out.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        packets.push_back(std::move(out));
        codec_libraries().av_packet_unref(packet.get());
      }
    };
    std::int64_t next = 0;
    // The sound is mixed and encoded for the whole show elsewhere, so the parts are played without
    // it. A still picture cannot occur, as plan_splice takes clips only.
    show::ShowSound silent;
    silent.enabled = false;
    const show::PictureLoader no_pictures = [](const std::filesystem::path& f) -> picture::RgbaImage {
      throw files::IoError(f, "is not a clip");
    };
    show::play_show(sub, parts, look_, silent, no_pictures,
                    [&](const picture::RgbaImage& frame, std::int64_t periods, const float*, std::int64_t) {
                      // A picture that stands for several output frames is encoded that many
                      // times, since each frame needs its own packet. The encoder may still hold
                      // the frame sent before, so it is made writable first, which gives it a new
                      // buffer when needed.
                      for (std::int64_t j = 0; j < periods; ++j) {
                        check(av_frame_make_writable(yuv.get()), "cannot prepare a frame");
                        converter.convert(frame, yuv.get());
                        yuv->pts = next++;
                        check(codec_libraries().avcodec_send_frame(encoder.get(), yuv.get()), "cannot encode a frame");
                        drain();
                      }
                      progress(periods);
                    });
    check(codec_libraries().avcodec_send_frame(encoder.get(), nullptr), "cannot finish encoding");
    drain();
    // write() works out decoding times from the packets' places and counts on one packet a frame;
    // the start must be a keyframe because what came before is another encoding.
    if (static_cast<std::int64_t>(packets.size()) != s.frames || packets.empty() || !packets.front().key)
      throw std::logic_error("a re-encoded stretch did not give one packet a frame, starting with a keyframe");
    return packets;
  }

  std::unique_ptr<AVCodecContext, CodecFree> open_encoder(const ClipIndex& source, int level, int refs,
                                                          std::int64_t frames) const {
    const AVCodec* codec = codec_libraries().avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) throw files::IoError(file_.target(), "this FFmpeg has no H.264 encoder (libx264)");
    std::unique_ptr<AVCodecContext, CodecFree> encoder(codec_libraries().avcodec_alloc_context3(codec));
    if (!encoder) throw std::bad_alloc();
    AVCodecContext& c = *encoder;
    const AVCodecParameters& p = *source.parameters;
    c.width = look_.size.width;
    c.height = look_.size.height;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.time_base = frame_base_;
    c.framerate = av_inv_q(frame_base_);
    c.sample_aspect_ratio = AVRational{1, 1};
    c.color_range = AVCOL_RANGE_MPEG;
    c.colorspace = p.color_space;
    c.color_primaries = p.color_primaries;
    c.color_trc = p.color_trc;
    c.chroma_sample_location = p.chroma_location;
    // A stretch is a few seconds: six threads and a short look-ahead encode
    // it about as fast as x264's own choice, in half the memory.
    c.thread_count = 6;
    c.refs = refs;
    c.level = level;
    // One IDR picture at the start; no other needed within a stretch.
    c.gop_size = static_cast<int>(std::min<std::int64_t>(frames + 1, 1 << 20));
    AVDictionary* options = nullptr;
    av_dict_set(&options, "profile", profile_name(source.sps.profile_idc).c_str(), 0);
    av_dict_set(&options, "preset", output_.video.preset.c_str(), 0);
    // A negative crf stands for the default of 18, and values above 51, the top of x264's 8-bit
    // scale, are brought down to it.
    av_dict_set_int(&options, "crf", output_.video.crf >= 0 ? std::min(output_.video.crf, 51) : 18, 0);
    av_dict_set(&options, "x264-params", "open-gop=0:scenecut=0:rc-lookahead=10", 0);
    const int opened = codec_libraries().avcodec_open2(encoder.get(), codec, &options);
    av_dict_free(&options);
    check(opened, "cannot start the H.264 encoder");
    return encoder;
  }

  void write_sound_until(std::int64_t end) {
    if (sound_) sound_->write_until(mix_.first_sample(end));
  }

  // Appends the show's sound to `into` until it holds `upto` sample frames
  // (or the show ends), mixed as the player mixes it: a run of frames at a
  // time, a second at most, the parts the mix reads those of the run's first frame.
  void mix_until(std::vector<float>& into, std::int64_t upto) {
    // The earliest part still shown at frame k: in a transition, the one going out. Past the last
    // run it is the last part.
    const auto oldest_at = [&](std::int64_t k) {
      for (const show::FrameRun& r : runs_)
        if (k >= r.first && k < r.first + r.frames)
          return r.transition >= 0 ? plan_.transitions[static_cast<std::size_t>(r.transition)].from : r.part;
      return static_cast<int>(parts_.size()) - 1;
    };
    const auto reader = [&](int i) -> show::PartReader* {
      auto& r = readers_[i];
      if (!r) {
        const show::ShowPart& p = parts_[static_cast<std::size_t>(i)];
        r = std::make_unique<show::ClipPart>(std::make_unique<media::ClipReader>(
            p.info, p.span, media::FrameShape{}, sound_options_.enabled && p.info.has_audio, false));
      }
      return r.get();
    };
    const units::FrameRate fps = plan_.timing.fps;
    while (static_cast<std::int64_t>(into.size() / 2) < upto && sound_frame_ < plan_.frames) {
      // At least one frame, or the loop would stand still: at 0.4 fps a second rounds to 0 frames.
      // The step also ends where a run begins, so `oldest` holds for all of it.
      std::int64_t until = std::min(plan_.frames, sound_frame_ + std::max<std::int64_t>(1, frame_of(1.0, fps)));
      for (const show::FrameRun& r : runs_)
        if (r.first > sound_frame_ && r.first < until) until = r.first;
      const int oldest = oldest_at(sound_frame_);
      const std::int64_t s0 = mix_.first_sample(sound_frame_), s1 = mix_.first_sample(until);
      // Parts before the oldest whose sound is over are let go, so that a long show does not keep
      // all its clips open.
      for (auto it = readers_.begin(); it != readers_.end();)
        it = it->first < oldest && mix_.heard_until(it->first) <= s0 ? readers_.erase(it) : std::next(it);
      const float* samples = mix_.mix(s0, s1, oldest, reader);
      into.insert(into.end(), samples, samples + (s1 - s0) * 2);
      sound_frame_ = until;
    }
  }

  const SplicePlan& splice_;
  const show::ShowPlan& plan_;
  const std::vector<show::ShowPart>& parts_;
  const show::ShowLook& look_;
  const show::ShowSound& sound_options_;
  const SpliceOutput& output_;
  files::AtomicFile file_;
  show::SoundMix mix_;
  std::vector<show::FrameRun> runs_;
  std::map<int, std::unique_ptr<show::PartReader>> readers_;
  // The first frame whose sound is not mixed yet. It only moves forward, and runs ahead of the
  // frames written.
  std::int64_t sound_frame_ = 0;
  AVFormatContext* format_ = nullptr;
  AVStream* video_ = nullptr;
  AVRational frame_base_{1, 30};
  Packet packet_;
  std::int64_t last_dts_ = INT64_MIN;
  std::unique_ptr<ChunkedSound> sound_;
  std::unique_ptr<encode::EncodePool> encoders_ =
      std::make_unique<encode::EncodePool>(2);  // last: its tasks read the above
};

}  // namespace

void write_splice(const SplicePlan& splice, const show::ShowLook& look, const show::ShowSound& sound,
                  const SpliceOutput& output, const std::function<void(std::int64_t)>& progress) {
  // A refused plan has no segments, so there would be no pictures to write; the caller has to ask
  // possible() first.
  if (!splice.possible()) throw std::logic_error("write_splice: " + splice.refusal);
  SpliceWriter writer(splice, look, sound, output);
  writer.write(progress);
}

}  // namespace StandardEffects::splice
