// The one error type of the effect component.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace StandardEffects {

enum class ErrorKind : std::uint8_t {
  TypeMismatch,      // an object at binding does not offer the PictureBox interface
  SurfaceNotSet,     // a frame needed a member that is not bound
  DivisionByZero,    // floating-point division by zero before a paint
  InvalidOperation,  // floating-point invalid operation before a paint
  Overflow,          // floating-point overflow (or an out-of-range conversion) before a paint
  SurfaceFailure,    // a surface operation reported a failure code
};

/// "type-mismatch", "surface-not-set", "division-by-zero",
/// "invalid-operation", "overflow" or "surface-failure".
std::string_view error_kind_name(ErrorKind kind);

/// Raised by the component's operations. `what()` is a clear sentence;
/// `kind()` says which failure it is, and a surface failure carries the
/// surface's own code.
///
///   try { effects.sProcessEffect(n, v, m); }
///   catch (const EffectError& e) { if (e.kind() == ErrorKind::SurfaceFailure) log(*e.surface_code()); }
class EffectError : public std::runtime_error {
 public:
  EffectError(ErrorKind kind, const std::string& message, std::optional<std::int32_t> surface_code = {})
      : std::runtime_error(message), kind_(kind), surface_code_(surface_code) {}

  ErrorKind kind() const { return kind_; }
  std::optional<std::int32_t> surface_code() const { return surface_code_; }

 private:
  ErrorKind kind_;
  std::optional<std::int32_t> surface_code_;
};

}  // namespace StandardEffects
