// Effect files on the command line: `effects show`, `effects check`, and the
// `--effect-file` option of render, trace and gallery.
#pragma once

#include <string>
#include <vector>

#include "component/custom_effect.hpp"
#include "gl/shader.hpp"

namespace StandardEffects::cli {

/// A numbered effect as an effect file: a comment naming its family, then
/// its effect line, its description from the catalogue and its table.
std::string show_numbered_effect(std::int16_t effect);

/// The effect of `--effect-file FILE` that `--effect NAME` names; with no
/// name, the file must hold exactly one effect. A file that does not parse
/// throws its effect_text::ParseError; a name that is not there, or a
/// missing name where the file holds several, is a UsageError.
CustomEffect effect_from_file(const std::string& file, const std::string& name);

/// Whether `--effect-file FILE` names a shader: FILE ends in .glsl, in any case.
bool is_shader_file(const std::string& file);

/// The shader of `--effect-file FILE.glsl` with `--param KEY=VALUE` set:
/// VALUE as gl::Shader::set reads it, or a picture file for a sampler2D.
/// A file that cannot be read or whose parameters cannot be read throws
/// gl::ShaderError; a parameter that is not there or a value that will not
/// do, and a picture parameter left without one, are UsageErrors.
gl::Shader shader_from_file(const std::string& file, const std::vector<std::string>& params);

/// `effects list --glsl DIR`: the shaders of a folder (its .glsl files, by
/// name), each with its parameters, their types and defaults, as a table or
/// as JSON. A file whose parameters cannot be read is written to standard
/// error and counted in `unreadable`; the others are listed. A folder that
/// cannot be read is a UsageError.
std::string list_shaders(const std::string& folder, bool json, int& unreadable);

}  // namespace StandardEffects::cli
