/*
 * Turns a shader's source into a complete fragment shader and a list of settable parameters, and
 * turns a compiler's log back into places in the user's file. Parsing works on text alone: it
 * reads `#version`, collects uniforms with their defaults, moves the initializers of non-const
 * globals into a function, then joins prelude, file and main(). Text taken out becomes spaces and
 * newlines stay, so what remains keeps its line and column. `first_line_` and `extra_lines_`,
 * filled while joining, let `compile_error` map compiled lines back. `read_value` serves both the
 * defaults in the file and the values given to `set`.
 */
#include "gl/shader.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace StandardEffects::gl {
namespace {

// clang-format off
//                    type name      type               components
struct TypeRow { std::string_view name; ParamType type; int components; };
// The one table behind `find_type`, `type_name` and `component_count`, so a new type needs its row
// here. sampler2D has 0 components because its value is a picture, not numbers.
constexpr TypeRow type_rows[] = {
    {"float",     ParamType::Float,     1},
    {"int",       ParamType::Int,       1},
    {"bool",      ParamType::Bool,      1},
    {"vec2",      ParamType::Vec2,      2},
    {"vec3",      ParamType::Vec3,      3},
    {"vec4",      ParamType::Vec4,      4},
    {"ivec2",     ParamType::IVec2,     2},
    {"ivec3",     ParamType::IVec3,     3},
    {"ivec4",     ParamType::IVec4,     4},
    {"sampler2D", ParamType::Sampler2D, 0},
};
// clang-format on

const TypeRow* find_type(std::string_view name) {
  for (const TypeRow& row : type_rows)
    if (row.name == name) return &row;
  return nullptr;
}

// Bool is left out: `read_value` deals with bools before it asks this.
bool is_integer_type(ParamType type) {
  return type == ParamType::Int || type == ParamType::IVec2 || type == ParamType::IVec3 || type == ParamType::IVec4;
}

// The result is a view into the same characters, so it lives no longer than they do. The casts
// matter because isspace is undefined for a negative char, which a byte of UTF-8 text can be.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The lines are views into `text`, without their "\n" or "\r\n". Text that ends in a newline gives
// one more, empty line: "a\n" gives "a" and "". Empty text gives a single empty line, so the
// result is never empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// A line with its comments blanked, and the text of its `//` comment: where
// a parameter's default is written (the collection reads a default from
// there only, so a default in a block comment is no default).
struct ScannedLine {
  // As long as the line itself, so an index here is also an index into the raw line.
  std::string code;
  // What follows the two slashes, untrimmed; empty when the line has no such comment.
  std::string comment;
};

std::vector<ScannedLine> scan(const std::vector<std::string_view>& lines) {
  std::vector<ScannedLine> out(lines.size());
  // Carried from line to line, since a block comment may span several of them.
  bool in_block = false;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = lines[n];
    ScannedLine& s = out[n];
    s.code.assign(line.size(), ' ');
    std::size_t i = 0;
    while (i < line.size()) {
      if (in_block) {
        if (line.compare(i, 2, "*/") == 0) {
          in_block = false;
          i += 2;
        } else {
          ++i;
        }
        continue;
      }
      // Tested only outside a block comment, so slashes within one do not count. The rest of the
      // line is comment, hence the break.
      if (line.compare(i, 2, "//") == 0) {
        s.comment = std::string(line.substr(i + 2));
        break;
      }
      if (line.compare(i, 2, "/*") == 0) {
        in_block = true;
        i += 2;
        continue;
      }
      s.code[i] = line[i];
      ++i;
    }
  }
  return out;
}

// Two lists in step: `columns[i]` is where `words[i]` starts. The words are views into the code
// they were split from.
struct Words {
  std::vector<std::string_view> words;
  std::vector<std::size_t> columns;  // 1-based
};

