// The picture-surface interface that the effect component draws through.
//
// A host hands the component three objects that offer `PictureBox`: the
// new-picture holder, the old-picture holder and the player. The component
// uses four operations and nothing else:
//
//   ScaleWidth, ScaleHeight  the drawing area in the surface's own scale units
//   Image                    a picture of what a holder shows now
//   PaintPicture             paint a picture (or a part of it) on the player
//
// No operation throws for a failure: each reports a `SurfaceStatus`, success
// or a non-zero failure code of the surface's own choosing, and the component
// turns a failure into an `EffectError` that carries the code.
//
// PaintPicture's rules (what every implementation must do):
//   1. X1, Y1, Width1, Height1 place the destination rectangle on the surface;
//      X2, Y2, Width2, Height2 select the source rectangle in the picture. All
//      are in this surface's scale units; source coordinates address the
//      picture as if it lay at this surface's origin at its natural size.
//   2. Omitted X2 or Y2 is 0. Omitted Width2 or Height2 is the picture's whole
//      width or height (not reduced by X2 or Y2). Omitted Width1 or Height1 is
//      the source width or height, given or defaulted.
//   3. The source rectangle is stretched or squeezed onto the destination,
//      each direction on its own.
//   4. Only the part of the destination inside the surface is painted.
//   5. A destination point whose source point lies outside the picture keeps
//      its current content.
//   6. With Opcode omitted, painted points take the picture's colours.
//   7. The surface keeps what was painted on it until it is painted over.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>

#include "surface/object.hpp"

namespace StandardEffects {

/// Success (code 0) or a surface-defined, non-zero failure code.
class [[nodiscard]] SurfaceStatus {
 public:
  constexpr SurfaceStatus() = default;
  static constexpr SurfaceStatus success() { return {}; }
  static constexpr SurfaceStatus failure(std::int32_t code) { return SurfaceStatus{code}; }

  constexpr bool ok() const { return code_ == 0; }
  constexpr std::int32_t code() const { return code_; }

 private:
  constexpr explicit SurfaceStatus(std::int32_t code) : code_(code) {}
  std::int32_t code_ = 0;
};

/// A value read from a surface, or the failure that prevented it.
template <class T>
struct [[nodiscard]] SurfaceResult {
  T value{};
  SurfaceStatus status;

  constexpr bool ok() const { return status.ok(); }
};

/// A picture yielded by `PictureBox::Image`. Immutable and reference counted:
/// the component holds one only for the paint it is fetched for.
class Picture {
 public:
  virtual ~Picture() = default;
};
using PictureRef = std::shared_ptr<const Picture>;

/// One optional argument of PaintPicture: omitted, or a value of one of the
/// three kinds a caller can pass. The kind reaches the surface unchanged.
using OptionalArg = std::variant<std::monostate, double, float, std::int16_t>;

inline constexpr OptionalArg omitted{};

constexpr bool is_omitted(const OptionalArg& a) { return std::holds_alternative<std::monostate>(a); }

/// One callable made of several, for std::visit over an OptionalArg with one
/// lambda for each kind (a kind added to the variant and not handled fails to
/// compile):
///   std::visit(Overloaded{[](std::monostate) {...}, [](double d) {...},
///                         [](float f) {...}, [](std::int16_t i) {...}}, arg);
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // for compilers without aggregate deduction (Clang before 17)

/// The value of a given argument as a double (`fallback` when omitted).
constexpr double value_or(const OptionalArg& a, double fallback) {
  return std::visit(
      [fallback](auto v) {
        if constexpr (std::is_same_v<decltype(v), std::monostate>) {
          return fallback;
        } else {
          return static_cast<double>(v);
        }
      },
      a);
}

/// The seven optional arguments of PaintPicture, in their order.
/// Hosts write `{.Width1 = 240.0}` for a single given argument.
struct PaintArgs {
  OptionalArg Width1{}, Height1{}, X2{}, Y2{}, Width2{}, Height2{}, Opcode{};
};

/// The picture box: a drawing surface with a scale size, a persistent picture
/// and a stretch-blit. Obtained from a host object with `query_picture_box`.
class PictureBox : public virtual Object {
 public:
  virtual SurfaceResult<float> ScaleWidth() = 0;
  virtual SurfaceResult<float> ScaleHeight() = 0;
  virtual SurfaceResult<PictureRef> Image() = 0;
  virtual SurfaceStatus PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) = 0;
};

/// Asks a host object for its picture box interface; null when it offers none.
inline std::shared_ptr<PictureBox> query_picture_box(const ObjectRef& object) {
  return std::dynamic_pointer_cast<PictureBox>(object);
}

}  // namespace StandardEffects
