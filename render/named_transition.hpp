// The named transitions drawn beside the numbered effects: dissolve, dip and
// luma, with their settings. One row each in `named_transitions` says what a
// transition is called, what it looks like and which settings it takes; the
// effect grammar (effect_grammar.hpp) reads them, `effects list` shows them.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "picture/grey_image.hpp"
#include "picture/rgba_image.hpp"

namespace StandardEffects::render {

enum class NamedKind { Dissolve, Dip, Luma };
/// The built-in mattes of a luma wipe, made from formulas.
enum class MatteShape { Linear, Radial, Clock, Diamond, Blinds, Noise };

/// One named transition and its settings, as the grammar read them.
struct NamedTransition {
  NamedKind kind = NamedKind::Dissolve;
  bool linear_light = false;                        // dissolve: light=linear
  picture::Rgba8 colour{0, 0, 0, 255};              // dip: colour=
  MatteShape shape = MatteShape::Linear;            // luma: shape= (without matte=)
  std::string matte_file;                           // luma: matte=FILE
  std::shared_ptr<const picture::GreyImage> matte;  // the matte file's values, once loaded
  double softness = 0;                              // luma: 0 .. 1 of the range
  bool invert = false;                              // luma
  int border = 0;                                   // luma: pixels
  picture::Rgba8 border_colour{255, 255, 255, 255};
  std::string text;  // the transition written back in the grammar, its settings in order
};

/// What a setting's value is.
enum class SettingValue { Flag, Fraction, Pixels, Colour, Choice, File };

struct SettingInfo {
  std::string_view key;
  SettingValue value;
  std::string_view form;          // "COLOUR", "0..1", "linear|radial|..."
  std::string_view default_text;  // "" when there is none
  std::string_view description;
};

struct NamedTransitionInfo {
  NamedKind kind;
  std::string_view name;
  std::span<const std::string_view> aliases;
  std::string_view description;  // one full sentence
  std::span<const SettingInfo> settings;
};

/// The setting every transition takes, the numbered effects too.
inline constexpr SettingInfo reverse_setting{"reverse", SettingValue::Flag, "0|1", "0",
                                             "played backwards, the pictures' roles swapped"};

inline constexpr std::string_view dissolve_aliases[] = {"crossfade", "fade"};
inline constexpr SettingInfo dissolve_settings[] = {
    {"light", SettingValue::Choice, "encoded|linear", "encoded",
     "mix the pictures' encoded values, or in linear light (sRGB decoded, mixed, encoded)"},
    reverse_setting};
inline constexpr SettingInfo dip_settings[] = {
    {"colour", SettingValue::Colour, "COLOUR", "black", "the colour dipped to at the half (#rrggbb or a name)"},
    reverse_setting};
inline constexpr std::string_view matte_shapes[] = {"linear", "radial", "clock", "diamond", "blinds", "noise"};
inline constexpr SettingInfo luma_settings[] = {
    {"matte", SettingValue::File, "FILE", "",
     "a greyscale picture (8- or 16-bit PNG, JPEG, WebP), fitted as the pictures are: dark parts change first"},
    {"shape", SettingValue::Choice, "linear|radial|clock|diamond|blinds|noise", "linear",
     "a built-in matte, when no matte file is given"},
    {"softness", SettingValue::Fraction, "0..1", "0", "the share of the range over which the edge blends"},
    {"invert", SettingValue::Flag, "0|1", "0", "the matte read the other way: light parts change first"},
    {"border", SettingValue::Pixels, "PX", "0", "a band of border-colour along the edge, about PX pixels wide"},
    {"border-colour", SettingValue::Colour, "COLOUR", "white", "the border's colour"},
    reverse_setting};

inline constexpr NamedTransitionInfo named_transitions[] = {
    {NamedKind::Dissolve, "dissolve", dissolve_aliases,
     "The old picture fades into the new one, each pixel mixed by the share of the way.", dissolve_settings},
    {NamedKind::Dip,
     "dip",
     {},
     "The old picture fades to a colour by the half, and the colour to the new picture.",
     dip_settings},
    {NamedKind::Luma,
     "luma",
     {},
     "A wipe in the order of a greyscale matte: a pixel changes once the way passes its matte value.",
     luma_settings},
};

/// The row of a name or alias ("crossfade"), exactly; null for none.
constexpr const NamedTransitionInfo* find_named_transition(std::string_view name) {
  for (const NamedTransitionInfo& t : named_transitions) {
    if (t.name == name) return &t;
    for (const std::string_view alias : t.aliases)
      if (alias == name) return &t;
  }
  return nullptr;
}

constexpr const NamedTransitionInfo& named_transition_info(NamedKind kind) {
  for (const NamedTransitionInfo& t : named_transitions)
    if (t.kind == kind) return t;
  return named_transitions[0];
}

}  // namespace StandardEffects::render
