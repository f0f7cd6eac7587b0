// The direct calls: instances, raster and host surfaces, pictures, identifiers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "imageio/load.hpp"
#include "imageio/save.hpp"
#include "internal.hpp"

namespace StandardEffects::module {
namespace {

// Resolves a handle in two steps: lookup checks that it is a surface at all, then the cast tells a
// raster surface from a host one. The shared_ptr that comes back keeps the surface alive for the
// rest of the call.
std::shared_ptr<RasterSurface> raster_of(const effects_surface* surface) {
  auto object = lookup<Object>(surface, Kind::Surface, "surface");
  auto raster = std::dynamic_pointer_cast<RasterSurface>(object);
  if (!raster) throw Failure(EFFECTS_E_INVALID_ARGUMENT, "surface is a host surface, not a raster surface");
  return raster;
}

// Gives the interface that raster and host surfaces share, for calls that work on either kind.
std::shared_ptr<PictureBox> box_of(const effects_surface* surface) {
  return std::dynamic_pointer_cast<PictureBox>(lookup<Object>(surface, Kind::Surface, "surface"));
}

// The reference points into the object's picture and lives no longer than that picture. An object
// with a null picture fails the cast too and gets the same error as a picture of another type.
const raster::RasterPicture& raster_picture_of(const std::shared_ptr<PictureObject>& object) {
  const auto* picture = dynamic_cast<const raster::RasterPicture*>(object->picture.get());
  if (picture == nullptr) throw Failure(EFFECTS_E_INVALID_ARGUMENT, "picture is not a picture of a raster surface");
  return *picture;
}

/// Copies `image` into a caller's buffer with its own stride. An image with
/// no pixels copies nothing and needs no buffer.
void copy_out(const picture::RgbaImage& image, std::uint8_t* buffer, std::size_t stride, std::size_t size) {
  // Four bytes a pixel. Widening to size_t before the multiplication keeps it out of int
  // arithmetic.
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 4;
  if (row_bytes == 0 || image.height <= 0) return;
  require(buffer, "buffer");
  // A shorter stride would make each row overwrite the end of the one before. This test also
  // ensures that stride is not zero in the division below.
  if (stride < row_bytes)
    throw Failure(EFFECTS_E_INVALID_ARGUMENT,
                  "stride " + std::to_string(stride) + " is below width * 4 = " + std::to_string(row_bytes));
  // The last row needs only row_bytes, not a full stride. For 10 x 3 pixels at stride 64 the
  // buffer needs 2 * 64 + 40 = 168 bytes, not 192.
  const std::size_t rows = static_cast<std::size_t>(image.height) - 1;  // stride >= row_bytes > 0
  // The division comes first so that rows * stride + row_bytes cannot wrap around and pass the
  // size test with a small result.
  if (rows > (SIZE_MAX - row_bytes) / stride || rows * stride + row_bytes > size)
    throw Failure(EFFECTS_E_INVALID_ARGUMENT, "a buffer of " + std::to_string(size) + " bytes is too small for " +
                                                  std::to_string(image.width) + " x " + std::to_string(image.height) +
                                                  " pixels at stride " + std::to_string(stride));
  for (int y = 0; y < image.height; ++y)
    std::memcpy(buffer + static_cast<std::size_t>(y) * stride, image.row(y), row_bytes);
}

// Zero is allowed on either side, so a surface without pixels can be made. The limit is for each
// side alone; the product of the two is not tested here.
void check_size(std::int32_t width, std::int32_t height) {
  if (width < 0 || height < 0 || width > raster::RasterPictureBox::max_dimension ||
      height > raster::RasterPictureBox::max_dimension)
    throw Failure(EFFECTS_E_INVALID_ARGUMENT, "size " + std::to_string(width) + " x " + std::to_string(height) +
                                                  " is outside 0 .. 16777216 pixels a side");
}

// Takes both cases, so 'b' and 'B' give 11. The -1 for any other character is what
// effects_uuid_parse tests for, including on a hyphen in the wrong place.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Raster surfaces: the box's operations under the busy rule: reads overlap,
// a paint is alone.

SurfaceResult<float> RasterSurface::ScaleWidth() {
  // The guard needs a name: an unnamed temporary would end with this statement, before the box is
  // read.
  const auto in = read("surface");
  // The qualified name runs the base class's version; a plain ScaleWidth() would call this
  // override again without end.
  return RasterPictureBox::ScaleWidth();
}

SurfaceResult<float> RasterSurface::ScaleHeight() {
  const auto in = read("surface");
  return RasterPictureBox::ScaleHeight();
}

SurfaceResult<PictureRef> RasterSurface::Image() {
  const auto in = read("surface");
  return RasterPictureBox::Image();
}

SurfaceStatus RasterSurface::PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) {
  // Painting changes the pixels, so it takes enter, where the operations that only look take read.
  const auto in = enter("surface");
  return RasterPictureBox::PaintPicture(Picture, X1, Y1, args);
}

// Host surfaces: each operation's return value is the surface status.

SurfaceResult<float> HostSurface::ScaleWidth() {
  const auto in = read("surface");
  // Starts at 0 so that a host which reports failure without writing a value still leaves a
  // defined one in the result.
  float value = 0;
  const std::int32_t code = ops_.scale_width(user_, &value);
  return {value, code == 0 ? SurfaceStatus::success() : SurfaceStatus::failure(code)};
}

SurfaceResult<float> HostSurface::ScaleHeight() {
  const auto in = read("surface");
  float value = 0;
  const std::int32_t code = ops_.scale_height(user_, &value);
  return {value, code == 0 ? SurfaceStatus::success() : SurfaceStatus::failure(code)};
}

SurfaceResult<PictureRef> HostSurface::Image() {
  const auto in = read("surface");
  effects_picture* handle = nullptr;
  const std::int32_t code = ops_.image(user_, &handle);
  PictureRef picture;
  if (handle != nullptr) {
    // The host handed over one reference: take the picture, drop the handle.
    Kind kind{};
    // The kind is fetched along with the object because the static_cast below is valid only for a
    // Kind::Picture entry.
    ObjectRef object = HandleTable::instance().find(handle, &kind);
    if (object && kind == Kind::Picture) {
      // The picture is copied out before the handle is released, so it stays alive even if the
      // handle held the last reference to its object.
      picture = static_cast<PictureObject&>(*object).picture;
      HandleTable::instance().release(handle);
    }
  }
  // Tested only after the handle has been dealt with, so a host that returns both a picture and a
  // failure code does not leak the reference.
  if (code != 0) return {nullptr, SurfaceStatus::failure(code)};
  return {std::move(picture), SurfaceStatus::success()};
}

SurfaceStatus HostSurface::PaintPicture(const PictureRef& Picture, float X1, float Y1, const PaintArgs& args) {
  const auto in = enter("surface");
  effects_optional_arg c_args[EFFECTS_PAINT_ARG_COUNT] = {};
  // The order here is the order in which the host finds the arguments in c_args: Width1, Height1,
  // X2, Y2, Width2, Height2, Opcode. Changing it changes what every host receives.
  const OptionalArg* given[EFFECTS_PAINT_ARG_COUNT] = {&args.Width1, &args.Height1, &args.X2,    &args.Y2,
                                                       &args.Width2, &args.Height2, &args.Opcode};
  for (int i = 0; i < EFFECTS_PAINT_ARG_COUNT; ++i) {
    const OptionalArg& a = *given[i];
    // The tag follows the alternative held: 1 is a double, 2 a single, 3 a 16-bit integer, and the
    // rest count as omitted. The host has to go by kind, since an omitted argument and a given
    // zero both carry the value 0.
    c_args[i].kind = a.index() == 1   ? EFFECTS_ARG_DOUBLE
                     : a.index() == 2 ? EFFECTS_ARG_SINGLE
                     : a.index() == 3 ? EFFECTS_ARG_INT16
                                      : EFFECTS_ARG_OMITTED;
    c_args[i].value = value_or(a, 0.0);
  }
  // The picture crosses as a handle that lives for the call (longer when the
  // host adds a reference).
  const void* handle = nullptr;
  // A null picture stays a null handle, so the host sees the same absence the caller passed.
  if (Picture) handle = HandleTable::instance().insert(Kind::Picture, std::make_shared<PictureObject>(Picture));
  const std::int32_t code =
      ops_.paint_picture(user_, static_cast<effects_picture*>(const_cast<void*>(handle)), X1, Y1, c_args);
  // Drops the reference made by insert, whatever code the host returned. It must follow the call,
  // as the host uses the handle during it.
  if (handle != nullptr) HandleTable::instance().release(handle);
  return code == 0 ? SurfaceStatus::success() : SurfaceStatus::failure(code);
}

}  // namespace StandardEffects::module

