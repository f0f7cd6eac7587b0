// The few pieces of an H.264 stream that splicing reads and writes: the NAL
// units of a sample as MP4 and Matroska store them (each after its length in
// four bytes) and as encoders give them (after start codes), the parameter
// sets of an avcC record, and what a sequence parameter set says of the
// profile, level, reference frames and bit depth the re-encoded stretches
// must match.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace StandardEffects::splice {

using Bytes = std::vector<std::uint8_t>;

enum NalType : int { NalIdr = 5, NalSps = 7, NalPps = 8 };

/// The NAL units of a sample in length-prefixed form (`length_size` bytes a
/// length, 1 to 4). Empty when the lengths run past the end.
std::vector<std::span<const std::uint8_t>> length_prefixed_nals(std::span<const std::uint8_t> sample,
                                                                int length_size = 4);

/// The NAL units of an Annex B stretch (each after 00 00 01 or 00 00 00 01).
std::vector<std::span<const std::uint8_t>> annex_b_nals(std::span<const std::uint8_t> data);

/// Appends `nal` after its length in four bytes.
void append_length_prefixed(Bytes& out, std::span<const std::uint8_t> nal);

inline int nal_type(std::span<const std::uint8_t> nal) { return nal.empty() ? -1 : nal[0] & 0x1f; }

/// The parameter sets of an avcC record (ISO/IEC 14496-15) and the size of
/// its NAL lengths.
struct AvcConfig {
  int length_size = 4;
  std::vector<Bytes> sps, pps;
};
/// Nothing when `extradata` is no avcC record (Annex B, or damaged).
std::optional<AvcConfig> parse_avc_config(std::span<const std::uint8_t> extradata);

/// What a sequence parameter set holds that an encoder is set to.
struct SpsFacts {
  int profile_idc = 0, constraint_flags = 0, level_idc = 0;
  int chroma_format_idc = 1, bit_depth_luma = 8, bit_depth_chroma = 8;
  int max_num_ref_frames = 0;
};
/// Nothing for a set that cannot be read (cut short, out of range).
std::optional<SpsFacts> parse_sps(std::span<const std::uint8_t> nal);

/// The encoder's name for a profile_idc ("baseline", "main", "high"), empty
/// for one a re-encoded stretch cannot match.
std::string profile_name(int profile_idc);

}  // namespace StandardEffects::splice