// The identifiers and punctuation of a line of code.
Words words_of(std::string_view code) {
  Words w;
  std::size_t i = 0;
  while (i < code.size()) {
    if (std::isspace(static_cast<unsigned char>(code[i]))) {
      ++i;
      continue;
    }
    // A run of letters, digits and underscores is one word, any other character a word by itself:
    // "vec2 a;" gives "vec2", "a", ";" at columns 1, 6 and 7.
    std::size_t end = i + 1;
    if (is_word_char(code[i]))
      while (end < code.size() && is_word_char(code[end])) ++end;
    w.words.push_back(code.substr(i, end - i));
    w.columns.push_back(i + 1);
    i = end;
  }
  return w;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.append("'").append(text).append("'");
  return out;
}

// Checks the whole text by hand first and converts it only when every character fits, so "0.5x" is
// refused rather than read as 0.5.
bool read_number(std::string_view text, double& value) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // Digits, one point, an exponent: "5.", ".5", "1e-3" as GLSL writes them
  // (strtod would take hexadecimal and "inf" too).
  std::size_t i = text.front() == '-' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c)))
      digits = true;
    else if (c == '.' && !point)
      point = true;
    else
      break;
  }
  // A lone "-" or "." has no digit and is no number.
  if (!digits) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // An exponent needs at least one digit: "1e" and "1e-" are refused.
    if (i == start) return false;
  }
  if (i != text.size()) return false;
  // strtod needs a terminating zero, which a view does not promise.
  const std::string copy(text);
  value = std::strtod(copy.c_str(), nullptr);
  // A number too large for a double, such as "1e400", comes back infinite and is refused here;
  // `value` has been written by then, so callers must go by the result.
  return std::isfinite(value);
}

// Reads a value of `type` from "0.5", "true", "vec2(0.5, 1)", "0.5,1". One
// number sets every component, as a constructor does. Empty on success,
// else what is wrong.
std::string read_value(ParamType type, std::string_view text, std::array<double, 4>& out) {
  const int n = component_count(type);
  text = trimmed(text);
  const std::size_t open = text.find('(');
  // The constructor form. For "vec2(0.5, 1)" the parenthesis is at 4 and the length 12, so the 6
  // characters from 5 are kept: "0.5, 1". The name before it must be the parameter's own type.
  if (open != std::string_view::npos && !text.empty() && text.back() == ')') {
    const std::string_view head = trimmed(text.substr(0, open));
    if (head != type_name(type) && !(type == ParamType::Bool && head == "bool"))
      return "a " + std::string(type_name(type)) + " is not made by " + std::string(head) + "(...)";
    text = text.substr(open + 1, text.size() - open - 2);
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs at least once, so empty text gives one empty part, which is then refused as a value.
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(
        trimmed(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Either one number or exactly as many as the type has: "0.5,1" is refused for a vec3, "0.5" is
  // taken.
  if (parts.size() != 1 && parts.size() != static_cast<std::size_t>(n))
    return "it takes " + std::to_string(n) + " numbers, not " + std::to_string(parts.size());
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (type == ParamType::Bool) {
      if (parts[i] == "true" || parts[i] == "1")
        v[i] = 1;
      else if (parts[i] == "false" || parts[i] == "0")
        v[i] = 0;
      else
        return "a bool is true, false, 1 or 0";
      continue;
    }
    if (!read_number(parts[i], v[i])) return quoted(parts[i]).append(" is not a number");
    // Values are held as doubles, so whole types are checked here, along with the size that a
    // 32-bit int can hold.
    if (is_integer_type(type) && (v[i] != std::floor(v[i]) || std::fabs(v[i]) > 2147483647.0))
      return quoted(parts[i]).append(" is not a whole number");
  }
  // One number is spread over the rest: "0.5" for a vec3 becomes 0.5, 0.5, 0.5. With a full list
  // the loop does nothing.
  for (int i = static_cast<int>(parts.size()); i < n; ++i) v[static_cast<std::size_t>(i)] = v[0];
  // Written only once everything has been read, so a failure leaves the caller's value as it was.
  out = v;
  return {};
}

// Two lines, the source line and a caret under `column` (1-based; 0 is treated as 1). Tabs before
// the caret are copied into its line, so that it stays aligned whatever width the terminal gives a
// tab.
std::string excerpt_of(std::string_view line, std::size_t column) {
  if (line.empty()) return {};
  std::string caret(column > 0 ? column - 1 : 0, ' ');
  for (std::size_t i = 0; i < caret.size() && i < line.size(); ++i)
    if (line[i] == '\t') caret[i] = '\t';
  return "  " + std::string(line) + "\n  " + caret + "^";
}

// The shortest text that reads back as v.
std::string format_number(double v) {
  char buffer[40];
  // Whole numbers below 1e15 are written out in full, since "%g" with few digits would turn 100
  // into "1e+02". Negative zero is written as "0".
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", v == 0 ? 0.0 : v);
    return buffer;
  }
  // Adds digits until the text reads back as the same double; 17 significant digits are enough for
  // any of them. 0.1 stops at the first round.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    if (std::strtod(buffer, nullptr) == v) break;
  }
  return buffer;
}

