// Reading the renderer's outputs back with the same libraries a viewer uses:
// libwebp's animation decoder, giflib, libpng (through imageio), and plain
// parsing of YUV4MPEG2 and raw RGBA.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gif_lib.h>
#include <webp/demux.h>

#include "picture/rgba_image.hpp"

namespace StandardEffects::testing {

// Turns rendered output back into pixels or planes that a test can compare. WebP, YUV4MPEG2 and
// raw RGBA are parsed from a string of bytes such as read_file returns, while a GIF is opened by
// its path. The decoders copy everything they return, so results outlive the library handles.
// Input they cannot read throws std::runtime_error. same_pixels and mean_difference then compare
// two images, and gif_frame_at picks a decoded GIF frame by time.
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("cannot read {}", file.string()));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error(fmt::format("cannot write {}", file.string()));
}

/// Packed RGBA frames of one size.
struct Frames {
  int width = 0, height = 0;
  std::vector<picture::RgbaImage> frames;
  std::vector<int> durations;  // milliseconds (webp) or hundredths (gif); empty otherwise
  int loop_count = -1;         // webp: 0 = forever; gif: from the loop extension, -1 when absent
};

// The image's own size sets how much is copied, so the caller must supply w x h x 4 bytes: 192 for
// 8 x 6.
inline picture::RgbaImage image_from_bytes(int w, int h, const std::uint8_t* data) {
  picture::RgbaImage image = picture::RgbaImage::filled(w, h, {});
  std::memcpy(image.pixels.data(), data, image.pixels.size());
  return image;
}

inline Frames decode_webp_animation(const std::string& bytes) {
  // WebPData only points into `bytes`, which must stay alive until the decoder is deleted.
  WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throw std::runtime_error("WebPAnimDecoderOptionsInit");
  // Set after the init call, which fills in every option with its default and would overwrite an
  // earlier choice.
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) throw std::runtime_error("not an animated WebP");
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  Frames result;
  result.width = static_cast<int>(info.canvas_width);
  result.height = static_cast<int>(info.canvas_height);
  result.loop_count = static_cast<int>(info.loop_count);
  // The decoder reports when each frame ends, counted from the start, so a duration is the gap to
  // the previous end: timestamps 100 and 250 give 100 and 150.
  int previous = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
      // The decoder is a raw handle, so it has to be released by hand before the throw.
      WebPAnimDecoderDelete(decoder);
      throw std::runtime_error("WebP frame decoding failed");
    }
    // `pixels` belongs to the decoder, which reuses the buffer for the next frame, hence the copy.
    result.frames.push_back(image_from_bytes(result.width, result.height, pixels));
    result.durations.push_back(timestamp - previous);
    previous = timestamp;
  }
  WebPAnimDecoderDelete(decoder);
  return result;
}

// frames, rects and local_palette get one item per image, but delays gets one only for an image
// with a graphics control block, so its indices match the others only when every image has one.
struct GifFile {
  int width = 0, height = 0, image_count = 0, loop_count = -1;
  std::vector<int> delays;                 // hundredths
  std::vector<picture::RgbaImage> frames;  // composited on the canvas
  std::vector<std::array<int, 4>> rects;   // each image's left, top, width, height
  std::vector<bool> local_palette;         // each image's: a colour table of its own
};

inline GifFile decode_gif(const std::filesystem::path& file) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (gif == nullptr) throw std::runtime_error(fmt::format("cannot open GIF: {}", GifErrorString(error)));
  if (DGifSlurp(gif) != GIF_OK) {
    // The code is read out first because closing the file frees `gif`.
    const int e = gif->Error;
    DGifCloseFile(gif, nullptr);
    throw std::runtime_error(fmt::format("cannot read GIF: {}", GifErrorString(e)));
  }
  GifFile result;
  result.width = gif->SWidth;
  result.height = gif->SHeight;
  result.image_count = gif->ImageCount;
  // One canvas lasts through all the images, so each draws over what the earlier ones left.
  picture::RgbaImage canvas = picture::RgbaImage::filled(result.width, result.height, {0, 0, 0, 0});
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < image.ExtensionBlockCount) {
        // The loop count sits in the sub-block after the NETSCAPE2.0 marker: byte 0 is an id, then
        // the count with its low byte first. Bytes 1, 44, 1 give 44 + 256 = 300.
        const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
        if (sub.ByteCount >= 3) result.loop_count = sub.Bytes[1] | (sub.Bytes[2] << 8);
      }
    }
    GraphicsControlBlock gcb{};
    // An image without a control block keeps this value, which no palette index equals. Left at
    // zero, index 0 would be skipped as transparent.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) result.delays.push_back(gcb.DelayTime);
    // An image's own colour table takes precedence over the file's shared one.
    const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
    const GifImageDesc& d = image.ImageDesc;
    result.rects.push_back({d.Left, d.Top, d.Width, d.Height});
    result.local_palette.push_back(image.ImageDesc.ColorMap != nullptr);
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x) {
        // RasterBits is packed to the image's width, not the canvas's; Left and Top are added only
        // when drawing.
        const int index = image.RasterBits[y * d.Width + x];
        if (index == gcb.TransparentColor) continue;  // the frame before shows through
        const GifColorType c = map->Colors[index];
        canvas.set(d.Left + x, d.Top + y, {c.Red, c.Green, c.Blue, 255});
      }
    // Copied before disposal, so the saved frame still shows this image.
    result.frames.push_back(canvas);
    if (gcb.DisposalMode == DISPOSE_BACKGROUND)  // cleared before the next frame: transparent, as viewers show it
      for (int y = 0; y < d.Height; ++y)
        for (int x = 0; x < d.Width; ++x) canvas.set(d.Left + x, d.Top + y, {0, 0, 0, 0});
  }
  DGifCloseFile(gif, nullptr);
  return result;
}

