// Frames drawn through the C interface, directly and through the dispatch
// interface, equal pixel for pixel the frames the C++ class draws on the same
// raster picture boxes: every effect, every frame, on a player whose scale
// units are not its pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "component/standard_effects.hpp"
#include "raster/raster_picture_box.hpp"
#include "render/catalogue.hpp"
#include "standard_effects.h"

namespace {

using namespace StandardEffects;

// Plays the same effects through the C++ class, a C instance called directly and a C instance
// called through dispatch, and compares the players' pixels after each frame. The helpers build
// the pictures, load them into C surfaces and pack both sides into gapless RGBA bytes, so whole
// vectors can be compared. The three players are not reset between frames, so all three must
// receive the same calls in the same order. Two further tests compare an error message and the
// catalogue entries.
constexpr int kWidth = 37, kHeight = 23;
constexpr std::int32_t kFrames = 7;

// Each pixel says where it came from and from which picture.
picture::RgbaImage position_picture(std::uint8_t tag) {
  // At 37 by 23 the largest values are 36 * 7 = 252 and 22 * 11 = 242, so nothing wraps and each
  // position has its own red and green pair. A larger picture would lose that.
  picture::RgbaImage image = picture::RgbaImage::filled(kWidth, kHeight, {});
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      image.set(x, y, {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 11), tag, 255});
  return image;
}

// Copies row by row, leaving out any gap between rows, so the result has the same layout as read
// returns.
std::vector<std::uint8_t> packed(const picture::RgbaImage& image) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < image.height; ++y) bytes.insert(bytes.end(), image.row(y), image.row(y) + image.width * 4);
  return bytes;
}

// Works for surfaces of kWidth by kHeight. It uses EXPECT because a fatal ASSERT cannot be used in
// a function that returns a value.
std::vector<std::uint8_t> read(effects_surface* surface) {
  std::vector<std::uint8_t> bytes(kWidth * kHeight * 4);
  EXPECT_EQ(effects_raster_read_pixels(surface, bytes.data(), kWidth * 4, bytes.size()), EFFECTS_OK)
      << effects_last_error_message();
  return bytes;
}

// The caller owns the returned handle and must release it. On failure the test is marked as failed
// and the result may be null.
effects_surface* c_surface(const picture::RgbaImage& image) {
  effects_surface* s = nullptr;
  EXPECT_EQ(effects_raster_create_from_rgba(image.pixels.data(), image.width, image.height, image.stride, &s),
            EFFECTS_OK);
  return s;
}

// kind and the union member must be set together, since kind tells the receiver which member to
// read.
effects_value integer(std::int32_t x) {
  effects_value v{};
  v.kind = EFFECTS_VALUE_INT32;
  v.as.int32 = x;
  return v;
}

effects_value object(const void* handle) {
  effects_value v{};
  v.kind = EFFECTS_VALUE_OBJECT;
  v.as.object = handle;
  return v;
}

TEST(ModuleFrames, EveryEffectDirectAndDispatchedEqualsTheClass) {
  // The tags 200 and 100 end up in the blue channel, so a mix-up of the new and old picture shows
  // in every pixel.
  const picture::RgbaImage new_picture = position_picture(200), old_picture = position_picture(100);

  // The C++ class on its own raster boxes.
  auto new_box = std::make_shared<raster::RasterPictureBox>(new_picture);
  auto old_box = std::make_shared<raster::RasterPictureBox>(old_picture);
  auto player = std::make_shared<raster::RasterPictureBox>(old_picture);
  // Ten scale units make one pixel here, so a mix-up of units and pixels changes the result. Both
  // C players get the same scale below.
  player->set_scale_size(370.0f, 230.0f);
  BrelmStandardEffects cpp;
  cpp.sSetStartupParamaters(new_box, old_box, player);

  // The C interface: one instance called directly, one made by the class
  // factory and called through dispatch.
  effects_surface* c_new = c_surface(new_picture);
  effects_surface* c_old = c_surface(old_picture);
  effects_surface* direct_player = c_surface(old_picture);
  effects_surface* dispatch_player = c_surface(old_picture);
  ASSERT_EQ(effects_raster_set_scale_size(direct_player, 370.0f, 230.0f), EFFECTS_OK);
  ASSERT_EQ(effects_raster_set_scale_size(dispatch_player, 370.0f, 230.0f), EFFECTS_OK);

  effects_instance* direct = nullptr;
  ASSERT_EQ(effects_instance_create(&direct), EFFECTS_OK);
  ASSERT_EQ(effects_sSetStartupParamaters(direct, c_new, c_old, direct_player), EFFECTS_OK);

  effects_factory* factory = nullptr;
  void* dispatched = nullptr;
  ASSERT_EQ(DllGetClassObject(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_ClassFactory,
                              reinterpret_cast<void**>(&factory)),
            EFFECTS_OK);
  // The instance arrives as a void pointer for the requested interface and is then used as an
  // ordinary effects_instance.
  ASSERT_EQ(effects_factory_create_instance(factory, nullptr, &EFFECTS_IID_Dispatch, &dispatched), EFFECTS_OK);
  auto* late = static_cast<effects_instance*>(dispatched);
  // One name is all capitals and the other all lower case, so the lookup has to ignore case.
  const char* bind_names[] = {"SSETSTARTUPPARAMATERS"};
  const char* frame_names[] = {"sprocesseffect"};
  std::int32_t bind_id = 0, frame_id = 0;
  ASSERT_EQ(effects_dispatch_get_ids_of_names(late, bind_names, 1, &bind_id), EFFECTS_OK);
  ASSERT_EQ(effects_dispatch_get_ids_of_names(late, frame_names, 1, &frame_id), EFFECTS_OK);
  // The argument order is that of the direct call: new, old, player. The instance paints its own
  // player, which keeps the three results apart.
  const effects_value bind_args[] = {object(c_new), object(c_old), object(dispatch_player)};
  ASSERT_EQ(effects_dispatch_invoke(late, bind_id, bind_args, 3, nullptr), EFFECTS_OK);

  // 0 and 116 lie just outside the range 1 to 115 that threads_test.cpp draws. They too must
  // return EFFECTS_OK and leave the pixels the class leaves.
  for (std::int16_t effect = 0; effect <= 116; ++effect) {
    // Starts at frame 0 and includes the last, so each effect gets 8 calls.
    for (std::int32_t v = 0; v <= kFrames; ++v) {
      cpp.sProcessEffect(effect, v, kFrames);
      ASSERT_EQ(effects_sProcessEffect(direct, effect, v, kFrames), EFFECTS_OK) << effects_last_error_message();
      const effects_value frame_args[] = {integer(effect), integer(v), integer(kFrames)};
      ASSERT_EQ(effects_dispatch_invoke(late, frame_id, frame_args, 3, nullptr), EFFECTS_OK)
          << effects_last_error_message();
      const std::vector<std::uint8_t> expected = packed(player->pixels());
      ASSERT_EQ(read(direct_player), expected) << "effect " << effect << ", frame " << v;
      ASSERT_EQ(read(dispatch_player), expected) << "effect " << effect << ", frame " << v << " (dispatch)";
    }
  }

  for (const void* handle :
       {static_cast<const void*>(late), static_cast<const void*>(factory), static_cast<const void*>(direct),
        static_cast<const void*>(c_new), static_cast<const void*>(c_old), static_cast<const void*>(direct_player),
        static_cast<const void*>(dispatch_player)})
    EXPECT_EQ(effects_release(handle), EFFECTS_OK);
  // Checked after the releases, so a handle still alive at this point would show.
  EXPECT_EQ(DllCanUnloadNow(), EFFECTS_OK);
}

