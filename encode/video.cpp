// MP4, WebM and Matroska through libavformat and libavcodec
// (the first two loaded when first used: ffmpeg/libraries.hpp).
//
// The muxer writes through an AVIOContext of our own on the AtomicFile's
// temporary, with positioned reads and writes on its descriptor; MP4's
// faststart pass, which reopens the output to read it back, gets a second
// context on the same descriptor through `io_open`. So the file is never
// opened by name, and nothing appears under the target's name until
// `finish` has written the trailer and renamed the temporary into place.
//
// FFmpeg's messages are caught by a log callback: the last error text is
// added to the IoError that reports a failure, nothing is printed.

#include "encode/video.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "ffmpeg/libraries.hpp"
#include "encode/encode_pool.hpp"
#include "encode/sound_track.hpp"
#include "encode/yuv_conversion.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"

namespace StandardEffects::encode {
namespace {

using ffmpeg::CodecLibraries;
using ffmpeg::codec_libraries;

using picture::RgbaImage;

// --- FFmpeg's log ---------------------------------------------------------

std::mutex log_mutex;
// Shared by the whole process, as FFmpeg has a single log callback, so every access holds
// log_mutex.
std::string last_error_message;

// FFmpeg may call this from its own codec threads, so the line is formatted in a local buffer and
// only the final move takes the lock. Lower levels are more severe: fatal and panic messages pass
// the test below as well as errors, while warnings do not.
extern "C" void keep_last_error(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  int print_prefix = 0;
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const std::lock_guard lock(log_mutex);
  last_error_message = std::move(text);
}

// Installs the callback once per process, but clears the stored text on each call, so that a new
// sink does not report an error left by an earlier one.
void catch_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(keep_last_error); });
  const std::lock_guard lock(log_mutex);
  last_error_message.clear();
}

// Joins FFmpeg's generic text for the code with the last logged line, which usually names the
// actual cause: "Invalid argument" becomes "Invalid argument (the logged line)". With nothing
// logged, the generic text stands alone.
std::string describe(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  std::string message = text;
  const std::lock_guard lock(log_mutex);
  if (!last_error_message.empty()) message += " (" + last_error_message + ")";
  return message;
}

// --- owners of FFmpeg's objects ---------------------------------------------

struct CodecContextFree {
  // FFmpeg's free functions take a pointer to the pointer and null it. Here that is only the
  // by-value parameter, which is enough because unique_ptr drops its own copy.
  void operator()(AVCodecContext* c) const { codec_libraries().avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { codec_libraries().av_packet_free(&p); }
};
struct FormatFree {
  // This does not close or free the context's `pb`, which stays with the CursorIo that made it.
  void operator()(AVFormatContext* f) const { codec_libraries().avformat_free_context(f); }
};
struct DictionaryFree {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

// --- byte I/O on the temporary's descriptor --------------------------------

/// One reader or writer of the temporary file, with a position of its own.
struct FileCursor {
  // Borrowed: no cursor closes it. pread and pwrite leave the descriptor's own offset alone, so a
  // reader and the writer can share it without disturbing each other.
  int fd = -1;
  std::int64_t position = 0;
  int* error = nullptr;  // where the first failure's errno goes (shared by all cursors)
};

// Keeps the first errno only, since later failures tend to be consequences of it. `error` must be
// set before any I/O, as it is dereferenced unchecked.
void note_failure(FileCursor* cursor, int error) {
  if (*cursor->error == 0) *cursor->error = error;
}

// Writes all of `size` or fails, as a short count is not retried by the caller. If 65536 bytes are
// asked for and pwrite takes 40960, the loop goes on with the remaining 24576 at a position 40960
// further on.
extern "C" int cursor_write(void* opaque, std::uint8_t* data, int size) {
  auto* cursor = static_cast<FileCursor*>(opaque);
  int left = size;
  while (left > 0) {
    const ssize_t n = ::pwrite(cursor->fd, data, static_cast<std::size_t>(left), cursor->position);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is still intact for the return below, because note_failure makes no library call.
      note_failure(cursor, errno);
      return AVERROR(errno);
    }
    data += n;
    left -= static_cast<int>(n);
    cursor->position += n;
  }
  return size;
}

// Unlike a write, a read may be short: libavformat asks again for the rest.
extern "C" int cursor_read(void* opaque, std::uint8_t* data, int size) {
  auto* cursor = static_cast<FileCursor*>(opaque);
  for (;;) {
    const ssize_t n = ::pread(cursor->fd, data, static_cast<std::size_t>(size), cursor->position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The faststart pass does not check its reads: a failed one would go
      // unnoticed and leave a damaged file behind a successful trailer.
      note_failure(cursor, errno);
      return AVERROR(errno);
    }
    // End of file has its own code in AVIO's protocol and is not noted as a failure.
    if (n == 0) return AVERROR_EOF;
    cursor->position += n;
    return static_cast<int>(n);
  }
}

// AVSEEK_SIZE asks for the file's size and must not move the cursor; AVSEEK_FORCE is only a hint,
// so it is masked off before `whence` is compared. SEEK_END counts from the size on disk: offset
// -8 in a file of 1000 bytes gives position 992.
extern "C" std::int64_t cursor_seek(void* opaque, std::int64_t offset, int whence) {
  auto* cursor = static_cast<FileCursor*>(opaque);
  struct stat st {};
  if ((whence & AVSEEK_SIZE) != 0 || (whence & ~AVSEEK_FORCE) == SEEK_END) {
    if (::fstat(cursor->fd, &st) != 0) return AVERROR(errno);
    if ((whence & AVSEEK_SIZE) != 0) return st.st_size;
  }
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: cursor->position = offset; break;
    case SEEK_CUR: cursor->position += offset; break;
    case SEEK_END: cursor->position = st.st_size + offset; break;
    default: return AVERROR(EINVAL);
  }
  return cursor->position;
}

