/*
 * Opens a clip's container through libavformat, from a path or from bytes in memory, and gives out
 * its streams, packets and seeks. Both constructors end in find_streams, and close undoes either.
 * The time given to seek counts from origin, which is added back before FFmpeg sees it. Since a
 * pipe's bytes come once, open_for_probe keeps its demuxer in a process-wide table under a mutex
 * and open_for_reading hands that same object on; other files get a new demuxer each time. Probes
 * that share a pipe's demuxer share its read position too.
 */
#include "media/demuxer.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "ffmpeg/libraries.hpp"
#include "files/errors.hpp"
#include "media/decoding.hpp"

namespace StandardEffects::media {
namespace {

using ffmpeg::decode_libraries;
using ffmpeg::DecodeLibraries;
using files::IoError;

extern "C" void drop_log(void*, int, const char*, va_list) {}

// FFmpeg's own messages are not printed: every failure reaches the user as an
// error naming the file.
void quiet_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(drop_log); });
}

constexpr int io_buffer_size = 1 << 16;

// The pipes opened by a probe, until their reader takes them, and those
// taken.
struct Pipes {
  // Guards both containers, and stays locked while a pipe is opened, so that two threads cannot
  // open the same one.
  std::mutex mutex;
  std::map<std::filesystem::path, std::shared_ptr<Demuxer>> kept;
  // Never emptied: a path stays taken for the rest of the process.
  std::set<std::filesystem::path> taken;
};

Pipes& pipes() {
  static Pipes all;
  return all;
}

[[noreturn]] void read_already(const std::filesystem::path& file) {
  throw IoError(file,
                "is a pipe, and its bytes were read already: a pipe can be read only once (save it to a file "
                "to use it twice, or to loop it)");
}

}  // namespace

bool is_pipe(const std::filesystem::path& file) {
  struct stat status {};
  // A path that cannot be examined counts as no pipe and is left to Demuxer to open or refuse.
  if (::stat(file.c_str(), &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode);
}

std::shared_ptr<Demuxer> open_for_probe(const std::filesystem::path& file) {
  if (!is_pipe(file)) return std::make_shared<Demuxer>(file);
  Pipes& p = pipes();
  const std::lock_guard lock(p.mutex);
  if (p.taken.count(file) != 0) read_already(file);
  std::shared_ptr<Demuxer>& kept = p.kept[file];
  if (!kept) {
    try {
      kept = std::make_shared<Demuxer>(file);
    } catch (...) {
      // The lookup by [] has already added an empty entry; it goes, so that the table holds opened
      // demuxers only.
      p.kept.erase(file);
      throw;
    }
  }
  return kept;
}

std::shared_ptr<Demuxer> open_for_reading(const std::filesystem::path& file) {
  if (!is_pipe(file)) return std::make_shared<Demuxer>(file);
  Pipes& p = pipes();
  const std::lock_guard lock(p.mutex);
  if (!p.taken.insert(file).second) read_already(file);
  const auto found = p.kept.find(file);
  // No probe came first: the pipe is opened here, and not kept.
  if (found == p.kept.end()) return std::make_shared<Demuxer>(file);
  std::shared_ptr<Demuxer> demuxer = std::move(found->second);
  p.kept.erase(found);
  return demuxer;
}

std::string describe_error(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

double seconds_of(std::int64_t t, int num, int den) { return static_cast<double>(t) * num / den; }

Demuxer::Demuxer(const std::filesystem::path& file) : file_(file) {
  quiet_ffmpeg_log();
  const int opened = decode_libraries().avformat_open_input(&format_, file.c_str(), nullptr, nullptr);
  if (opened < 0) throw IoError(file, fmt::format("cannot open it as a clip: {}", describe_error(opened)));
  find_streams();
}

Demuxer::Demuxer(std::filesystem::path name, std::span<const std::uint8_t> bytes)
    : file_(std::move(name)), memory_{bytes, 0} {
  quiet_ffmpeg_log();
  const DecodeLibraries& av = decode_libraries();
  auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
  if (buffer == nullptr) throw IoError(file_, "not enough memory to read it");
  const auto read = [](void* opaque, std::uint8_t* to, int size) -> int {
    auto& m = *static_cast<Memory*>(opaque);
    const auto left = static_cast<std::int64_t>(m.bytes.size()) - m.at;
    // A count of 0 is no end of file to FFmpeg, which expects AVERROR_EOF.
    if (left <= 0) return AVERROR_EOF;
    const auto n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(to, m.bytes.data() + m.at, static_cast<std::size_t>(n));
    m.at += n;
    return n;
  };
  const auto seek = [](void* opaque, std::int64_t offset, int whence) -> std::int64_t {
    auto& m = *static_cast<Memory*>(opaque);
    const auto size = static_cast<std::int64_t>(m.bytes.size());
    // AVSEEK_FORCE is a flag mixed into whence, and AVSEEK_SIZE asks for the size without moving.
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return size;
      case SEEK_SET: break;
      case SEEK_CUR: offset += m.at; break;
      case SEEK_END: offset += size; break;
      default: return -1;
    }
    if (offset < 0 || offset > size) return -1;
    m.at = offset;
    return offset;
  };
  // memory_ is passed by address, which copying or moving the object would break; the deleted
  // copies rule that out. The 0 makes the context read only.
  io_ = av.avio_alloc_context(buffer, io_buffer_size, 0, &memory_, +read, nullptr, +seek);
  if (io_ == nullptr) {
    av_free(buffer);
    throw IoError(file_, "not enough memory to read it");
  }
  format_ = av.avformat_alloc_context();
  if (format_ == nullptr) {
    // FFmpeg may have swapped the buffer for another, so the one freed is the context's, not the
    // local pointer.
    av_freep(&io_->buffer);
    av.avio_context_free(&io_);
    throw IoError(file_, "not enough memory to read it");
  }
  format_->pb = io_;
  // Tells FFmpeg that io_ is ours, to be freed here after the format context.
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // avformat_open_input frees the context when it fails.
  const int opened = av.avformat_open_input(&format_, nullptr, nullptr, nullptr);
  if (opened < 0) {
    av_freep(&io_->buffer);
    av.avio_context_free(&io_);
    throw IoError(file_, fmt::format("cannot open it as a clip: {}", describe_error(opened)));
  }
  find_streams();
}

void Demuxer::find_streams() {
  const int found = decode_libraries().avformat_find_stream_info(format_, nullptr);
  if (found < 0) {
    // Throwing from a constructor skips the destructor, so what is open must be closed here.
    close();
    throw IoError(file_, fmt::format("cannot read what it holds: {}", describe_error(found)));
  }
}

Demuxer::~Demuxer() { close(); }

void Demuxer::close() {
  const DecodeLibraries& av = decode_libraries();
  // The format context goes first, as it still points to io_; both are nulled when freed, so a
  // second close does nothing.
  if (format_ != nullptr) av.avformat_close_input(&format_);
  if (io_ != nullptr) {
    av_freep(&io_->buffer);
    av.avio_context_free(&io_);
  }
}

int Demuxer::video_stream() const {
  const int v = decode_libraries().av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v < 0 || (format_->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) return -1;
  return v;
}

int Demuxer::audio_stream() const {
  // Passing the video stream prefers sound of the same program, where the container has programs.
  const int a = decode_libraries().av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, video_stream(), nullptr, 0);
  return a < 0 ? -1 : a;
}

