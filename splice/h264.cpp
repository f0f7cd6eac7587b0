/*
 * Takes H.264 data apart and puts it together for splicing, without decoding pictures. The two
 * splitters return spans into the caller's buffer, so that buffer must outlive them, while
 * parse_avc_config copies the parameter sets out of the record. A sequence parameter set from
 * there goes, header byte included, to parse_sps, which reads it bit by bit through BitReader.
 * Damaged lengths or records give an empty result, not an exception.
 */
#include "splice/h264.hpp"

namespace StandardEffects::splice {
namespace {

// Reads the bits of a NAL unit's payload, its emulation prevention bytes
// (00 00 03) taken out first.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> nal) {
    int zeros = 0;
    for (const std::uint8_t byte : nal) {
      // Two zeros and then a 3: the 3 was put in so that the payload never shows a start code, and
      // is dropped. 00 00 03 01 is kept as 00 00 01; the count starts over, so it takes two fresh
      // zeros to drop another.
      if (zeros >= 2 && byte == 3) {
        zeros = 0;
        continue;
      }
      zeros = byte == 0 ? zeros + 1 : 0;
      bytes_.push_back(byte);
    }
  }
  bool failed() const { return failed_; }
  std::uint32_t bit() {
    // Past the end each bit reads as 0 and the failure sticks, so a parser can read on and ask
    // failed() once at the end.
    if (position_ >= bytes_.size() * 8) {
      failed_ = true;
      return 0;
    }
    const std::uint32_t b = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u;
    ++position_;
    return b;
  }
  std::uint32_t bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // Exp-Golomb codes.
  std::uint32_t ue() {
    int zeros = 0;
    // Counts zeros up to the first 1, then reads as many bits more: 00101 gives two zeros, then 3
    // + 1 = 4. More than 31 zeros would overflow the shift, and zeros past the end would never
    // stop, so both fail with 0.
    while (bit() == 0) {
      if (failed_ || ++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + bits(zeros);
  }
  std::int32_t se() {
    // Odd codes are positive, even ones negative or zero: 1, 2, 3, 4 give 1, -1, 2, -2.
    const std::uint32_t k = ue();
    return (k & 1) != 0 ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

void skip_scaling_list(BitReader& r, int size) {
  // The values are of no use here, but how many codes follow depends on them: once `next` is 0,
  // the rest of the list is implied and takes no more bits.
  int last = 8, next = 8;
  for (int j = 0; j < size && !r.failed(); ++j) {
    if (next != 0) next = (last + r.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

}  // namespace

std::vector<std::span<const std::uint8_t>> length_prefixed_nals(std::span<const std::uint8_t> sample, int length_size) {
  std::vector<std::span<const std::uint8_t>> nals;
  std::size_t at = 0;
  while (at < sample.size()) {
    // Lengths are checked against what is left, so `at` never passes the end. One bad length
    // discards the whole sample, not just its tail.
    if (sample.size() - at < static_cast<std::size_t>(length_size)) return {};
    std::size_t length = 0;
    for (int i = 0; i < length_size; ++i) length = (length << 8) | sample[at + static_cast<std::size_t>(i)];
    at += static_cast<std::size_t>(length_size);
    if (length > sample.size() - at) return {};
    nals.push_back(sample.subspan(at, length));
    at += length;
  }
  return nals;
}

std::vector<std::span<const std::uint8_t>> annex_b_nals(std::span<const std::uint8_t> data) {
  std::vector<std::span<const std::uint8_t>> nals;
  const std::size_t n = data.size();
  std::size_t start = n;  // of the NAL being read
  std::size_t i = 0;
  while (i + 2 < n) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (start < n) {
        std::size_t end = i;
        while (end > start && data[end - 1] == 0) --end;  // the zero of a four-byte start code, trailing zeros
        nals.push_back(data.subspan(start, end - start));
      }
      i += 3;
      start = i;
      continue;
    }
    ++i;
  }
  if (start < n) {
    std::size_t end = n;
    while (end > start && data[end - 1] == 0) --end;
    nals.push_back(data.subspan(start, end - start));
  }
  return nals;
}

void append_length_prefixed(Bytes& out, std::span<const std::uint8_t> nal) {
  const auto length = static_cast<std::uint32_t>(nal.size());
  out.push_back(static_cast<std::uint8_t>(length >> 24));
  out.push_back(static_cast<std::uint8_t>(length >> 16));
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), nal.begin(), nal.end());
}

std::optional<AvcConfig> parse_avc_config(std::span<const std::uint8_t> x) {
  if (x.size() < 7 || x[0] != 1) return std::nullopt;
  AvcConfig config;
  config.length_size = (x[4] & 3) + 1;
  std::size_t at = 5;
  const auto read_sets = [&](int count, std::vector<Bytes>& into) {
    for (int i = 0; i < count; ++i) {
      if (at + 2 > x.size()) return false;
      const std::size_t length = (std::size_t{x[at]} << 8) | x[at + 1];
      at += 2;
      if (length == 0 || length > x.size() - at) return false;
      into.emplace_back(x.begin() + static_cast<std::ptrdiff_t>(at),
                        x.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
    }
    return true;
  };
  // Evaluated strictly left to right: `at` moves past one count, then its sets, then the second
  // count, whose byte may be missing and is checked for first.
  if (!read_sets(x[at++] & 0x1f, config.sps) || at >= x.size() || !read_sets(x[at++], config.pps)) return std::nullopt;
  if (config.sps.empty() || config.pps.empty()) return std::nullopt;
  return config;
}

std::optional<SpsFacts> parse_sps(std::span<const std::uint8_t> nal) {
  if (nal_type(nal) != NalSps) return std::nullopt;
  BitReader r(nal.subspan(1));
  SpsFacts f;
  f.profile_idc = static_cast<int>(r.bits(8));
  f.constraint_flags = static_cast<int>(r.bits(8));
  f.level_idc = static_cast<int>(r.bits(8));
  if (r.ue() > 31) return std::nullopt;  // seq_parameter_set_id
  switch (f.profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135: {
      f.chroma_format_idc = static_cast<int>(r.ue());
      if (f.chroma_format_idc > 3) return std::nullopt;
      if (f.chroma_format_idc == 3) r.bit();  // separate_colour_plane_flag
      f.bit_depth_luma = 8 + static_cast<int>(r.ue());
      f.bit_depth_chroma = 8 + static_cast<int>(r.ue());
      r.bit();  // qpprime_y_zero_transform_bypass_flag
      if (r.bit() != 0) {
        const int lists = f.chroma_format_idc != 3 ? 8 : 12;
        for (int i = 0; i < lists; ++i)
          if (r.bit() != 0) skip_scaling_list(r, i < 6 ? 16 : 64);
      }
      break;
    }
    default: break;
  }
  // From here fields are read only to reach max_num_ref_frames; each must be consumed exactly as
  // coded, or every later value shifts.
  r.ue();  // log2_max_frame_num_minus4
  const std::uint32_t poc_type = r.ue();
  if (poc_type == 0) {
    r.ue();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (poc_type == 1) {
    r.bit();
    r.se();
    r.se();
    const std::uint32_t cycle = r.ue();
    if (cycle > 255) return std::nullopt;
    for (std::uint32_t i = 0; i < cycle; ++i) r.se();
  } else if (poc_type != 2) {
    return std::nullopt;
  }
  f.max_num_ref_frames = static_cast<int>(r.ue());
  if (r.failed() || f.max_num_ref_frames > 16 || f.bit_depth_luma > 14) return std::nullopt;
  return f;
}

std::string profile_name(int profile_idc) {
  switch (profile_idc) {
    case 66: return "baseline";
    case 77: return "main";
    case 100: return "high";
    default: return {};
  }
}

}  // namespace StandardEffects::splice
