// `effects trace`: the surface operations of one frame, as JSON Lines or
// as a table of its paints.
#pragma once

#include <string>
#include <vector>

#include "component/errors.hpp"
#include "recording/recording_surface.hpp"

namespace StandardEffects::cli {

/// One operation as its trace line, without the newline:
///   {"surface":"player","op":"PaintPicture","picture":"new","args":[{"single":0},...]}
std::string trace_line(const recording::Operation& op);

/// The paints of a trace as an aligned table, one row each, with a header;
/// then one line counting the operations and giving the result.
std::string trace_table(const std::vector<recording::Operation>& operations, const EffectError* error);

/// The closing line: {"result":"ok"} or
/// {"result":"error","error":"surface-failure","message":"...","code":7}.
std::string result_line(const EffectError* error);

}  // namespace StandardEffects::cli