using namespace StandardEffects;
using namespace StandardEffects::module;

extern "C" {

// ---------------------------------------------------------------------------
// Instances

effects_status effects_instance_create(effects_instance** out) {
  return guarded(__func__, [&] {
    // The creating calls check out and clear it before anything else can fail, so after a failure
    // the caller finds null there and not an old handle.
    require(out, "out");
    *out = nullptr;
    return hand_out(Kind::Instance, std::make_shared<InstanceObject>(), out);
  });
}

effects_status effects_sSetStartupParamaters(effects_instance* instance, effects_surface* objPicHolder1,
                                             effects_surface* objPicHolder2, effects_surface* objPicPlayer) {
  return guarded(__func__, [&] {
    auto object = lookup<InstanceObject>(instance, Kind::Instance, "instance");
    // Held to the end of the call, so the instance stays entered while the handles are resolved
    // and bound.
    const auto in = object->enter("instance");
    // Handles of any kind are resolved here; whether an object is a picture box is decided by
    // sSetStartupParamaters. The name is passed along so that an error can say which argument it
    // concerns.
    const ObjectRef holder1 = lookup_any(objPicHolder1, "objPicHolder1");
    const ObjectRef holder2 = lookup_any(objPicHolder2, "objPicHolder2");
    const ObjectRef player = lookup_any(objPicPlayer, "objPicPlayer");
    object->effects.sSetStartupParamaters(holder1, holder2, player);
    return EFFECTS_OK;
  });
}

effects_status effects_sProcessEffect(effects_instance* instance, int16_t effctNum, int32_t lngValue, int32_t lngMax) {
  return guarded(__func__, [&] {
    auto object = lookup<InstanceObject>(instance, Kind::Instance, "instance");
    const auto in = object->enter("instance");
    object->effects.sProcessEffect(effctNum, lngValue, lngMax);
    return EFFECTS_OK;
  });
}

// ---------------------------------------------------------------------------
// Raster surfaces

effects_status effects_raster_create(int32_t width, int32_t height, const uint8_t* fill_rgba, effects_surface** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    check_size(width, height);
    picture::Rgba8 fill{};
    // With no fill given, the value-initialised colour is used. Otherwise exactly four bytes are
    // read, in the order red, green, blue, alpha.
    if (fill_rgba != nullptr) fill = {fill_rgba[0], fill_rgba[1], fill_rgba[2], fill_rgba[3]};
    return hand_out(Kind::Surface, std::make_shared<RasterSurface>(width, height, fill), out);
  });
}

