// The allocator of picture pixels: large buffers the kernel can back with
// huge pages.
//
//   picture::PixelBuffer pixels(1920 * 1080 * 4);   // a std::vector<std::uint8_t> in all but its allocator
//
// A buffer of kHugePage (2 MiB) or more is allocated 2 MiB-aligned, its size
// rounded up to a whole number of 2 MiB pages, and (on Linux) advised with
// madvise(MADV_HUGEPAGE): a 1920x1080 picture is then four page faults
// instead of two thousand when it is first written, and its rows stay within
// a few TLB entries. Smaller buffers are 64-byte aligned (one cache line).
// The advice is a hint: where the kernel has no huge pages to give, or the
// platform has no madvise, the buffer is ordinary memory. Standard library
// only, apart from that one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace StandardEffects::picture {

template <class T>
class PictureAllocator {
 public:
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kLineAlignment = 64;

  PictureAllocator() noexcept = default;
  template <class U>
  PictureAllocator(const PictureAllocator<U>&) noexcept {}

  // Out of line: inlined, GCC 12 loses track of the size through the aligned
  // operator new and warns of a write past the end (-Wstringop-overflow).
  [[gnu::noinline]] T* allocate(std::size_t n) {
    if (n > max_size()) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes, std::align_val_t{kLineAlignment}));
    const std::size_t rounded = round_up(bytes);
    void* p = ::operator new(rounded, std::align_val_t{kHugePage});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure leaves ordinary pages
#endif
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      ::operator delete(p, std::align_val_t{kLineAlignment});
    } else {
      ::operator delete(p, std::align_val_t{kHugePage});
    }
  }

  static constexpr std::size_t max_size() noexcept { return (SIZE_MAX - kHugePage) / sizeof(T); }

  /// The bytes a buffer of `bytes` actually occupies.
  static constexpr std::size_t round_up(std::size_t bytes) noexcept {
    return bytes < kHugePage ? bytes : (bytes + kHugePage - 1) / kHugePage * kHugePage;
  }

  template <class U>
  friend constexpr bool operator==(const PictureAllocator&, const PictureAllocator<U>&) noexcept {
    return true;
  }
};

/// The pixel bytes of a picture.
using PixelBuffer = std::vector<std::uint8_t, PictureAllocator<std::uint8_t>>;

}  // namespace StandardEffects::picture
