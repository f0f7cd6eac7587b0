/*
 * Turns an error kind into fixed text; the returned views point at string literals, so they never
 * dangle.
 */
#include "component/errors.hpp"

namespace StandardEffects {

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeMismatch: return "type-mismatch";
    case ErrorKind::SurfaceNotSet: return "surface-not-set";
    case ErrorKind::DivisionByZero: return "division-by-zero";
    case ErrorKind::InvalidOperation: return "invalid-operation";
    case ErrorKind::Overflow: return "overflow";
    case ErrorKind::SurfaceFailure: return "surface-failure";
  }
  // Reached only by a value outside the enumerators, such as ErrorKind(6) from a cast.
  return "unknown";
}

}  // namespace StandardEffects
