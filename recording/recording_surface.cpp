/*
 * Answers picture box calls without drawing anything and notes each one in a journal shared
 * between surfaces. A surface call builds its entry with made_on and hands it to Journal::record,
 * which appends it and decides whether it fails. Surfaces and their pictures hold the journal by
 * shared_ptr, so their destructors can still write to it.
 */
#include "recording/recording_surface.hpp"

#include <utility>

namespace StandardEffects::recording {
namespace {

Operation made_on(const std::string& surface, OperationKind kind) {
  Operation op;
  op.surface = surface;
  op.kind = kind;
  return op;
}

}  // namespace

const char* operation_name(OperationKind kind) {
  switch (kind) {
    case OperationKind::ScaleWidth: return "ScaleWidth";
    case OperationKind::ScaleHeight: return "ScaleHeight";
    case OperationKind::Image: return "Image";
    case OperationKind::PaintPicture: return "PaintPicture";
  }
  return "?";
}

void Journal::fail_at(int k, std::int32_t code) {
  // The index is absolute: with 5 operations recorded, k = 2 gives 5 + 2 - 1 = 6, the second one
  // from now. A k below 1 cancels a pending failure.
  fail_index_ =
      k >= 1 ? std::optional<std::size_t>(operations_.size() + static_cast<std::size_t>(k) - 1) : std::nullopt;
  fail_code_ = code;
}

SurfaceStatus Journal::record(Operation op) {
  // Compared before the push, while the size is still the index this operation will get. A failed
  // operation is recorded too.
  const bool fail = fail_index_ && *fail_index_ == operations_.size();
  op.failed = fail;
  operations_.push_back(std::move(op));
  return fail ? SurfaceStatus::failure(fail_code_) : SurfaceStatus::success();
}

RecordedPicture::RecordedPicture(std::string source, std::shared_ptr<Journal> journal)
    : source_(std::move(source)), journal_(std::move(journal)) {
  ++journal_->live_pictures_;
}

RecordedPicture::~RecordedPicture() { --journal_->live_pictures_; }

RecordingSurface::RecordingSurface(std::string name, float scale_width, float scale_height,
                                   std::shared_ptr<Journal> journal)
    : name_(std::move(name)), scale_width_(scale_width), scale_height_(scale_height), journal_(std::move(journal)) {}

RecordingSurface::~RecordingSurface() { journal_->destroyed_.push_back(name_); }

SurfaceResult<float> RecordingSurface::ScaleWidth() {
  // The stored width is returned even beside a failure status.
  return {scale_width_, journal_->record(made_on(name_, OperationKind::ScaleWidth))};
}

SurfaceResult<float> RecordingSurface::ScaleHeight() {
  return {scale_height_, journal_->record(made_on(name_, OperationKind::ScaleHeight))};
}

SurfaceResult<PictureRef> RecordingSurface::Image() {
  const SurfaceStatus status = journal_->record(made_on(name_, OperationKind::Image));
  // Returning before a picture is made leaves the live count unchanged on failure.
  if (!status.ok()) return {nullptr, status};
  return {std::make_shared<RecordedPicture>(name_, journal_), status};
}

SurfaceStatus RecordingSurface::PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) {
  Operation op = made_on(name_, OperationKind::PaintPicture);
  const auto* recorded = dynamic_cast<const RecordedPicture*>(Picture.get());
  // The cast yields null both for a null picture and for one of another class, so Picture itself
  // tells them apart.
  op.picture = recorded ? recorded->source() : std::string(Picture ? "foreign" : "null");
  op.X1 = X1;
  op.Y1 = Y1;
  op.args = args;
  return journal_->record(std::move(op));
}

}  // namespace StandardEffects::recording
