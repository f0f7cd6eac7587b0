// Small helpers shared by the imageio tests.
#pragma once

#include "tests/support/temp_dir.hpp"
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace StandardEffects::imageio::testing {

using StandardEffects::testing::TempDir;

// Reads in binary mode so that no byte is translated. An empty file gives an empty vector; one
// that can't be opened throws.
inline std::vector<std::byte> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i) bytes[i] = static_cast<std::byte>(chars[i]);
  return bytes;
}

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& file, const void* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // One check covers both steps: if the open failed, the write leaves the stream in its failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}
inline void write_bytes(const std::filesystem::path& file, const std::vector<std::byte>& bytes) {
  write_bytes(file, bytes.data(), bytes.size());
}
inline void write_text(const std::filesystem::path& file, const std::string& text) {
  write_bytes(file, text.data(), text.size());
}

inline mode_t permissions_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + file.string());
  // Drops the file type bits and keeps the permissions with setuid, setgid and sticky: 0100640
  // becomes 0640.
  return st.st_mode & 07777;
}

/// Sets the umask for the lifetime of the object.
class ScopedUmask {
 public:
  // umask can only be read by setting it, so the old value is taken from the same call. The mask
  // belongs to the whole process, so files created by other threads in the meantime are affected
  // too.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  // A copy would restore the mask a second time, possibly after someone else had changed it.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace StandardEffects::imageio::testing