/// An AVIOContext on a cursor; freeing it leaves the descriptor open.
struct CursorIo {
  FileCursor cursor;
  AVIOContext* io = nullptr;

  CursorIo(int fd, bool writing, int* error) {
    cursor.fd = fd;
    cursor.error = error;
    constexpr int buffer_size = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(buffer_size));
    if (buffer == nullptr) return;
    io = codec_libraries().avio_alloc_context(buffer, buffer_size, writing ? 1 : 0, &cursor, cursor_read,
                                              writing ? cursor_write : nullptr, cursor_seek);
    if (io == nullptr) av_free(buffer);
  }
  ~CursorIo() {
    if (io != nullptr) {
      av_freep(&io->buffer);
      codec_libraries().avio_context_free(&io);
    }
  }
  CursorIo(const CursorIo&) = delete;
  CursorIo& operator=(const CursorIo&) = delete;
};

bool has_libx264() { return codec_libraries().avcodec_find_encoder_by_name("libx264") != nullptr; }

}  // namespace

VideoCodec video_codec(VideoContainer container, std::string_view name);

namespace {

VideoCodec chosen_codec(const std::filesystem::path& file, VideoContainer container, const VideoSettings& settings) {
  try {
    return video_codec(container, settings.codec);
  } catch (const std::invalid_argument& e) {
    throw files::IoError(file, e.what());
  }
}

// --- the sink ----------------------------------------------------------------

class VideoSink final : public SoundSink {
 public:
  VideoSink(const std::filesystem::path& file, VideoContainer container, const SinkOptions& options,
            const VideoSettings& settings, bool with_sound = false)
      : file_(file, options.replace ? files::Replace::Allowed : files::Replace::Never),
        container_(container),
        with_sound_(with_sound),
        options_(options),
        codec_(chosen_codec(file, container, settings)),
        coded_(codec_.even_sides ? Size{options.size.width + (options.size.width & 1),
                                        options.size.height + (options.size.height & 1)}
                                 : options.size) {
    catch_ffmpeg_log();
    fd_ = ::fileno(file_.stream());
    open_muxer(container);
    open_encoder(settings);
    converter_ = std::make_unique<YuvConverter>(options.size, coded_, Chroma::C420, options.background, file);
    for (int i = 0; i < frames_in_flight; ++i) {
      std::unique_ptr<AVFrame, FrameFree> f(av_frame_alloc());
      check(f != nullptr && av_frame_ref(f.get(), yuv_.get()) >= 0 && av_frame_make_writable(f.get()) >= 0,
            "not enough memory for a frame");
      free_.push_back(std::move(f));
    }
    encoded_ = encoding_.submit([this] { encode_frames(); });
  }