AVStream* Demuxer::stream(int index) const {
  return index >= 0 && index < static_cast<int>(format_->nb_streams) ? format_->streams[index] : nullptr;
}

double Demuxer::origin() const {
  AVStream* clock = stream(video_stream());
  if (clock == nullptr) clock = stream(audio_stream());
  if (clock == nullptr || clock->start_time == AV_NOPTS_VALUE) return 0;
  return seconds_of(clock->start_time, clock->time_base.num, clock->time_base.den);
}

bool Demuxer::seekable() const {
  if (io_ != nullptr) return true;
  if (format_->pb != nullptr && (format_->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) return false;
  struct stat status {};
  // A path that stat does not find counts as seekable, as do regular files and block devices.
  return ::stat(file_.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
}

void Demuxer::seek(double t) {
  const DecodeLibraries& av = decode_libraries();
  const auto go = [&](double to) {
    // Stream -1 means times in AV_TIME_BASE units, microseconds, and target is also the upper
    // bound, so that no later point is asked for. With an origin of 1.5 and to = 2, target is
    // 3500000.
    const auto target = static_cast<std::int64_t>((origin() + to) * AV_TIME_BASE);
    const int sought = av.avformat_seek_file(format_, -1, INT64_MIN, target, target, 0);
    if (sought < 0) throw IoError(file_, fmt::format("cannot go to {:.3f} s: {}", t, describe_error(sought)));
  };
  const int v = video_stream();
  if (v < 0) return go(t);
  // A file without an index of its key frames (MPEG-TS) may land after the
  // key frame before `t`, where nothing can be decoded up to the next one:
  // the first video packet after the seek tells, and the seek goes further
  // back, 1, 3, 7... seconds before, up to the start.
  const AVStream* stream = format_->streams[v];
  Packet packet(av.av_packet_alloc());
  if (!packet) throw IoError(file_, "not enough memory to read it");
  // For t = 5 the tries are 5, 4 and 2; the next, 5 - 7, is below 0 and becomes the start.
  for (double back = 0;; back = back * 2 + 1) {
    const double to = std::max(0.0, t - back);
    if (to <= 0) {
      // The start: by its first byte where the format can, as a search by
      // time may land past the first key frame too.
      if ((format_->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0 &&
          av.avformat_seek_file(format_, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) >= 0)
        return;
      return go(0);
    }
    go(to);
    bool landed = false;
    // The count bounds the search in a file whose video packets are far off; running out counts as
    // a miss.
    for (int i = 0; i < 4096 && av.av_read_frame(format_, packet.get()) >= 0; ++i) {
      const bool video = packet->stream_index == v;
      const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      const std::int64_t pts = packet->pts;
      av.av_packet_unref(packet.get());
      if (!video) continue;
      // A key frame with no time is accepted; one with a time must not lie after t, with a
      // microsecond allowed for rounding.
      landed = key && (pts == AV_NOPTS_VALUE ||
                       seconds_of(pts, stream->time_base.num, stream->time_base.den) - origin() <= t + 1e-6);
      break;
    }
    // The test read packets away, so the same seek is made again before the caller reads.
    if (landed) return go(to);
  }
}

bool Demuxer::read(AVPacket* packet, double at) {
  const int status = decode_libraries().av_read_frame(format_, packet);
  if (status == AVERROR_EOF) return false;
  if (status < 0 && !seekable())
    throw IoError(file_, fmt::format("cannot read it at {:.3f} s: {}; it is a pipe, and files such as MP4 and MOV "
                                     "with their index at the end can be read only from a file that can be "
                                     "searched: save it to a file first",
                                     at, describe_error(status)));
  if (status < 0) throw IoError(file_, fmt::format("cannot read it at {:.3f} s: {}", at, describe_error(status)));
  return true;
}

}  // namespace StandardEffects::media
