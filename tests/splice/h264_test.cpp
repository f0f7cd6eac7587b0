// The H.264 pieces splicing reads and writes: NAL units in both framings,
// avcC records, and what a sequence parameter set says, on records written
// by x264 and on damaged ones.
#include "splice/h264.hpp"

#include <gtest/gtest.h>

namespace StandardEffects::splice {
namespace {

// avcC of a 320x240 main-profile stream, level 1.3, from x264 -refs 3 (it keeps
// one more for its pyramid of B-frames: max_num_ref_frames 4).
const Bytes main_record = {0x01, 0x4d, 0x40, 0x0d, 0xff, 0xe1, 0x00, 0x18, 0x67, 0x4d, 0x40, 0x0d, 0xec, 0xa0,
                           0xa0, 0xfd, 0x80, 0x88, 0x00, 0x00, 0x03, 0x00, 0x08, 0x00, 0x00, 0x03, 0x01, 0xe0,
                           0x78, 0xa1, 0x4c, 0xb0, 0x01, 0x00, 0x05, 0x68, 0xeb, 0xe3, 0xcb, 0x20};
// avcC of a High 10 stream (10-bit 4:2:0).
const Bytes high10_record = {0x01, 0x6e, 0x00, 0x0d, 0xff, 0xe1, 0x00, 0x19, 0x67, 0x6e, 0x00, 0x0d,
                             0xa6, 0xcd, 0x94, 0x14, 0x1f, 0xb0, 0x11, 0x00, 0x00, 0x03, 0x00, 0x01,
                             0x00, 0x00, 0x03, 0x00, 0x3c, 0x0f, 0x14, 0x29, 0x96, 0x01, 0x00, 0x06,
                             0x68, 0xeb, 0xe3, 0xcb, 0x22, 0xc0, 0xfd, 0xfa, 0xfa, 0x00};

TEST(H264, AnAvcRecordGivesItsParameterSetsAndTheirFacts) {
  const std::optional<AvcConfig> main = parse_avc_config(main_record);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->length_size, 4);
  ASSERT_EQ(main->sps.size(), 1u);
  ASSERT_EQ(main->pps.size(), 1u);
  EXPECT_EQ(nal_type(main->sps[0]), NalSps);
  EXPECT_EQ(nal_type(main->pps[0]), NalPps);
  const std::optional<SpsFacts> facts = parse_sps(main->sps[0]);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->profile_idc, 77);
  EXPECT_EQ(facts->level_idc, 13);
  EXPECT_EQ(facts->max_num_ref_frames, 4);  // read past the emulation prevention bytes
  EXPECT_EQ(facts->bit_depth_luma, 8);
  EXPECT_EQ(profile_name(facts->profile_idc), "main");

  const std::optional<AvcConfig> high10 = parse_avc_config(high10_record);
  ASSERT_TRUE(high10);
  const std::optional<SpsFacts> deep = parse_sps(high10->sps[0]);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->profile_idc, 110);
  EXPECT_EQ(deep->chroma_format_idc, 1);
  EXPECT_EQ(deep->bit_depth_luma, 10);
  EXPECT_EQ(profile_name(deep->profile_idc), "");  // not matched by a re-encoded stretch
}

TEST(H264, DamagedRecordsAndSetsAreRefusedNotOverread) {
  EXPECT_FALSE(parse_avc_config(Bytes{}));
  EXPECT_FALSE(parse_avc_config(Bytes{0x00, 0x00, 0x00, 0x01, 0x67, 0x4d, 0x40}));  // Annex B, not avcC
  for (std::size_t cut = 0; cut < main_record.size(); ++cut)
    EXPECT_FALSE(parse_avc_config(std::span(main_record).first(cut))) << "cut at " << cut;
  const AvcConfig config = *parse_avc_config(main_record);
  const Bytes& sps = config.sps[0];
  for (std::size_t cut = 0; cut < 5; ++cut) EXPECT_FALSE(parse_sps(std::span(sps).first(cut))) << "cut at " << cut;
  EXPECT_FALSE(parse_sps(config.pps[0]));  // not a sequence parameter set
}

TEST(H264, NalUnitsSurviveTheChangeFromStartCodesToLengths) {
  // Three- and four-byte start codes, a trailing zero, a unit with 00 00 03 inside.
  const Bytes annex_b = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 0, 0, 3, 1, 9, 0};
  const auto nals = annex_b_nals(annex_b);
  ASSERT_EQ(nals.size(), 3u);
  EXPECT_EQ(Bytes(nals[0].begin(), nals[0].end()), (Bytes{0x67, 1, 2}));
  EXPECT_EQ(Bytes(nals[1].begin(), nals[1].end()), (Bytes{0x68, 3}));
  EXPECT_EQ(Bytes(nals[2].begin(), nals[2].end()), (Bytes{0x65, 0, 0, 3, 1, 9}));
  Bytes sample;
  for (const auto& nal : nals) append_length_prefixed(sample, nal);
  const auto back = length_prefixed_nals(sample);
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(Bytes(back[i].begin(), back[i].end()), Bytes(nals[i].begin(), nals[i].end()));
  EXPECT_EQ(nal_type(back[2]), NalIdr);
  // A length running past the sample's end gives nothing.
  sample[3] += 1;
  EXPECT_TRUE(length_prefixed_nals(sample).empty());
}

}  // namespace
}  // namespace StandardEffects::splice