// The wrapper: what the format gives a shader, then the file, then main().
// Every number is computed at full precision, as WebGL draws these shaders
// on the CPU: GLSL ES makes a fragment shader's ints mediump, and Mesa
// computes mediump values in 16 bits, where float(i) * 67123.3 is infinite.
constexpr std::string_view es1_prelude =
    "#define lowp highp\n"
    "#define mediump highp\n"
    "precision highp float;\n"
    "precision highp int;\n"
    "uniform sampler2D from, to;\n"
    "uniform float progress, ratio;\n"
    "varying vec2 effects_uv;\n"
    "vec4 getFromColor(vec2 uv) { return texture2D(from, uv); }\n"
    "vec4 getToColor(vec2 uv) { return texture2D(to, uv); }\n";
// The globals are set before transition() is called, because it may read them.
constexpr std::string_view es1_main =
    "void main() {\n  effects_globals();\n  gl_FragColor = transition(effects_uv);\n}\n";
// GLSL ES wants `#version` ahead of everything else, so it leads this prelude and the file's own
// is blanked by `parse`.
constexpr std::string_view es3_prelude =
    "#version 300 es\n"
    "#define lowp highp\n"
    "#define mediump highp\n"
    "precision highp float;\n"
    "precision highp int;\n"
    "uniform sampler2D from, to;\n"
    "uniform float progress, ratio;\n"
    "in vec2 effects_uv;\n"
    "out vec4 effects_colour;\n"
    "vec4 getFromColor(vec2 uv) { return texture(from, uv); }\n"
    "vec4 getToColor(vec2 uv) { return texture(to, uv); }\n";
constexpr std::string_view es3_main =
    "void main() {\n  effects_globals();\n  effects_colour = transition(effects_uv);\n}\n";

// Counts newlines, so a last line without one is not counted; callers add 1 where they need the
// number of a line.
std::size_t count_lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The text with its comments turned into spaces, each newline kept, so that
// every character stays at its place.
std::string without_comments(std::string_view text) {
  std::string out(text);
  std::size_t i = 0;
  while (i < out.size()) {
    if (out.compare(i, 2, "//") == 0) {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      out[i] = out[i + 1] = ' ';
      i += 2;
      // A comment that is never closed blanks everything to the end of the text.
      while (i < out.size() && out.compare(i, 2, "*/") != 0) {
        if (out[i] != '\n') out[i] = ' ';
        ++i;
      }
      for (int k = 0; k < 2 && i < out.size(); ++k) out[i++] = ' ';
    } else {
      ++i;
    }
  }
  return out;
}

