// The error the raster picture box throws for a value it cannot take.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace StandardEffects::raster {

enum class RasterErrorKind : std::uint8_t {
  BadSize,         // a width or height below 0 or above RasterPictureBox::max_dimension
  BadStride,       // an image's stride below width * 4
  ShortPixels,     // an image's pixel vector too short for its rows
  BadScaleSize,    // a scale size that is not finite and greater than 0
  BadThreadCount,  // a thread count below 1 or above RasterPictureBox::max_threads
};

/// "bad-size", "bad-stride", "short-pixels", "bad-scale-size" or "bad-thread-count".
constexpr std::string_view raster_error_kind_name(RasterErrorKind kind) {
  switch (kind) {
    case RasterErrorKind::BadSize: return "bad-size";
    case RasterErrorKind::BadStride: return "bad-stride";
    case RasterErrorKind::ShortPixels: return "short-pixels";
    case RasterErrorKind::BadScaleSize: return "bad-scale-size";
    case RasterErrorKind::BadThreadCount: return "bad-thread-count";
  }
  return "unknown";
}

/// Thrown by the raster box's constructors and setters; nothing is changed.
/// An invalid argument, so `catch (const std::invalid_argument&)` sees it too.
///
///   try { RasterPictureBox box(std::move(image)); }
///   catch (const RasterError& e) { if (e.kind() == RasterErrorKind::ShortPixels) ...; log(e.what()); }
class RasterError : public std::invalid_argument {
 public:
  RasterError(RasterErrorKind kind, const std::string& message) : std::invalid_argument(message), kind_(kind) {}
  RasterErrorKind kind() const { return kind_; }

 private:
  RasterErrorKind kind_;
};

}  // namespace StandardEffects::raster
