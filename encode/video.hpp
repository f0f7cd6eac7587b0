// Video files through FFmpeg's libraries: MP4, WebM and Matroska.
//
//   mp4   H.264 (libx264) in 4:2:0, or, where the library was built without
//         libx264, its own MPEG-4 Part 2 encoder; the index is moved to the
//         front (faststart) so that a browser can play while it downloads.
//   webm  VP9 (libvpx) in 4:2:0.
//   mkv   Matroska with the same codec as mp4.
//
// Colours are converted (yuv_conversion.hpp) with the BT.709 matrix to limited range
// (Y 16..235) and the stream is tagged BT.709, limited range, so players
// show the colours as rendered. Frames are flattened onto the background
// colour. H.264 and MPEG-4 Part 2 in 4:2:0 need even sides: an odd side is
// padded by one pixel, repeating the last column or row (`encoded_size`
// says what is written); an H.264 stream's container gives the size asked
// for, so that players show that. Frames go to the encoder as they come; memory is
// bounded by the encoder's own look-ahead, whatever the number of frames.
// The file is written to a temporary and renamed into place by `finish`.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "encode/frame_sink.hpp"

namespace StandardEffects::encode {

enum class VideoContainer { Mp4, Webm, Mkv };

/// The encoder a container gets on this machine.
struct VideoCodec {
  std::string_view encoder;      // FFmpeg's name: "libx264", "mpeg4", "libvpx-vp9"
  std::string_view description;  // "H.264", "MPEG-4 Part 2", "VP9"
  bool even_sides;               // 4:2:0 in this codec needs even width and height
  int default_crf;               // --crf when not given
  bool has_presets;              // --preset changes the speed of this encoder
};
VideoCodec video_codec(VideoContainer container);

/// The codecs --codec names, and the encoders FFmpeg has them by (the
/// first it has).
inline constexpr std::string_view video_codec_names[] = {"h264", "hevc", "av1", "vp9"};
/// The encoder of the codec `name` (video_codec_names) in `container`.
/// Throws std::invalid_argument saying why: a codec the container cannot
/// hold, or one whose encoders this FFmpeg lacks (naming them).
VideoCodec video_codec(VideoContainer container, std::string_view name);

/// The x264 preset names, fastest first: the values of --preset. VP9 maps
/// them onto its speed settings; MPEG-4 Part 2 has no presets.
inline constexpr std::string_view video_presets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                                     "medium",    "slow",      "slower",   "veryslow"};
inline constexpr std::string_view default_video_preset = "medium";
inline constexpr int max_crf = 63;  // VP9's top; H.264 stops at 51

/// The container of an output format's name ("mp4", "webm", "mkv"), or none.
std::optional<VideoContainer> video_container(std::string_view format_name);

/// The size of the encoded picture for frames of `size`.
Size encoded_size(VideoContainer container, Size size);

/// The file's sink; `options.video` holds --crf and --preset.
std::unique_ptr<FrameSink> make_video_sink(const std::filesystem::path& file, VideoContainer container,
                                           const SinkOptions& options);

}  // namespace StandardEffects::encode
