// The allocator of picture pixels: large buffers the kernel can back with
// huge pages.
//
//   picture::PixelBuffer pixels(1920 * 1080 * 4);   // used as a std::vector<std::uint8_t>
//
// A buffer of huge_page (2 MiB) or more is allocated 2 MiB-aligned, its size
// rounded up to a whole number of 2 MiB pages, and (on Linux) advised with
// madvise(MADV_HUGEPAGE): a 1920x1080 picture is then four page faults
// instead of two thousand when it is first written, and its rows stay within
// a few TLB entries. Smaller buffers are 64-byte aligned (one cache line).
// The advice is a hint: where the kernel has no huge pages to give, or the
// platform has no madvise, the buffer is ordinary memory. Standard library
// only, apart from that one call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace StandardEffects::picture {

template <class T>
class PictureAllocator {
 public:
  using value_type = T;
  static constexpr std::size_t huge_page = std::size_t{2} << 20;
  static constexpr std::size_t line_alignment = 64;

  PictureAllocator() noexcept = default;
  template <class U>
  PictureAllocator(const PictureAllocator<U>&) noexcept {}

  // Out of line: inlined, GCC 12 loses track of the size through the aligned
  // operator new and warns of a write past the end (-Wstringop-overflow).
  [[gnu::noinline]] T* allocate(std::size_t n) {
    if (n > max_size()) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < huge_page) return static_cast<T*>(::operator new (bytes, std::align_val_t{line_alignment}));
    const std::size_t rounded = round_up(bytes);
    void* p = ::operator new (rounded, std::align_val_t{huge_page});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure leaves ordinary pages
#endif
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < huge_page) {
      ::operator delete (p, std::align_val_t{line_alignment});
    } else {
      ::operator delete (p, std::align_val_t{huge_page});
    }
  }

  static constexpr std::size_t max_size() noexcept { return (SIZE_MAX - huge_page) / sizeof(T); }

  /// The bytes a buffer of `bytes` actually occupies.
  static constexpr std::size_t round_up(std::size_t bytes) noexcept {
    return bytes < huge_page ? bytes : (bytes + huge_page - 1) / huge_page * huge_page;
  }

  template <class U>
  friend constexpr bool operator==(const PictureAllocator&, const PictureAllocator<U>&) noexcept {
    return true;
  }
};

/// The pixel bytes of a picture: a vector of bytes in a PictureAllocator
/// buffer, whose copies, growth and fills are single memcpy and memset calls
/// (std::vector with an allocator of its own copies byte by byte). New bytes
/// are zero, as in std::vector.
class PixelBuffer {
 public:
  using value_type = std::uint8_t;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = std::uint8_t&;
  using const_reference = const std::uint8_t&;
  using pointer = std::uint8_t*;
  using const_pointer = const std::uint8_t*;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  PixelBuffer() noexcept = default;
  explicit PixelBuffer(std::size_t n) { resize(n); }
  PixelBuffer(std::size_t n, std::uint8_t value) { assign(n, value); }
  PixelBuffer(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
  template <std::input_iterator It>
  PixelBuffer(It first, It last) {
    assign(first, last);
  }
  PixelBuffer(const PixelBuffer& other) { assign(other.begin(), other.end()); }
  PixelBuffer(PixelBuffer&& other) noexcept { swap(other); }
  PixelBuffer& operator=(const PixelBuffer& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  PixelBuffer& operator=(PixelBuffer&& other) noexcept {
    PixelBuffer(std::move(other)).swap(*this);
    return *this;
  }
  ~PixelBuffer() { release(); }

  void swap(PixelBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  static constexpr std::size_t max_size() noexcept { return PictureAllocator<std::uint8_t>::max_size(); }

  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  const_iterator cbegin() const noexcept { return data_; }
  const_iterator cend() const noexcept { return data_ + size_; }

  std::uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const noexcept { return data_[i]; }
  std::uint8_t& front() noexcept { return data_[0]; }
  std::uint8_t& back() noexcept { return data_[size_ - 1]; }
  const std::uint8_t& front() const noexcept { return data_[0]; }
  const std::uint8_t& back() const noexcept { return data_[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > capacity_) reallocate(n);
  }
  void resize(std::size_t n) { resize(n, 0); }
  void resize(std::size_t n, std::uint8_t value) {
    reserve(n);
    if (n > size_) std::memset(data_ + size_, value, n - size_);
    size_ = n;
  }
  void assign(std::size_t n, std::uint8_t value) {
    clear();
    resize(n, value);
  }
  template <std::input_iterator It>
  void assign(It first, It last) {
    if constexpr (std::contiguous_iterator<It> && sizeof(std::iter_value_t<It>) == 1) {
      const auto n = static_cast<std::size_t>(last - first);
      if (n > capacity_) {
        PixelBuffer fresh;  // `first` may point into this buffer
        fresh.reallocate(n);
        if (n != 0) std::memcpy(fresh.data_, std::to_address(first), n);
        fresh.size_ = n;
        swap(fresh);
      } else {
        if (n != 0) std::memmove(data_, std::to_address(first), n);
        size_ = n;
      }
    } else {
      PixelBuffer fresh;
      for (; first != last; ++first) fresh.push_back(static_cast<std::uint8_t>(*first));
      swap(fresh);
    }
  }
  void push_back(std::uint8_t value) {
    if (size_ == capacity_) reallocate(capacity_ < 32 ? 64 : capacity_ * 2);
    data_[size_++] = value;
  }
  void pop_back() noexcept { --size_; }
  void clear() noexcept { size_ = 0; }
  void shrink_to_fit() {
    if (capacity_ > size_) {
      PixelBuffer(*this).swap(*this);
    }
  }

  friend bool operator==(const PixelBuffer& a, const PixelBuffer& b) noexcept {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
  }

 private:
  // Moves the bytes to a buffer of `n` (>= size_) bytes.
  void reallocate(std::size_t n) {
    PictureAllocator<std::uint8_t> allocator;
    std::uint8_t* fresh = allocator.allocate(n);
    const std::size_t keep = std::min(size_, n);
    if (keep != 0) std::memcpy(fresh, data_, keep);
    release();
    data_ = fresh;
    size_ = keep;
    capacity_ = n;
  }
  void release() noexcept {
    if (data_ != nullptr) PictureAllocator<std::uint8_t>().deallocate(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace StandardEffects::picture