  ~VideoSink() override {
    stop_encoding();
    for (CursorIo* reader : readers_) delete reader;
  }

  // The frame is converted here, while the encoding thread encodes and
  // writes the ones before: the next frame is painted meanwhile.
  using FrameSink::add;  // the overload with the changed rectangle stays in view
  void add(const RgbaImage& frame) override {
    std::unique_ptr<AVFrame, FrameFree> yuv;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !free_.empty() || failure_ != nullptr; });
      if (failure_) std::rethrow_exception(failure_);
      yuv = std::move(free_.front());
      free_.pop_front();
    }
    check(av_frame_make_writable(yuv.get()), "cannot prepare a frame");  // the encoder may still hold the last
    converter_->convert(frame, yuv.get());
    yuv->pts = next_pts_++;
    {
      const std::lock_guard lock(mutex_);
      queued_.push_back(std::move(yuv));
    }
    changed_.notify_all();
  }

  // The sound's packets go into the file beside the video's, which the
  // encoding thread writes: one writer at a time.
  void add_sound(const float* samples, std::int64_t frames) override {
    if (!sound_) return;
    const std::lock_guard mux(muxing_);
    sound_->add(samples, frames);
  }

  void finish() override {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    encoded_.get();
    if (failure_) std::rethrow_exception(failure_);
    if (sound_) sound_->finish();
    check(codec_libraries().av_write_trailer(format_.get()), "cannot write the end of the file");
    codec_libraries().avio_flush(writer_->io);
    check_io();
    check(writer_->io->error, "cannot write");
    file_.commit();
  }

 private:
  // Frames converted and waiting, or being encoded: the encoder's own
  // look-ahead holds more.
  static constexpr int frames_in_flight = 3;

  // The encoding thread: each queued frame to the encoder, its packets to
  // the file; at the end, what the encoder holds back.
  void encode_frames() {
    try {
      for (;;) {
        std::unique_ptr<AVFrame, FrameFree> yuv;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [this] { return !queued_.empty() || ending_ || stopping_; });
          if (stopping_) return;
          if (queued_.empty()) break;  // ending, and every frame encoded
          yuv = std::move(queued_.front());
          queued_.pop_front();
        }
        check(codec_libraries().avcodec_send_frame(encoder_.get(), yuv.get()), "cannot encode a frame");
        {
          const std::lock_guard mux(muxing_);
          drain();
        }
        {
          const std::lock_guard lock(mutex_);
          free_.push_back(std::move(yuv));
        }
        changed_.notify_all();
      }
      check(codec_libraries().avcodec_send_frame(encoder_.get(), nullptr), "cannot finish encoding");
      const std::lock_guard mux(muxing_);
      drain();
    } catch (...) {
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
    }
    changed_.notify_all();
  }

  void stop_encoding() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (encoded_.valid()) encoded_.wait();
  }

  void check(int status, const char* what) const {
    if (status < 0) throw files::IoError(file_.target(), fmt::format("{}: {}", what, describe(status)));
  }
  void check_io() const {
    if (io_error_ != 0) throw files::IoError(file_.target(), fmt::format("cannot write: {}", std::strerror(io_error_)));
  }
  void check(bool ok, const char* what) const {
    if (!ok) throw files::IoError(file_.target(), what);
  }

  void open_muxer(VideoContainer container) {
    const char* name = container == VideoContainer::Mp4    ? "mp4"
                       : container == VideoContainer::Webm ? "webm"
                                                           : "matroska";
    AVFormatContext* format = nullptr;
    check(codec_libraries().avformat_alloc_output_context2(&format, nullptr, name, nullptr),
          "cannot set up the container");
    format_.reset(format);
    writer_ = std::make_unique<CursorIo>(fd_, true, &io_error_);
    check(writer_->io != nullptr, "not enough memory for the output buffer");
    format_->pb = writer_->io;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->opaque = this;
    format_->io_open = open_reader;
    format_->io_close2 = close_reader;
    format_->url = av_strdup(file_.target().c_str());
  }

  // The faststart pass reads back what was written: a second cursor.
  static int open_reader(AVFormatContext* format, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    auto* self = static_cast<VideoSink*>(format->opaque);
    if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
    auto reader = std::make_unique<CursorIo>(self->fd_, false, &self->io_error_);
    if (reader->io == nullptr) return AVERROR(ENOMEM);
    *pb = reader->io;
    self->readers_.push_back(reader.release());
    return 0;
  }
  static int close_reader(AVFormatContext* format, AVIOContext* pb) {
    auto* self = static_cast<VideoSink*>(format->opaque);
    auto found =
        std::find_if(self->readers_.begin(), self->readers_.end(), [pb](const CursorIo* r) { return r->io == pb; });
    if (found == self->readers_.end()) return 0;
    delete *found;
    self->readers_.erase(found);
    return 0;
  }

  void open_encoder(const VideoSettings& settings) {
    const AVCodec* codec = codec_libraries().avcodec_find_encoder_by_name(std::string(codec_.encoder).c_str());
    check(codec != nullptr, "this FFmpeg has no video encoder for the format");
    encoder_.reset(codec_libraries().avcodec_alloc_context3(codec));
    check(encoder_ != nullptr, "not enough memory for the encoder");
    AVCodecContext& c = *encoder_;
    c.width = coded_.width;
    c.height = coded_.height;
    c.pix_fmt = AV_PIX_FMT_YUV420P;
    c.time_base = AVRational{static_cast<int>(options_.fps.denominator), static_cast<int>(options_.fps.numerator)};
    c.framerate = AVRational{static_cast<int>(options_.fps.numerator), static_cast<int>(options_.fps.denominator)};
    c.sample_aspect_ratio = AVRational{1, 1};
    c.color_range = AVCOL_RANGE_MPEG;
    c.colorspace = AVCOL_SPC_BT709;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_BT709;
    c.chroma_sample_location = AVCHROMA_LOC_LEFT;
    // Every core: x264 (0, its own choice) takes one and a half threads a
    // core, VP9 and MPEG-4 Part 2 one each.
    c.thread_count =
        codec_.encoder == "libx264" ? 0 : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    const int crf = settings.crf >= 0 ? settings.crf : codec_.default_crf;
    AVDictionary* raw = nullptr;
    if (codec_.encoder == "libx264") {
      av_dict_set_int(&raw, "crf", std::min(crf, 51), 0);
      av_dict_set(&raw, "preset", settings.preset.c_str(), 0);

    } else if (codec_.encoder == "libx265") {
      av_dict_set_int(&raw, "crf", std::min(crf, 51), 0);
      av_dict_set(&raw, "preset", settings.preset.c_str(), 0);
      av_dict_set(&raw, "x265-params", "log-level=error", 0);
    } else if (codec_.encoder == "libsvtav1" || codec_.encoder == "libaom-av1") {
      const auto* preset = std::find(std::begin(video_presets), std::end(video_presets), settings.preset);
      const auto slowness = preset == std::end(video_presets) ? 5 : preset - std::begin(video_presets);
      av_dict_set_int(&raw, "crf", std::min(crf, 63), 0);
      if (codec_.encoder == "libsvtav1") {
        av_dict_set_int(&raw, "preset", 12 - slowness, 0);  // ultrafast 12 ... medium 7 ... veryslow 4
      } else {
        av_dict_set_int(&raw, "b", 0, 0);
        av_dict_set_int(&raw, "cpu-used", 8 - slowness, 0);
        av_dict_set_int(&raw, "row-mt", 1, 0);
      }
    } else if (codec_.encoder == "libvpx-vp9") {
      // Constant quality: a quality level and no bitrate target.
      av_dict_set_int(&raw, "crf", crf, 0);
      av_dict_set_int(&raw, "b", 0, 0);
      av_dict_set(&raw, "deadline", "good", 0);
      const auto* preset = std::find(std::begin(video_presets), std::end(video_presets), settings.preset);
      const auto slowness = preset == std::end(video_presets) ? 5 : preset - std::begin(video_presets);
      av_dict_set_int(&raw, "cpu-used", 8 - slowness, 0);  // ultrafast 8 ... medium 3 ... veryslow 0
      av_dict_set_int(&raw, "row-mt", 1, 0);
    } else {
      // MPEG-4 Part 2 has a fixed quantiser instead: crf 18 gives 2, 23 about 4.
      const int q = std::clamp((crf - 12 + 1) / 3, 1, 31);
      c.flags |= AV_CODEC_FLAG_QSCALE;
      c.global_quality = FF_QP2LAMBDA * q;
    }
    std::unique_ptr<AVDictionary, DictionaryFree> dictionary(raw);
    raw = dictionary.release();
    const int opened = codec_libraries().avcodec_open2(encoder_.get(), codec, &raw);
    dictionary.reset(raw);
    check(opened, "cannot start the video encoder");

    stream_ = codec_libraries().avformat_new_stream(format_.get(), nullptr);
    check(stream_ != nullptr, "not enough memory for the video stream");
    stream_->time_base = c.time_base;
    stream_->avg_frame_rate = c.framerate;
    stream_->sample_aspect_ratio = c.sample_aspect_ratio;
    check(codec_libraries().avcodec_parameters_from_context(stream_->codecpar, encoder_.get()),
          "cannot describe the video stream");
    // H.264 in 4:2:0 crops only whole pairs of pixels: an odd side stays one
    // pixel larger in the stream, and the container carries the size asked
    // for, which decoders crop to (FFmpeg's does when the two round to the
    // same macroblocks).
    if (codec_.encoder == "libx264") {
      stream_->codecpar->width = options_.size.width;
      stream_->codecpar->height = options_.size.height;
    }
    // HEVC in MP4 as the players that care about the tag take it.
    if (codec_.encoder == "libx265" && container_ == VideoContainer::Mp4)
      stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    if (with_sound_)
      sound_ = std::make_unique<SoundTrack>(format_.get(), container_, file_.target(), settings.audio_codec,
                                            settings.audio_bitrate);

    AVDictionary* muxer_raw = nullptr;
    if (std::string_view(format_->oformat->name) == "mp4") av_dict_set(&muxer_raw, "movflags", "+faststart", 0);
    const int written = codec_libraries().avformat_write_header(format_.get(), &muxer_raw);
    av_dict_free(&muxer_raw);
    check(written, "cannot write the start of the file");

    yuv_.reset(av_frame_alloc());
    packet_.reset(codec_libraries().av_packet_alloc());
    check(yuv_ != nullptr && packet_ != nullptr, "not enough memory for a frame");
    yuv_->format = c.pix_fmt;
    yuv_->width = c.width;
    yuv_->height = c.height;
    yuv_->color_range = c.color_range;
    yuv_->colorspace = c.colorspace;
    yuv_->color_primaries = c.color_primaries;
    yuv_->color_trc = c.color_trc;
    yuv_->chroma_location = c.chroma_sample_location;
    check(av_frame_get_buffer(yuv_.get(), 0), "not enough memory for a frame");
  }

  // One frame in does not mean one packet out: the encoder may hold pictures back and later give
  // several. EAGAIN means it wants more input, EOF that it is fully drained; both end the loop
  // normally.
  void drain() {
    for (;;) {
      const int status = codec_libraries().avcodec_receive_packet(encoder_.get(), packet_.get());
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
      check(status, "cannot encode a frame");
      // One tick of the encoder's time base, that is one frame. It is set before rescaling so that
      // it is converted with the timestamps: at 25 fps and a stream time base of 1/1000, pts 3
      // becomes 120 and the duration 40.
      if (packet_->duration == 0) packet_->duration = 1;
      codec_libraries().av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      // Takes over the packet's data and leaves `packet_` blank, ready for the next receive.
      check(codec_libraries().av_interleaved_write_frame(format_.get(), packet_.get()), "cannot write a frame");
      check_io();
    }
  }

  files::AtomicFile file_;
  VideoContainer container_;
  bool with_sound_ = false;
  SinkOptions options_;
  VideoCodec codec_;
  Size coded_;
  int fd_ = -1;
  int io_error_ = 0;  // errno of the first failed read or write on the file
  std::unique_ptr<CursorIo> writer_;
  std::vector<CursorIo*> readers_;
  std::unique_ptr<AVFormatContext, FormatFree> format_;
  std::unique_ptr<AVCodecContext, CodecContextFree> encoder_;
  AVStream* stream_ = nullptr;
  std::unique_ptr<YuvConverter> converter_;
  std::unique_ptr<AVFrame, FrameFree> yuv_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
  std::int64_t next_pts_ = 0;
  std::unique_ptr<SoundTrack> sound_;
  std::mutex muxing_;  // held while packets are written into the file

  // Between this thread and the encoding thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<AVFrame, FrameFree>> free_, queued_;
  bool ending_ = false, stopping_ = false;
  std::exception_ptr failure_;
  EncodePool encoding_{1};  // one thread, with the asynchronous signals blocked
  std::future<void> encoded_;
};

}  // namespace

