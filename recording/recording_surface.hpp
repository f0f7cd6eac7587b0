// A picture box that draws nothing and records every operation made on it.
//
// Several recording surfaces share one `Journal`, so the journal holds the
// operations of all of them in the order they were made. The journal can be
// told to fail its K-th operation (counted over all its surfaces, from 1)
// with a given failure code. It also counts the pictures still alive and
// notes the order in which surfaces were destroyed.
//
//   auto journal = std::make_shared<Journal>();
//   auto player = std::make_shared<RecordingSurface>("player", 800, 600, journal);
//   ... run frames ...
//   for (const Operation& op : journal->operations()) ...
//
// Used by the tests and by `effects trace`; a host can bind one in place of a
// real surface to see exactly what the component asks of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "surface/picture_box.hpp"

namespace StandardEffects::recording {

enum class OperationKind : std::uint8_t { ScaleWidth, ScaleHeight, Image, PaintPicture };

const char* operation_name(OperationKind kind);

struct Operation {
  std::string surface;  // the name of the surface it was made on
  OperationKind kind = OperationKind::ScaleWidth;
  bool failed = false;  // the surface reported a failure code for it
  // PaintPicture only:
  std::string picture;  // the name of the surface whose Image was painted
  float X1 = 0, Y1 = 0;
  PaintArgs args;
};

class Journal {
 public:
  const std::vector<Operation>& operations() const { return operations_; }
  void clear() { operations_.clear(); }

  /// Fail the K-th operation from now on (1-based, over all surfaces) with `code`.
  void fail_at(int k, std::int32_t code);

  int live_pictures() const { return live_pictures_; }
  const std::vector<std::string>& destroyed() const { return destroyed_; }

 private:
  friend class RecordingSurface;
  friend class RecordedPicture;

  SurfaceStatus record(Operation op);

  std::vector<Operation> operations_;
  std::optional<std::size_t> fail_index_;  // index into operations_
  std::int32_t fail_code_ = 1;
  int live_pictures_ = 0;
  std::vector<std::string> destroyed_;
};

/// The picture that a RecordingSurface's Image yields: it remembers which
/// surface it came from.
class RecordedPicture : public Picture {
 public:
  RecordedPicture(std::string source, std::shared_ptr<Journal> journal);
  ~RecordedPicture() override;
  RecordedPicture(const RecordedPicture&) = delete;
  RecordedPicture& operator=(const RecordedPicture&) = delete;

  const std::string& source() const { return source_; }

 private:
  std::string source_;
  std::shared_ptr<Journal> journal_;
};

class RecordingSurface : public PictureBox {
 public:
  RecordingSurface(std::string name, float scale_width, float scale_height, std::shared_ptr<Journal> journal);
  ~RecordingSurface() override;
  RecordingSurface(const RecordingSurface&) = delete;
  RecordingSurface& operator=(const RecordingSurface&) = delete;

  const std::string& name() const { return name_; }
  void set_scale_size(float scale_width, float scale_height) {
    scale_width_ = scale_width;
    scale_height_ = scale_height;
  }

  SurfaceResult<float> ScaleWidth() override;
  SurfaceResult<float> ScaleHeight() override;
  SurfaceResult<PictureRef> Image() override;
  SurfaceStatus PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) override;

 private:
  std::string name_;
  float scale_width_, scale_height_;
  std::shared_ptr<Journal> journal_;
};

}  // namespace StandardEffects::recording
