// What the sinks share: byte outputs (a file written through an AtomicFile,
// or standard output) and the check of a frame's size.
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <unistd.h>

#include "encode/frame_sink.hpp"
#include "files/atomic_file.hpp"
#include "files/errors.hpp"

namespace StandardEffects::encode {
namespace {

// Forwards each call to the AtomicFile and catches nothing, so its errors reach the sink
// unchanged.
class FileOutput final : public ByteOutput {
 public:
  FileOutput(const std::filesystem::path& file, bool replace)
      : file_(file, replace ? files::Replace::Allowed : files::Replace::Never) {}
  void write(const void* data, std::size_t size) override { file_.write(data, size); }
  void commit() override { file_.commit(); }
  // The requested target, not the temporary being written, so messages show the path the user
  // knows.
  const std::filesystem::path& name() const override { return file_.target(); }

 private:
  files::AtomicFile file_;
};

class StdoutOutput final : public ByteOutput {
 public:
  void write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const char*>(data);
    // One call may take only part of the data: if 4096 of 10000 bytes go out, the next pass offers
    // the remaining 5904 from p + 4096. A size of 0 makes no call.
    while (size > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, size);
      if (n < 0) {
        // A signal came before any byte was transferred, so the same range is offered again.
        if (errno == EINTR) continue;
        // Reached only when SIGPIPE is ignored, blocked or handled; its default action ends the
        // process first.
        if (errno == EPIPE) throw files::IoError(name_, "the reading end of the pipe was closed");
        throw files::IoError(name_, fmt::format("cannot write: {}", std::strerror(errno)));
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  // Nothing is left to publish: write has already handed over the bytes, and they cannot be taken
  // back if a later frame fails.
  void commit() override {}
  const std::filesystem::path& name() const override { return name_; }

 private:
  // A label for messages, never opened; it is a member because name() returns a reference.
  std::filesystem::path name_ = "standard output";
};

}  // namespace

std::unique_ptr<ByteOutput> open_file_output(const std::filesystem::path& file, bool replace) {
  return std::make_unique<FileOutput>(file, replace);
}

std::unique_ptr<ByteOutput> open_stdout_output() { return std::make_unique<StdoutOutput>(); }

// With standard_output set, both `file` and options.replace are ignored.
std::unique_ptr<ByteOutput> open_output(const Destination& destination, const SinkOptions& options) {
  return destination.standard_output ? open_stdout_output() : open_file_output(destination.file, options.replace);
}

// Each side must match: 720x1280 is refused for 1280x720 although the pixel counts agree.
void check_frame_size(const picture::RgbaImage& frame, Size size, const std::filesystem::path& name) {
  if (frame.width != size.width || frame.height != size.height)
    throw files::IoError(name, fmt::format("a frame of {}x{} does not match the output's {}x{}", frame.width,
                                           frame.height, size.width, size.height));
}

}  // namespace StandardEffects::encode
