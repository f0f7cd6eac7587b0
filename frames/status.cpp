/*
 * Turns the C interface's numbers into names and the component's failures into statuses. Choice
 * names come from the render tables by position, which the compile-time checks make equal to the
 * value; status names are searched for by value. A number with no name gives nullptr rather than a
 * throw, so a caller can count upwards through a list until it ends.
 */
#include "frames/status.hpp"

#include <span>

#include "render/look.hpp"

namespace StandardEffects::frames {
namespace {

template <class T>
const char* nth_name(std::span<const render::Named<T>> names, std::int32_t value) {
  // With four names, 3 gives the last one and 4 gives nullptr.
  if (value < 0 || static_cast<std::size_t>(value) >= names.size()) return nullptr;
  return names[static_cast<std::size_t>(value)].name.data();  // literals: NUL-terminated
}

// The look's tables hold the choices in the order of their values, which
// are the C interface's numbers.
template <class T, std::size_t N>
constexpr bool in_value_order(const render::Named<T> (&names)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(names[i].value) != i) return false;
  return true;
}
// nth_name indexes by value, so two swapped entries would give wrong names; here they stop the
// build.
static_assert(in_value_order(render::fit_names) && in_value_order(render::filter_names) &&
              in_value_order(render::ease_names));
// Table order says nothing of the C constants, so these tie enumerators to them directly.
static_assert(static_cast<int>(render::Fit::Cover) == EFFECTS_FIT_COVER &&
              static_cast<int>(render::Fit::None) == EFFECTS_FIT_NONE);
static_assert(static_cast<int>(raster::Filter::Smooth) == EFFECTS_FILTER_SMOOTH &&
              static_cast<int>(raster::Filter::Nearest) == EFFECTS_FILTER_NEAREST);
static_assert(static_cast<int>(render::Ease::InOut) == EFFECTS_EASE_IN_OUT &&
              static_cast<int>(render::Ease::Linear) == EFFECTS_EASE_LINEAR);

}  // namespace

const char* status_name(effects_status status) {
  for (const StatusName& s : status_names)
    if (s.status == status) return s.name.data();
  return nullptr;
}

const char* choice_name(std::int32_t kind, std::int32_t value) {
  switch (kind) {
    case EFFECTS_CHOICE_FIT: return nth_name<render::Fit>(render::fit_names, value);
    case EFFECTS_CHOICE_FILTER: return nth_name<raster::Filter>(render::filter_names, value);
    case EFFECTS_CHOICE_EASE: return nth_name<render::Ease>(render::ease_names, value);
    // Statuses run downwards from EFFECTS_FALSE, so they cannot go through nth_name, which refuses
    // negative values.
    case EFFECTS_CHOICE_STATUS: return status_name(value);
    default: return nullptr;
  }
}

// Error derives from std::runtime_error, so a handler for std::invalid_argument does not catch
// this.
void invalid(const std::string& message) { throw Error(EFFECTS_E_INVALID_ARGUMENT, message); }

effects_status status_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TypeMismatch: return EFFECTS_E_TYPE_MISMATCH;
    case ErrorKind::SurfaceNotSet: return EFFECTS_E_SURFACE_NOT_SET;
    case ErrorKind::DivisionByZero: return EFFECTS_E_DIVISION_BY_ZERO;
    case ErrorKind::InvalidOperation: return EFFECTS_E_INVALID_OPERATION;
    case ErrorKind::Overflow: return EFFECTS_E_OVERFLOW;
    case ErrorKind::SurfaceFailure: return EFFECTS_E_SURFACE_FAILURE;
  }
  // Reached only by a kind with no case above; without a default, compilers can warn when an
  // enumerator is left out.
  return EFFECTS_E_INTERNAL;
}

}  // namespace StandardEffects::frames
