// BrelmStandardEffects: 115 numbered picture-transition effects, drawn frame
// by frame on a host's player surface.
//
//   StandardEffects::BrelmStandardEffects effects;
//   effects.sSetStartupParamaters(new_holder, old_holder, player);
//   for (std::int32_t v = 1; v <= m; ++v) effects.sProcessEffect(effect, v, m);
//
// The component keeps nothing between calls but the three bound surfaces:
// the host decides when frames are drawn, how many there are and in which
// order. Each frame is at most six PaintPicture calls on the player; what a
// frame does not paint keeps what the player showed before.
//
// Every failure reaches the caller as an `EffectError` (component/errors.hpp):
// a surface operation that reports a failure code, a floating-point fault in
// a paint's arguments (tested before the paint), a member that is not bound,
// or an object at binding that is not a picture box. Paints already made in
// the failed frame stay on the player; pictures fetched in it are released.
//
// An instance is used on one thread, one call at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "component/custom_effect.hpp"
#include "component/errors.hpp"
#include "surface/object.hpp"
#include "surface/picture_box.hpp"

namespace StandardEffects {

class BrelmStandardEffects {
 public:
  BrelmStandardEffects() = default;
  ~BrelmStandardEffects();  // runs Class_Terminate
  BrelmStandardEffects(const BrelmStandardEffects&) = delete;
  BrelmStandardEffects& operator=(const BrelmStandardEffects&) = delete;

  /// Binds the new-picture holder, the old-picture holder and the player, in
  /// that order. Each object must offer `PictureBox`; a null reference clears
  /// that member. On an object that is not a picture box this throws the
  /// type-mismatch error: members bound before it in this call keep their new
  /// surfaces, the others keep what they had. Reads and draws nothing.
  void sSetStartupParamaters(const ObjectRef& objPicHolder1, const ObjectRef& objPicHolder2,
                             const ObjectRef& objPicPlayer);

  /// Draws frame `lngValue` of `lngMax` of effect `effctNum` on the player.
  /// v = 0 draws nothing and reads nothing else; v = m paints the whole new
  /// picture at the player's origin, for any effect number; otherwise
  /// effects 1 to 115 run their drawing sequence and other numbers draw
  /// nothing. v and m are used as they are: not clamped, not validated.
  void sProcessEffect(const std::int16_t& effctNum, const std::int32_t& lngValue, const std::int32_t& lngMax);

  /// Draws frame `lngValue` of `lngMax` of an effect of one's own, by the
  /// rules of sProcessEffect: v = 0 draws nothing, v = m is the final frame
  /// (the whole new picture at the origin), any other frame plays the
  /// effect's rows through the same executor as the numbered effects. An
  /// effect without rows draws nothing but its final frame.
  ///
  ///   effects.process_custom_effect(effect_text::parse(text, "mine.effect").front(), 3, 10);
  void process_custom_effect(const CustomEffect& effect, const std::int32_t& lngValue, const std::int32_t& lngMax);

 private:
  /// Teardown: releases the new-picture holder, the old-picture holder and
  /// the player, in that order.
  void Class_Terminate() noexcept;

  std::shared_ptr<PictureBox> new_holder_;  // objPicHolder1
  std::shared_ptr<PictureBox> old_holder_;  // objPicHolder2
  std::shared_ptr<PictureBox> player_;      // objPicPlayer
};

}  // namespace StandardEffects