// The frame errors of the class come through the C interface as its status
// codes, with the class's message.
TEST(ModuleFrames, ErrorsCarryTheClassMessage) {
  effects_instance* fx = nullptr;
  ASSERT_EQ(effects_instance_create(&fx), EFFECTS_OK);
  effects_surface* box = c_surface(position_picture(1));
  ASSERT_EQ(effects_sSetStartupParamaters(fx, box, box, box), EFFECTS_OK);

  BrelmStandardEffects cpp;
  auto cpp_box = std::make_shared<raster::RasterPictureBox>(position_picture(1));
  cpp.sSetStartupParamaters(cpp_box, cpp_box, cpp_box);
  std::string message;
  try {
    // A frame count of 0 makes the class throw; its text is kept for comparison with the C
    // interface's message.
    cpp.sProcessEffect(40, 1, 0);
  } catch (const EffectError& e) {
    message = e.what();
  }
  EXPECT_EQ(effects_sProcessEffect(fx, 40, 1, 0), EFFECTS_E_DIVISION_BY_ZERO);
  // The C interface puts the name of the called function in front of the class's text.
  EXPECT_EQ(std::string(effects_last_error_message()), "effects_sProcessEffect: " + message);
  EXPECT_EQ(effects_release(fx), EFFECTS_OK);
  EXPECT_EQ(effects_release(box), EFFECTS_OK);
}

}  // namespace

// The catalogue through the C interface is the tool's catalogue, entry for entry.
TEST(ModuleCatalogue, EveryEntryEqualsTheTable) {
  std::int32_t count = 0;
  ASSERT_EQ(effects_catalogue_count(&count), EFFECTS_OK);
  // Equal counts matter because the loop walks the C++ table alone and would not notice extra
  // entries on the C side.
  ASSERT_EQ(static_cast<std::size_t>(count), render::catalogue.size());
  for (const render::EffectInfo& e : render::catalogue) {
    SCOPED_TRACE(e.number);
    effects_effect_info info{};
    ASSERT_EQ(effects_catalogue_get(e.number, &info), EFFECTS_OK);
    EXPECT_EQ(info.number, e.number);
    // Wrapping in string_view compares the characters; two plain C strings would compare as
    // pointers.
    EXPECT_EQ(std::string_view(info.family), family_name(e.family));
    EXPECT_EQ(std::string_view(info.entry), render::entry_name(e.entry));
    EXPECT_EQ(std::string_view(info.from), e.from);
    EXPECT_EQ(std::string_view(info.old_picture), render::old_picture_name(e.old_picture));
    // The C struct holds a number where the C++ function returns a bool, hence the comparison with
    // 0.
    EXPECT_EQ(info.old_picture_moves != 0, render::old_picture_moves(e));
    EXPECT_EQ(std::string_view(info.description), e.description);
    const char* name = nullptr;
    ASSERT_EQ(effects_catalogue_name(e.number, &name), EFFECTS_OK);
    EXPECT_EQ(std::string_view(name), e.name);
  }
}