VideoCodec video_codec(VideoContainer container) {
  if (container == VideoContainer::Webm) return {"libvpx-vp9", "VP9", false, 31, true};
  if (has_libx264()) return {"libx264", "H.264", true, 23, true};
  return {"mpeg4", "MPEG-4 Part 2", true, 23, false};
}

VideoCodec video_codec(VideoContainer container, std::string_view name) {
  if (name.empty()) return video_codec(container);
  struct Row {
    std::string_view name;
    std::initializer_list<std::string_view> encoders;  // the first this FFmpeg has
    std::string_view description;
    bool even_sides;
    int default_crf;
  };
  static const Row rows[] = {
      {"h264", {"libx264"}, "H.264", true, 23},
      {"hevc", {"libx265"}, "HEVC", true, 28},
      {"av1", {"libsvtav1", "libaom-av1"}, "AV1", true, 35},
      {"vp9", {"libvpx-vp9"}, "VP9", false, 31},
  };
  const Row* row = nullptr;
  for (const Row& r : rows)
    if (r.name == name) row = &r;
  if (row == nullptr)
    throw std::invalid_argument(fmt::format("'{}' is not a video codec: give h264, hevc, av1 or vp9", name));
  if (container == VideoContainer::Webm && name != "vp9" && name != "av1")
    throw std::invalid_argument(
        fmt::format("WebM holds VP9 or AV1, not {}: give vp9 or av1, or write MP4 or Matroska", row->description));
  std::string names;
  for (const std::string_view encoder : row->encoders) {
    if (codec_libraries().avcodec_find_encoder_by_name(std::string(encoder).c_str()) != nullptr)
      return {encoder, row->description, row->even_sides, row->default_crf, true};
    names += names.empty() ? std::string(encoder) : " or " + std::string(encoder);
  }
  throw std::invalid_argument(fmt::format("this FFmpeg has no {} encoder for {} ({})", names, row->description, name));
}

std::optional<VideoContainer> video_container(std::string_view format_name) {
  if (format_name == "mp4") return VideoContainer::Mp4;
  if (format_name == "webm") return VideoContainer::Webm;
  if (format_name == "mkv") return VideoContainer::Mkv;
  return std::nullopt;
}

// Rounds odd sides up by one where the codec needs it, as 4:2:0 chroma covers 2x2 pixels:
// 1921x1081 becomes 1922x1082, and even sides stay as they are.
Size encoded_size(VideoContainer container, Size size) {
  if (!video_codec(container).even_sides) return size;
  return {size.width + (size.width & 1), size.height + (size.height & 1)};
}

// All setup happens in the constructor, so a missing encoder or a rejected setting throws here,
// before any frame is made.
std::unique_ptr<FrameSink> make_video_sink(const std::filesystem::path& file, VideoContainer container,
                                           const SinkOptions& options) {
  return std::make_unique<VideoSink>(file, container, options, options.video);
}

std::unique_ptr<SoundSink> make_video_sink_with_sound(const std::filesystem::path& file, VideoContainer container,
                                                      const SinkOptions& options) {
  return std::make_unique<VideoSink>(file, container, options, options.video, true);
}

}  // namespace StandardEffects::encode
