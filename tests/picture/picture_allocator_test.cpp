/*
 * Tests the memory behind picture pixels: the allocator's alignment and rounding on either side of
 * the huge-page size, and PixelBuffer's vector behaviour on top of it. The allocator is reached
 * both directly and through PixelBuffer and RgbaImage, whose pixels live in such a buffer. On
 * Linux one more test asks the kernel, through /proc/self/smaps, whether a large buffer's mapping
 * carries the huge-page advice.
 */
#include "picture/picture_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "picture/rgba_image.hpp"

namespace StandardEffects::picture {
namespace {

constexpr std::size_t huge_page = PictureAllocator<std::uint8_t>::huge_page;

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(PictureAllocator, SmallBuffersAreLineAlignedAndLargeOnesHugePageAligned) {
  struct Case {
    std::size_t bytes, alignment;
  };
  // The sizes huge_page - 1 and huge_page sit on the two sides of the switch from 64-byte to
  // huge-page alignment.
  for (const Case c : {Case{1, 64}, Case{4 * 640 * 480, 64}, Case{huge_page - 1, 64}, Case{huge_page, huge_page},
                       Case{1920 * 1080 * 4, huge_page}}) {
    const PixelBuffer buffer(c.bytes, 7);
    EXPECT_EQ(address(buffer.data()) % c.alignment, 0u) << c.bytes << " bytes";
    for (std::size_t i : {std::size_t{0}, c.bytes / 2, c.bytes - 1}) ASSERT_EQ(buffer[i], 7) << c.bytes << " bytes";
  }
  // 1920 * 1080 * 4 is 8,294,400 bytes, about 3.96 pages of 2 MiB, so it rounds up to 4; sizes
  // below one page, such as 100, stay as they are.
  EXPECT_EQ(PictureAllocator<std::uint8_t>::round_up(1920 * 1080 * 4), 4 * huge_page);
  EXPECT_EQ(PictureAllocator<std::uint8_t>::round_up(huge_page), huge_page);
  EXPECT_EQ(PictureAllocator<std::uint8_t>::round_up(100), 100u);
}

TEST(PictureAllocator, AnImpossibleSizeThrowsBadAlloc) {
  PictureAllocator<std::uint8_t> allocator;
  // Rounding this size up to whole huge pages would wrap around to a tiny number, so it has to be
  // refused before any memory is asked for.
  EXPECT_THROW((void)allocator.allocate(SIZE_MAX - 16), std::bad_alloc);
}

TEST(PictureAllocator, PicturesGrowCopyAndCompareAsByteVectors) {
  RgbaImage image = RgbaImage::filled(1024, 1024, {1, 2, 3, 4});  // 4 MiB: huge-page sized
  RgbaImage copy = image;
  EXPECT_EQ(copy.pixels, image.pixels);
  EXPECT_NE(copy.pixels.data(), image.pixels.data());
  copy.set(1023, 1023, {9, 9, 9, 9});
  EXPECT_NE(copy.pixels, image.pixels);
  PixelBuffer grown;
  for (int i = 0; i < 3'000'000; ++i) grown.push_back(static_cast<std::uint8_t>(i));  // crosses the 2 MiB line
  EXPECT_EQ(grown[2'999'999], static_cast<std::uint8_t>(2'999'999));
  grown.resize(10);
  grown.shrink_to_fit();
  EXPECT_EQ(grown.size(), 10u);
}

TEST(PixelBuffer, BehavesAsAVectorOfBytes) {
  PixelBuffer b(5, 9);
  b.resize(3);
  b.resize(8);  // new bytes are zero, as in std::vector
  EXPECT_EQ(b, (PixelBuffer{9, 9, 9, 0, 0, 0, 0, 0}));
  // Bytes 1 to 3 of 9 9 9 0 0 0 0 0 are 9, 9, 0; the source range lies in the buffer being
  // overwritten.
  b.assign(b.begin() + 1, b.begin() + 4);  // from its own bytes
  EXPECT_EQ(b, (PixelBuffer{9, 9, 0}));
  const std::vector<std::uint8_t> source{1, 2, 3, 4};
  PixelBuffer from_vector(source.begin(), source.end());
  EXPECT_EQ(std::vector<std::uint8_t>(from_vector.begin(), from_vector.end()), source);
  PixelBuffer moved = std::move(from_vector);
  EXPECT_EQ(moved.size(), 4u);
  EXPECT_TRUE(from_vector.empty());  // NOLINT: a moved-from buffer is empty
  from_vector = moved;
  EXPECT_EQ(from_vector, moved);
  EXPECT_NE(from_vector.data(), moved.data());
}

#if defined(__linux__)
// The flags of the mapping that holds `p`, as /proc/self/smaps lists them.
std::string mapping_flags(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    // Only a mapping's header line starts with two hex numbers joined by a dash; a field name may
    // start with a hex letter too, so the dash is checked.
    if (head >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = address(p) >= begin && address(p) < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

TEST(PictureAllocator, LargeBuffersAreAdvisedForHugePages) {
  std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(thp, modes) || modes.find("[never]") != std::string::npos)
    GTEST_SKIP() << "this kernel gives no transparent huge pages";
  const PixelBuffer large(1920 * 1080 * 4);
  const PixelBuffer small(64 * 1024);
  const std::string flags = mapping_flags(large.data());
  ASSERT_FALSE(flags.empty()) << "no mapping found in /proc/self/smaps";
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
  EXPECT_EQ(mapping_flags(small.data()).find(" hg"), std::string::npos);
}
#endif

}  // namespace
}  // namespace StandardEffects::picture
