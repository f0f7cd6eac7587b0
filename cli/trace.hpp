// `effects trace`: the surface operations of one frame, as JSON Lines.
#pragma once

#include <string>

#include "component/errors.hpp"
#include "recording/recording_surface.hpp"

namespace StandardEffects::cli {

/// One operation as its trace line, without the newline:
///   {"surface":"player","op":"PaintPicture","picture":"new","args":[{"single":0},...]}
std::string trace_line(const recording::Operation& op);

/// The closing line: {"result":"ok"} or
/// {"result":"error","error":"surface-failure","message":"...","code":7}.
std::string result_line(const EffectError* error);

}  // namespace StandardEffects::cli