effects_status effects_raster_create_from_rgba(const uint8_t* pixels, int32_t width, int32_t height, size_t stride,
                                               effects_surface** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    check_size(width, height);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    // Tested even when the picture has no rows, so a stride that is too small fails whatever the
    // height.
    if (stride < row_bytes)
      throw Failure(EFFECTS_E_INVALID_ARGUMENT,
                    "stride " + std::to_string(stride) + " is below width * 4 = " + std::to_string(row_bytes));
    // The pointer may be null when either side is 0, because no byte is read then.
    if (width > 0 && height > 0) require(pixels, "pixels");
    picture::RgbaImage image;
    image.width = width;
    image.height = height;
    // The surface's own rows are packed, whatever the caller's stride. At width 10 and stride 64
    // each row shrinks from 64 to 40 bytes, and the padding is left behind.
    image.stride = row_bytes;
    image.pixels.resize(row_bytes * static_cast<std::size_t>(height));
    // With a width of 0 pixels may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (row_bytes > 0)
      for (int y = 0; y < height; ++y)
        std::memcpy(image.row(y), pixels + static_cast<std::size_t>(y) * stride, row_bytes);
    return hand_out(Kind::Surface, std::make_shared<RasterSurface>(std::move(image)), out);
  });
}

effects_status effects_raster_create_from_file(const char* path, effects_surface** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    require(path, "path");
    return hand_out(Kind::Surface, std::make_shared<RasterSurface>(imageio::load_image(path)), out);
  });
}

effects_status effects_raster_get_size(effects_surface* surface, int32_t* width, int32_t* height) {
  return guarded(__func__, [&] {
    require(width, "width");
    require(height, "height");
    auto raster = raster_of(surface);
    *width = raster->width();
    *height = raster->height();
    return EFFECTS_OK;
  });
}