// A global variable's initializer, moved into a function that main() calls
// first: GLSL ES wants a global's initializer to be a constant expression,
// and shaders written for WebGL initialise globals from uniforms, which
// WebGL's compilers take by initialising them that way.
struct Deferred {
  std::string name;
  // Offsets that hold in both the blanked code and the user's text, as the two have the same
  // length.
  std::size_t begin = 0, end = 0;  // the initializer's characters, after '='
};

// Finds the initializers of the globals of `code` (comments blanked) that
// are not const, and blanks them (with their '=') in `user`.
std::vector<Deferred> defer_global_initializers(const std::string& code, std::string& user) {
  // Kept in source order, so an initializer that reads an earlier global finds it already set.
  std::vector<Deferred> deferred;
  const auto word_at = [&](std::size_t at) {
    std::size_t end = at;
    while (end < code.size() && is_word_char(code[end])) ++end;
    return std::string_view(code).substr(at, end - at);
  };
  const auto handle = [&](std::size_t begin, std::size_t end) {  // [begin, end) ends before ';'
    // Takes one statement from outside all braces. It leaves alone whatever is not a plain
    // variable declaration, then walks the declared names one by one.
    std::size_t k = begin;
    const auto skip_space = [&] {
      while (k < end && std::isspace(static_cast<unsigned char>(code[k]))) ++k;
    };
    skip_space();
    std::string_view first = word_at(k);
    static constexpr std::string_view kept[] = {"uniform", "attribute", "varying", "const",     "precision",
                                                "struct",  "in",        "out",     "invariant", "return"};
    // A const must keep its initializer where it is declared, and the other words here do not
    // begin an ordinary global.
    if (first.empty() || std::find(std::begin(kept), std::end(kept), first) != std::end(kept)) return;
    if (first == "lowp" || first == "mediump" || first == "highp") {
      k += first.size();
      skip_space();
      first = word_at(k);
      if (first.empty()) return;
    }
    k += first.size();  // the type
    while (k < end) {
      skip_space();
      const std::string_view name = word_at(k);
      if (name.empty()) return;
      k += name.size();
      int depth = 0;
      std::size_t equals = std::string::npos;
      std::size_t stop = k;
      for (; stop < end; ++stop) {
        const char c = code[stop];
        // A parenthesis straight after the name, before any '=', means a function such as `float
        // f(vec2 p);`, which has nothing to move.
        if (depth == 0 && c == '(' && equals == std::string::npos) return;  // a function's prototype
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        // Only a comma outside brackets ends a variable: the one in `vec2 a = vec2(1.0, 2.0), b;`
        // between the numbers is at depth 1 and is passed over.
        if (depth == 0 && c == ',') break;
        if (depth == 0 && c == '=' && equals == std::string::npos) equals = stop;
      }
      if (equals != std::string::npos) {
        // For `float a = 1.0, b = progress;` this notes " 1.0" for a and " progress" for b, and
        // the user's text is left with `float a`, a comma, `b` and spaces between.
        deferred.push_back({std::string(name), equals + 1, stop});
        // Newlines survive, or the file's later lines would move up and the compiler's line
        // numbers would no longer match.
        for (std::size_t c = equals; c < stop; ++c)
          if (user[c] != '\n') user[c] = ' ';
      }
      k = stop + 1;
    }
  };
  int braces = 0;
  std::size_t statement = 0;  // where the statement at depth 0 starts
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    // A directive has no ';' of its own, so without this skip it would be read as the start of the
    // next declaration.
    if (c == '#' && braces == 0) {  // a preprocessor line
      while (i + 1 < code.size() && code[i + 1] != '\n') ++i;
      statement = i + 1;
      continue;
    }
    if (c == '{') ++braces;
    // The end of a function body also ends a statement, though no ';' follows it.
    if (c == '}' && --braces == 0) statement = i + 1;
    if (c == ';' && braces == 0) {
      handle(statement, i);
      statement = i + 1;
    }
  }
  return deferred;
}

}  // namespace

