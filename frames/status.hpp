// The statuses every front end reports a failure with, and the failure that
// carries one. The numbers are the C interface's (standard_effects.h, the
// one definition: a public C header with nothing but declarations); their
// names are here, once, and the bindings read both from the library.
//
//   throw frames::Error(EFFECTS_E_INVALID_ARGUMENT, "options->fit 7 is outside 0 to 3");
//   catch (...) { frames::report_current([&](effects_status s, const char* m, std::int32_t code) { ... }); }
//
// Standard library only.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "component/effect_text.hpp"
#include "component/errors.hpp"
#include "standard_effects.h"

namespace StandardEffects::frames {

struct StatusName {
  effects_status status;
  std::string_view name;
};
// clang-format off
/// Every status, from EFFECTS_FALSE down without a gap (the bindings walk
/// them until the first number with no name).
inline constexpr StatusName status_names[] = {
    {EFFECTS_FALSE,                 "false"},
    {EFFECTS_OK,                    "ok"},
    {EFFECTS_E_TYPE_MISMATCH,       "type-mismatch"},
    {EFFECTS_E_SURFACE_NOT_SET,     "surface-not-set"},
    {EFFECTS_E_DIVISION_BY_ZERO,    "division-by-zero"},
    {EFFECTS_E_INVALID_OPERATION,   "invalid-operation"},
    {EFFECTS_E_OVERFLOW,            "overflow"},
    {EFFECTS_E_SURFACE_FAILURE,     "surface-failure"},
    {EFFECTS_E_INVALID_HANDLE,      "invalid-handle"},
    {EFFECTS_E_INVALID_ARGUMENT,    "invalid-argument"},
    {EFFECTS_E_OUT_OF_MEMORY,       "out-of-memory"},
    {EFFECTS_E_IO,                  "io-error"},
    {EFFECTS_E_NO_INTERFACE,        "no-interface"},
    {EFFECTS_E_CLASS_NOT_AVAILABLE, "class-not-available"},
    {EFFECTS_E_NO_AGGREGATION,      "no-aggregation"},
    {EFFECTS_E_NOT_REGISTERED,      "not-registered"},
    {EFFECTS_E_BAD_REGISTRY_ENTRY,  "bad-registry-entry"},
    {EFFECTS_E_MODULE_LOAD,         "module-load"},
    {EFFECTS_E_UNKNOWN_NAME,        "unknown-name"},
    {EFFECTS_E_MEMBER_NOT_FOUND,    "member-not-found"},
    {EFFECTS_E_BAD_ARG_COUNT,       "bad-argument-count"},
    {EFFECTS_E_INTERNAL,            "internal"},
    {EFFECTS_E_BUSY,                "busy"},
    {EFFECTS_E_BAD_EFFECT_TEXT,     "bad-effect-text"},
};
// clang-format on
constexpr bool statuses_run_down_without_gaps() {
  for (std::size_t i = 0; i < std::size(status_names); ++i)
    if (status_names[i].status != EFFECTS_FALSE - static_cast<effects_status>(i)) return false;
  return true;
}
static_assert(statuses_run_down_without_gaps());

/// The name of `status` ("invalid-argument"), or nullptr for a number that
/// is no status. Static storage, NUL-terminated.
const char* status_name(effects_status status);

/// The lists of choices the bindings read by number: the C interface's
/// EFFECTS_CHOICE_* kinds.
///   fit, filter, ease  value 0, 1, ... as the C interface numbers them
///                      ("contain" is EFFECTS_FIT_CONTAIN);
///   status             a status (status_name).
/// nullptr for a kind or value not in the lists.
const char* choice_name(std::int32_t kind, std::int32_t value);

/// A failure a front end reports with `status`; the message speaks in the
/// front end's own terms (the C interface's fields, "options->frames").
class Error : public std::runtime_error {
 public:
  Error(effects_status status, const std::string& message) : std::runtime_error(message), status_(status) {}
  effects_status status() const { return status_; }

 private:
  effects_status status_;
};

/// Throws Error with EFFECTS_E_INVALID_ARGUMENT.
[[noreturn]] void invalid(const std::string& message);

/// The status of a failure of the component (EffectError).
effects_status status_of(ErrorKind kind);

/// Calls `report(status, message, surface_code)` for the exception being
/// handled (call it inside a catch block) and returns the status: an Error
/// its own, the component's failures their kinds', effect text that does
/// not parse EFFECTS_E_BAD_EFFECT_TEXT, no memory EFFECTS_E_OUT_OF_MEMORY,
/// std::invalid_argument EFFECTS_E_INVALID_ARGUMENT, anything else
/// EFFECTS_E_INTERNAL. A front end that knows more kinds catches them first.
template <class Report>
effects_status report_current(Report&& report) noexcept {
  const auto reported = [&](effects_status status, const char* message, std::int32_t code = 0) {
    report(status, message, code);
    return status;
  };
  try {
    throw;
  } catch (const Error& e) {
    return reported(e.status(), e.what());
  } catch (const EffectError& e) {
    return reported(status_of(e.kind()), e.what(), e.surface_code().value_or(0));
  } catch (const effect_text::ParseError& e) {
    return reported(EFFECTS_E_BAD_EFFECT_TEXT, e.what());
  } catch (const std::bad_alloc&) {
    return reported(EFFECTS_E_OUT_OF_MEMORY, "out of memory");
  } catch (const std::length_error& e) {
    return reported(EFFECTS_E_OUT_OF_MEMORY, e.what());
  } catch (const std::invalid_argument& e) {
    return reported(EFFECTS_E_INVALID_ARGUMENT, e.what());
  } catch (const std::exception& e) {
    return reported(EFFECTS_E_INTERNAL, e.what());
  } catch (...) {
    return reported(EFFECTS_E_INTERNAL, "unknown failure");
  }
}

}  // namespace StandardEffects::frames