effects_status effects_raster_read_pixels(effects_surface* surface, uint8_t* buffer, size_t stride, size_t size) {
  return guarded(__func__, [&] {
    auto raster = raster_of(surface);
    // Holds off a paint while the rows are copied, so the caller gets one whole state of the
    // surface and not a mix of two.
    const auto in = raster->read("surface");
    copy_out(raster->pixels(), buffer, stride, size);
    return EFFECTS_OK;
  });
}

effects_status effects_raster_set_scale_size(effects_surface* surface, float scale_width, float scale_height) {
  return guarded(__func__, [&] {
    auto raster = raster_of(surface);
    // Changing the scale needs the surface alone, like a paint, because reads may overlap one
    // another.
    const auto in = raster->enter("surface");
    raster->set_scale_size(scale_width, scale_height);
    return EFFECTS_OK;
  });
}

effects_status effects_raster_set_filter(effects_surface* surface, int32_t filter) {
  return guarded(__func__, [&] {
    auto raster = raster_of(surface);
    const auto in = raster->enter("surface");
    // The number becomes an array index just below, so this range test also guards that access.
    // The order of all_filters has to match the EFFECTS_FILTER_ numbers 0 to 3.
    if (filter < EFFECTS_FILTER_NEAREST || filter > EFFECTS_FILTER_SMOOTH)
      throw Failure(EFFECTS_E_INVALID_ARGUMENT,
                    "filter " + std::to_string(filter) +
                        " is not one of EFFECTS_FILTER_NEAREST (0) to EFFECTS_FILTER_SMOOTH (3)");
    raster->set_filter(raster::all_filters[filter]);
    return EFFECTS_OK;
  });
}

effects_status effects_raster_save_png(effects_surface* surface, const char* path) {
  return guarded(__func__, [&] {
    require(path, "path");
    auto raster = raster_of(surface);
    const auto in = raster->read("surface");
    imageio::save_png(path, raster->pixels());
    return EFFECTS_OK;
  });
}

effects_status effects_surface_get_scale_size(effects_surface* surface, float* scale_width, float* scale_height) {
  return guarded(__func__, [&] {
    require(scale_width, "scale_width");
    require(scale_height, "scale_height");
    // No guard is taken here, since ScaleWidth and ScaleHeight each take their own on either kind
    // of surface.
    auto box = box_of(surface);
    // Both values are fetched before either output is written, so a failure of the second leaves
    // the caller's two floats as they were. The surface's own code travels in the error beside the
    // message.
    const SurfaceResult<float> w = box->ScaleWidth();
    if (!w.ok())
      throw EffectError(ErrorKind::SurfaceFailure,
                        "ScaleWidth reported failure code " + std::to_string(w.status.code()), w.status.code());
    const SurfaceResult<float> h = box->ScaleHeight();
    if (!h.ok())
      throw EffectError(ErrorKind::SurfaceFailure,
                        "ScaleHeight reported failure code " + std::to_string(h.status.code()), h.status.code());
    *scale_width = w.value;
    *scale_height = h.value;
    return EFFECTS_OK;
  });
}

// ---------------------------------------------------------------------------
// Host surfaces and pictures

effects_status effects_host_surface_create(const effects_host_surface_ops* ops, void* user, effects_surface** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    require(ops, "ops");
    // Tested before the callbacks are looked at: a struct shorter than the expected one would be
    // read past its end.
    require_struct_size(ops->size, sizeof(effects_host_surface_ops), "ops->size", "effects_host_surface_ops");
    // All four callbacks are mandatory, because HostSurface calls them without testing for null.
    if (ops->scale_width == nullptr || ops->scale_height == nullptr || ops->image == nullptr ||
        ops->paint_picture == nullptr)
      throw Failure(EFFECTS_E_INVALID_ARGUMENT, "ops must give scale_width, scale_height, image and paint_picture");
    auto surface = std::make_shared<HostSurface>(*ops, user);
    try {
      // The surface is passed by copy and not moved, so the handler below still has it to disarm.
      return hand_out(Kind::Surface, surface, out);
    } catch (...) {
      surface->disarm();  // a failed create does not release the host's data
      throw;
    }
  });
}