namespace {

// Builds "file:3:9: error: message", leaving out the column when it is 0 and both numbers when the
// line is 0; the excerpt goes on lines of its own.
std::string error_text(const std::string& file, std::size_t line, std::size_t column, const std::string& message,
                       const std::string& excerpt) {
  std::string out = file;
  if (line > 0) {
    out.append(":").append(std::to_string(line));
    if (column > 0) out.append(":").append(std::to_string(column));
  }
  out.append(": error: ").append(message);
  if (!excerpt.empty()) out.append("\n").append(excerpt);
  return out;
}

}  // namespace

// The base class is initialized first, so the text is built from `file` and `message` before they
// are moved into the members. The excerpt is kept only within what().
ShaderError::ShaderError(std::string file, std::size_t line, std::size_t column, std::string message,
                         std::string excerpt)
    : std::runtime_error(error_text(file, line, column, message, excerpt)),
      file_(std::move(file)),
      line_(line),
      column_(column),
      message_(std::move(message)) {}

std::string_view type_name(ParamType type) {
  for (const TypeRow& row : type_rows)
    if (row.type == type) return row.name;
  return "?";
}

int component_count(ParamType type) {
  for (const TypeRow& row : type_rows)
    if (row.type == type) return row.components;
  return 0;
}

// Writes the form `read_value` takes back, such as "1,0.5,0" for a vec3 or "true" for a bool; a
// picture has no text.
std::string Parameter::value_text() const {
  if (type == ParamType::Sampler2D) return {};
  std::string out;
  for (int i = 0; i < component_count(type); ++i) {
    if (i > 0) out += ',';
    const double v = value[static_cast<std::size_t>(i)];
    out += type == ParamType::Bool ? (v != 0 ? "true" : "false") : format_number(v);
  }
  return out;
}