/// The frame a viewer shows `hundredths` of a second into the animation.
inline const picture::RgbaImage& gif_frame_at(const GifFile& gif, int hundredths) {
  // `start` becomes the time at which frame i ends and the next begins. With delays 10, 20, 30,
  // time 9 gives frame 0 and time 10 gives frame 1. The last frame holds for any later time,
  // without looping, and there must be at least one frame.
  int start = 0;
  for (std::size_t i = 0; i + 1 < gif.frames.size(); ++i) {
    start += gif.delays.at(i);
    if (start > hundredths) return gif.frames[i];
  }
  return gif.frames.back();
}

struct Y4m {
  std::string header;  // the first line, without its newline
  int width = 0, height = 0;
  int chroma_width = 0, chroma_height = 0;  // from the C tag: 4:2:0 halves both sides, rounding up
  std::vector<std::string> frames;          // each the Y, Cb and Cr planes, packed
};

inline Y4m parse_y4m(const std::string& bytes) {
  Y4m result;
  const std::size_t eol = bytes.find('\n');
  if (eol == std::string::npos || bytes.rfind("YUV4MPEG2 ", 0) != 0) throw std::runtime_error("not a y4m stream");
  result.header = bytes.substr(0, eol);
  std::size_t at = 0;
  // Each space starts a tag, known by its first letter; stoi stops at the next space, so "W5 H3"
  // gives 5 and 3.
  while ((at = result.header.find(' ', at)) != std::string::npos) {
    ++at;
    if (result.header[at] == 'W') result.width = std::stoi(result.header.substr(at + 1));
    if (result.header[at] == 'H') result.height = std::stoi(result.header.substr(at + 1));
  }
  const bool half = result.header.find(" C420") != std::string::npos;
  result.chroma_width = half ? (result.width + 1) / 2 : result.width;
  result.chroma_height = half ? (result.height + 1) / 2 : result.height;
  // A luma plane and two chroma planes, one byte a sample: 5 x 3 in 4:2:0 takes 15 + 2 x (3 x 2) =
  // 27 bytes.
  const std::size_t frame_bytes =
      static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height) +
      2 * static_cast<std::size_t>(result.chroma_width) * static_cast<std::size_t>(result.chroma_height);
  std::size_t pos = eol + 1;
  while (pos < bytes.size()) {
    // The marker must be bare: a FRAME line with parameters is refused. A match also proves six
    // bytes were there, so the subtraction below cannot wrap.
    if (bytes.compare(pos, 6, "FRAME\n") != 0) throw std::runtime_error(fmt::format("no FRAME at byte {}", pos));
    pos += 6;
    if (bytes.size() - pos < frame_bytes) throw std::runtime_error("truncated y4m frame");
    result.frames.push_back(bytes.substr(pos, frame_bytes));
    pos += frame_bytes;
  }
  return result;
}

/// Raw RGBA8 frames of w x h.
inline std::vector<picture::RgbaImage> split_rgba(const std::string& bytes, int w, int h) {
  const std::size_t frame_bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  // The zero test comes first because the remainder by zero is undefined. Empty input passes and
  // gives no frames.
  if (frame_bytes == 0 || bytes.size() % frame_bytes != 0)
    throw std::runtime_error(fmt::format("{} bytes is not a whole number of {}x{} frames", bytes.size(), w, h));
  std::vector<picture::RgbaImage> frames;
  for (std::size_t at = 0; at < bytes.size(); at += frame_bytes)
    frames.push_back(image_from_bytes(w, h, reinterpret_cast<const std::uint8_t*>(bytes.data() + at)));
  return frames;
}

inline bool same_pixels(const picture::RgbaImage& a, const picture::RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width) * 4) != 0) return false;
  return true;
}

/// The mean absolute difference per channel, 0 to 255.
inline double mean_difference(const picture::RgbaImage& a, const picture::RgbaImage& b) {
  // Images of different sizes count as wholly different, the top of the scale, so a test for a
  // small difference fails.
  if (a.width != b.width || a.height != b.height) return 255;
  double total = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width * 4; ++x) total += std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
  // Alpha counts as a channel: one channel off by 8 in a 2 x 1 image gives 8 / 8 = 1.
  return total / (4.0 * a.width * a.height);
}

}  // namespace StandardEffects::testing