effects_status effects_picture_create_host(void* data, void (*release)(void* data), effects_picture** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    auto picture = std::make_shared<HostPicture>(data, release);
    // The same arrangement as for host surfaces: if no handle can be made, the picture is disarmed
    // before it is destroyed, and data remains the caller's to release.
    try {
      return hand_out(Kind::Picture, std::make_shared<PictureObject>(picture), out);
    } catch (...) {
      picture->disarm();
      throw;
    }
  });
}

effects_status effects_picture_host_data(effects_picture* picture, void** out) {
  return guarded(__func__, [&] {
    require(out, "out");
    *out = nullptr;
    auto object = lookup<PictureObject>(picture, Kind::Picture, "picture");
    // Only a picture made from host data passes; one that came from a raster surface gives null
    // here. The caller receives the stored pointer itself and no new ownership of the data.
    const auto* host = dynamic_cast<const HostPicture*>(object->picture.get());
    if (host == nullptr) throw Failure(EFFECTS_E_INVALID_ARGUMENT, "picture is not a host picture");
    *out = host->data();
    return EFFECTS_OK;
  });
}

effects_status effects_picture_get_size(effects_picture* picture, int32_t* width, int32_t* height) {
  return guarded(__func__, [&] {
    require(width, "width");
    require(height, "height");
    const raster::RasterPicture& raster = raster_picture_of(lookup<PictureObject>(picture, Kind::Picture, "picture"));
    *width = raster.width();
    *height = raster.height();
    return EFFECTS_OK;
  });
}

effects_status effects_picture_read_pixels(effects_picture* picture, uint8_t* buffer, size_t stride, size_t size) {
  return guarded(__func__, [&] {
    // Kept in a local so that the picture outlives the copying of its rows.
    auto object = lookup<PictureObject>(picture, Kind::Picture, "picture");
    copy_out(raster_picture_of(object).pixels(), buffer, stride, size);
    return EFFECTS_OK;
  });
}

// ---------------------------------------------------------------------------
// Identifiers

effects_status effects_uuid_parse(const char* text, effects_uuid* out) {
  return guarded(__func__, [&] {
    require(text, "text");
    require(out, "out");
    std::string s(text);
    // Accepts the form in braces as well: 38 characters lose the first and last, leaving the usual
    // 36. One brace alone fails the length test below.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    const auto bad = [&] { return Failure(EFFECTS_E_INVALID_ARGUMENT, "\"" + std::string(text) + "\" is not a UUID"); };
    // Sixteen pairs of digits and four hyphens make 36 characters, so with this length settled the
    // loop can read s[at + 1] without further bounds tests.
    if (s.size() != 36) throw bad();
    std::uint8_t bytes[16];
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
      // The hyphens stand at offsets 8, 13, 18 and 23, that is before bytes 4, 6, 8 and 10.
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        if (s[at] != '-') throw bad();
        ++at;
      }
      const int high = hex_digit(s[at]), low = hex_digit(s[at + 1]);
      if (high < 0 || low < 0) throw bad();
      // The first digit is the high half: "7F" gives 7 * 16 + 15 = 127.
      bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
      at += 2;
    }
    effects_uuid u{};
    // Built by shifts and not by copying memory, so the text 12345678 gives 0x12345678 whatever
    // the machine's byte order. The next two fields are built likewise.
    u.data1 =
        (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
    u.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    u.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    // The last eight bytes are a plain array and keep the order of the text. The result goes to
    // the caller only after this, so text that fails to parse leaves out untouched.
    std::memcpy(u.data4, bytes + 8, 8);
    *out = u;
    return EFFECTS_OK;
  });
}

effects_status effects_uuid_format(const effects_uuid* uuid, char* buffer, size_t size) {
  return guarded(__func__, [&] {
    require(uuid, "uuid");
    require(buffer, "buffer");
    // 32 digits, four hyphens and two braces make 38 characters, and the terminating NUL is the
    // 39th.
    if (size < 39) throw Failure(EFFECTS_E_INVALID_ARGUMENT, "the buffer needs 39 bytes");
    // Writes lower-case digits with braces, a form that effects_uuid_parse reads back to the same
    // value.
    std::snprintf(buffer, size, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", uuid->data1, uuid->data2,
                  uuid->data3, uuid->data4[0], uuid->data4[1], uuid->data4[2], uuid->data4[3], uuid->data4[4],
                  uuid->data4[5], uuid->data4[6], uuid->data4[7]);
    return EFFECTS_OK;
  });
}

}  // extern "C"