Shader Shader::parse(std::string source, std::string file) {
  Shader s;
  s.file_ = std::move(file);
  std::string stem = s.file_;
  // The name is the file's without directory and last extension: "a/wipe.soft.glsl" gives
  // "wipe.soft". A dot in first place is kept, so ".glsl" does not end up empty.
  if (const std::size_t slash = stem.find_last_of('/'); slash != std::string::npos) stem.erase(0, slash + 1);
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
  s.name_ = stem;
  s.source_ = std::move(source);

  // These views point into `s.source_`, which must stay unchanged while they are used; the edits
  // further down are made on a copy.
  const std::vector<std::string_view> lines = split_lines(s.source_);
  const std::vector<ScannedLine> scanned = scan(lines);
  std::size_t version_line = 0;  // 1-based; 0 for none
  // Looks only at the first line that holds code, since a `#version` counts nowhere else; the
  // break below ends the search at that line whether it is one or not.
  for (std::size_t n = 0; n < scanned.size(); ++n) {
    const std::string_view code = trimmed(scanned[n].code);
    if (code.empty()) continue;
    const Words w = words_of(code);
    if (w.words.size() >= 3 && w.words[0] == "#" && w.words[1] == "version") {
      const std::string rest(trimmed(code.substr(code.find("version") + 7)));
      if (rest == "300 es")
        s.es3_ = true;
      else if (rest != "100")
        throw ShaderError(s.file_, n + 1, 1,
                          "#version " + rest + ": shaders are GLSL ES 1.00 (no #version) or 3.00 (#version 300 es)",
                          excerpt_of(lines[n], 1));
      // Noted for "#version 100" too, so that line is blanked as well.
      version_line = n + 1;
    }
    break;
  }

  // Parameters are collected line by line, from code without comments; the type has to stand on
  // the same line as `uniform`.
  for (std::size_t n = 0; n < scanned.size(); ++n) {
    const Words w = words_of(scanned[n].code);
    for (std::size_t i = 0; i < w.words.size(); ++i) {
      if (w.words[i] != "uniform") continue;
      std::size_t t = i + 1;
      if (t < w.words.size() && (w.words[t] == "lowp" || w.words[t] == "mediump" || w.words[t] == "highp")) ++t;
      if (t >= w.words.size()) continue;
      const TypeRow* type = find_type(w.words[t]);
      if (type == nullptr)
        throw ShaderError(s.file_, n + 1, w.columns[t],
                          "uniform " + std::string(w.words[t]) +
                              ": a parameter is a float, int, bool, vec2, vec3, vec4, ivec2, ivec3, ivec4 or sampler2D",
                          excerpt_of(lines[n], w.columns[t]));
      // The default, in the line's `//` comment when it starts with '='.
      std::array<double, 4> value{};
      // The default belongs to the line, so every name declared there gets it: `uniform float a,
      // b; // = 0.5` sets both. Without one the value is zeros and `has_default` stays false.
      bool has_default = false;
      if (std::string_view c = trimmed(scanned[n].comment); !c.empty() && c.front() == '=') {
        c.remove_prefix(1);
        // Text after a ';' in the comment is a remark: "= 0.5; how fast" gives 0.5.
        c = c.substr(0, c.find(';'));
        if (type->type == ParamType::Sampler2D)
          throw ShaderError(s.file_, n + 1, 1, "a sampler2D has no default: the caller gives it a picture",
                            excerpt_of(lines[n], 1));
        const std::string wrong = read_value(type->type, c, value);
        if (!wrong.empty()) {
          // Points at the first place in the raw line where the default's text occurs: 27 for
          // `uniform float speed; // = fast`. An empty default points at column 1.
          const std::size_t column = lines[n].find(trimmed(c)) + 1;
          throw ShaderError(s.file_, n + 1, column,
                            "the default of a " + std::string(type->name) + " cannot be read: " + wrong,
                            excerpt_of(lines[n], column));
        }
        has_default = true;
      }
      for (std::size_t k = t + 1; k < w.words.size() && w.words[k] != ";"; ++k) {
        if (w.words[k] == ",") continue;
        if (!is_word_char(w.words[k].front())) break;  // an array or an initialiser: not a parameter
        // A name declared again keeps its first type, default and line.
        if (s.find(w.words[k]) != nullptr) continue;
        Parameter p;
        p.name = std::string(w.words[k]);
        p.type = type->type;
        p.value = value;
        p.has_default = has_default;
        p.line = n + 1;
        s.parameters_.push_back(std::move(p));
      }
    }
  }

  // The file's own lines, its #version line left blank, after the wrapper's.
  std::string user = s.source_;
  if (version_line > 0) {
    std::size_t start = 0;
    // Finds where the `#version` line starts by stepping past one newline for each line before it.
    for (std::size_t n = 1; n < version_line; ++n) start = user.find('\n', start) + 1;
    const std::size_t end = std::min(user.find('\n', start), user.size());
    user.replace(start, end - start, std::string(end - start, ' '));
  }
  // Taken before the initializers are blanked in `user`, so their text can still be copied from
  // here by the offsets in `deferred`.
  const std::string code = without_comments(user);
  const std::vector<Deferred> deferred = defer_global_initializers(code, user);

  const std::string_view prelude = s.es3_ ? es3_prelude : es1_prelude;
  s.first_line_ = count_lines(prelude) + 1;
  s.wrapped_ = std::string(prelude) + user + "\n";
  // The deferred initializers, each at its own line's column, their lines
  // noted for the compiler's messages.
  std::size_t line = s.first_line_ + count_lines(user) + 1;
  s.wrapped_ += "void effects_globals() {\n";
  ++line;
  // Writes each initializer as an assignment and records a pair of compiled line and file line for
  // each row it takes.
  for (const Deferred& d : deferred) {
    const std::size_t newline = code.rfind('\n', d.begin);
    const std::size_t line_start = newline == std::string::npos ? 0 : newline + 1;
    std::size_t user_line = 1 + count_lines(std::string_view(code).substr(0, d.begin));
    // For `float k = progress;` this is 9. The name and '=' take 2, so 7 spaces go in front and
    // the initializer starts where it did in the file, which keeps the compiler's columns right.
    // If there is no room for the name, the padding is left out.
    const std::size_t column = d.begin - line_start;  // of the first character after '='
    const std::size_t lead = d.name.size() + 1;
    std::string text = (column > lead ? std::string(column - lead, ' ') : std::string()) + d.name + "=";
    for (std::size_t c = d.begin; c < d.end; ++c) {
      // An initializer over several lines keeps its breaks. The following rows start at the
      // beginning of the file's line, so they need no padding.
      if (code[c] == '\n') {
        s.wrapped_ += text + "\n";
        s.extra_lines_.emplace_back(line++, user_line++);
        text.clear();
      } else {
        text += code[c];
      }
    }
    s.wrapped_ += text + ";\n";
    s.extra_lines_.emplace_back(line++, user_line);
  }
  s.wrapped_ += "}\n";
  s.wrapped_ += s.es3_ ? es3_main : es1_main;
  return s;
}

Shader Shader::read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ShaderError(path, 0, 0, "cannot be read", {});
  std::ostringstream text;
  text << in.rdbuf();
  // Asks the input stream, not `text`: an empty file makes the insertion above set failbit on
  // `text`, yet is parsed as an empty source.
  if (in.bad()) throw ShaderError(path, 0, 0, "cannot be read", {});
  return parse(text.str(), path);
}

// The pointer goes into `parameters_` and holds only while that list is not changed. Null for an
// unknown name; `parameter` is the one that throws.
const Parameter* Shader::find(std::string_view name) const {
  for (const Parameter& p : parameters_)
    if (p.name == name) return &p;
  return nullptr;
}

Parameter& Shader::parameter(std::string_view name) {
  for (Parameter& p : parameters_)
    if (p.name == name) return p;
  // Lists the known names in the message, so that a misspelt one is easy to correct.
  std::string known;
  for (const Parameter& p : parameters_) known += (known.empty() ? "" : ", ") + p.name;
  throw std::invalid_argument(file_ + " has no parameter '" + std::string(name) + "'" +
                              (known.empty() ? " (it has none)" : "; it has " + known));
}

void Shader::set(std::string_view name, std::string_view text) {
  Parameter& p = parameter(name);
  if (p.type == ParamType::Sampler2D)
    throw std::invalid_argument("parameter '" + p.name + "' of " + file_ + " is a picture: give a picture file");
  // Text that cannot be read leaves the parameter's earlier value in place, and the exception says
  // what was expected.
  const std::string wrong = read_value(p.type, text, p.value);
  if (!wrong.empty()) {
    const int n = component_count(p.type);
    const std::string example = p.type == ParamType::Bool ? "true"
                                : n == 1                  ? (is_integer_type(p.type) ? "3" : "0.5")
                                : n == 2                  ? "0.5,0.5"
                                : n == 3                  ? "0.5,0.5,0.5"
                                                          : "0.5,0.5,0.5,1";
    throw std::invalid_argument("parameter '" + p.name + "' of " + file_ + " is a " + std::string(type_name(p.type)) +
                                ", as " + example + ": '" + std::string(text) + "' will not do (" + wrong + ")");
  }
}

void Shader::set_picture(std::string_view name, picture::RgbaImage image) {
  Parameter& p = parameter(name);
  if (p.type != ParamType::Sampler2D)
    throw std::invalid_argument("parameter '" + p.name + "' of " + file_ + " is a " + std::string(type_name(p.type)) +
                                ", not a picture");
  // A new picture replaces the pointer and not the pixels, so anyone still holding the earlier
  // picture keeps it unchanged.
  p.picture = std::make_shared<const picture::RgbaImage>(std::move(image));
}

// `line` is 1-based, and one past the end gives an empty view. The view points into `source_`.
std::string_view Shader::line_text(std::size_t line) const {
  std::size_t start = 0;
  for (std::size_t n = 1; n < line; ++n) {
    start = source_.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  std::string_view text = std::string_view(source_).substr(std::min(start, source_.size()));
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

ShaderError Shader::compile_error(std::string_view log) const {
  // Includes the part after the last newline, where a compiler may report an unexpected end of
  // file.
  const std::size_t user_lines = count_lines(source_) + 1;
  struct Place {
    std::size_t line = 0, column = 0;
    std::string message;
  };
  // "0:12(5): error: message" (Mesa) or "ERROR: 0:12: message" (others).
  const auto read_place = [&](std::string_view text, Place& place) {
    std::string_view rest = trimmed(text);
    if (rest.substr(0, 6) == "ERROR:") rest = trimmed(rest.substr(6));
    std::size_t i = 0;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
    if (i == 0 || i >= rest.size() || rest[i] != ':') return false;
    const std::size_t line_start = ++i;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
    if (i == line_start) return false;
    std::size_t compiled_line = 0, column = 0;
    std::from_chars(rest.data() + line_start, rest.data() + i, compiled_line);
    if (i < rest.size() && rest[i] == '(') {
      const std::size_t column_start = ++i;
      while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
      std::from_chars(rest.data() + column_start, rest.data() + i, column);
      ++column;  // Mesa counts columns from 0
      if (i < rest.size() && rest[i] == ')') ++i;
    }
    if (i < rest.size() && rest[i] == ':') ++i;
    std::string_view message = trimmed(rest.substr(i));
    if (message.substr(0, 6) == "error:") message = trimmed(message.substr(6));
    place.message = std::string(message);
    // Looks for a row of the function that holds the moved initializers.
    const auto moved = std::find_if(extra_lines_.begin(), extra_lines_.end(),
                                    [&](const auto& entry) { return entry.first == compiled_line; });
    // The first comparison also guards the subtraction, which would wrap round for a line in the
    // prelude.
    if (compiled_line >= first_line_ && compiled_line - first_line_ < user_lines) {
      place.line = compiled_line - first_line_ + 1;
      place.column = column;
    } else if (moved != extra_lines_.end()) {
      place.line = moved->second;
      place.column = column;
    } else {
      place.message += " (in the wrapper around the file, which calls vec4 transition(vec2 uv))";
    }
    return true;
  };
  Place first;
  bool found = false;
  std::string others;
  for (const std::string_view line : split_lines(log)) {
    if (trimmed(line).empty()) continue;
    Place place;
    const bool placed = read_place(line, place);
    // Keeps a warning that comes first from being taken for the error; it joins the other messages
    // instead.
    const bool is_error = line.find("error") != std::string_view::npos || line.find("ERROR") != std::string_view::npos;
    if (!found && placed && is_error) {
      first = place;
      found = true;
      continue;
    }
    // Each further message starts with its newline, so the text can be appended directly to an
    // excerpt.
    others.append("\n");
    if (placed && place.line > 0)
      others.append(file_)
          .append(":")
          .append(std::to_string(place.line))
          .append(":")
          .append(std::to_string(place.column))
          .append(": ")
          .append(place.message);
    else
      others.append(trimmed(line));
  }
  // With no error that could be read, the whole log is passed on, so nothing the compiler said is
  // lost.
  if (!found) return ShaderError(file_, 0, 0, std::string("the shader does not compile:").append(others), {});
  std::string excerpt = first.line > 0 ? excerpt_of(line_text(first.line), first.column) : std::string();
  // `error_text` puts a newline before the excerpt, so the first one in `others` is dropped when
  // there is no source line to show.
  if (!others.empty()) excerpt += (excerpt.empty() ? others.substr(1) : others);
  return ShaderError(file_, first.line, first.column, first.message, excerpt);
}

}  // namespace StandardEffects::gl
