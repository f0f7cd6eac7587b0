/* standard_effects.h - the C interface of the module Effects (libEffects.so.1).
 *
 * ABOUT
 *   The module serves one creatable class, BrelmStandardEffects (type library
 *   StandardEffects 1.0): 115 numbered picture-transition effects drawn frame
 *   by frame from a new picture and an old picture onto a player surface.
 *   This header is the whole interface of the shared library. It is plain C
 *   (C99 and C++), uses only fixed-size integers, doubles, floats and
 *   pointers, and every struct has an explicit layout, so it can be called
 *   from C, Python's ctypes, Rust or any other foreign-function interface.
 *   No C++ exception and no C++ type crosses it.
 *
 * USAGE (direct calls)
 *   effects_surface *new_box, *old_box, *player;
 *   effects_instance *fx;
 *   effects_raster_create_from_file("new.png", &new_box);
 *   effects_raster_create_from_file("old.png", &old_box);
 *   effects_raster_create_from_file("old.png", &player);
 *   effects_instance_create(&fx);
 *   effects_sSetStartupParamaters(fx, new_box, old_box, player);
 *   for (int32_t v = 1; v <= 30; ++v)
 *     if (effects_sProcessEffect(fx, 52, v, 30) != EFFECTS_OK)
 *       fprintf(stderr, "%s\n", effects_last_error_message());
 *   effects_raster_save_png(player, "last.png");
 *   effects_release(fx); effects_release(player);
 *   effects_release(old_box); effects_release(new_box);
 *
 * USAGE (as an in-process server, found by class identifier)
 *   DllRegisterServer();                          once, enters the class
 *   effects_factory *factory; void *object;
 *   effects_registry_get_class_object(&EFFECTS_CLSID_BrelmStandardEffects,
 *                                     &EFFECTS_IID_ClassFactory, (void **)&factory);
 *   effects_factory_create_instance(factory, NULL,
 *                                   &EFFECTS_IID__BrelmStandardEffects, &object);
 *   then the direct calls, or effects_dispatch_invoke, on the instance.
 *
 * STATUS CODES
 *   Every function returns an effects_status: EFFECTS_OK (0) on success,
 *   EFFECTS_FALSE (1) for a successful "no" (DllCanUnloadNow only), and a
 *   negative EFFECTS_E_* code on failure. After every call the calling
 *   thread's last error holds the status and a message naming the function
 *   and what failed (empty after success): effects_last_error_status,
 *   effects_last_error_message, and, for EFFECTS_E_SURFACE_FAILURE, the
 *   surface's own failure code in effects_last_surface_code. The last error
 *   is thread-local; the functions that read it do not change it.
 *
 * HANDLES
 *   effects_instance, effects_surface, effects_picture and effects_factory
 *   are opaque handles, not addresses: the library never dereferences a
 *   handle it is given. Each is an index into the library's handle table
 *   together with that slot's generation, and every call checks both, so a
 *   null handle, a released handle (even when its slot has been reused), a
 *   handle of another kind and a made-up value are all reported as
 *   EFFECTS_E_INVALID_HANDLE, never a crash. Only where the class itself
 *   takes "any object" (binding, dispatch object arguments) is a live handle
 *   of the wrong kind a EFFECTS_E_TYPE_MISMATCH instead, as the component
 *   reports an object that is not a picture box.
 *
 *   Handles are reference counted: a function that creates or hands out a
 *   handle gives the caller one reference, effects_add_ref adds one and
 *   effects_release drops one. A handle stays valid while the caller holds a
 *   reference. The objects behind the handles are kept alive by the library
 *   as long as it uses them: a surface bound to an instance lives until the
 *   instance lets it go, even after its handle's last release. The last
 *   release of an instance destroys it and runs its teardown, which releases
 *   the new-picture holder, the old-picture holder and the player in that
 *   order.
 *
 * THREADS
 *   The class declares the apartment threading model: an instance, and the
 *   surfaces bound to it, are called from one thread at a time (the thread
 *   that created them), and the instance calls a host surface's functions on
 *   the calling thread, synchronously. The handle table, reference counting,
 *   the class factory and the registry functions may be called from any
 *   thread. A call that enters an instance, a surface or a transition while
 *   a call on another thread is inside it (a frame of the instance, a paint
 *   of the surface or a change of its settings, a draw of the transition) is
 *   refused with EFFECTS_E_BUSY and changes nothing; the thread inside may
 *   call in again from a host surface's function. Reads of a surface overlap:
 *   several instances on their own threads may share the same two holders
 *   (each asked for its picture and scale size, which a host surface's
 *   scale_width, scale_height and image then answer on several threads at
 *   once), and its pixels may be read out meanwhile; a read is refused only
 *   while the surface is being painted or changed, and a paint while it is
 *   being read.
 *
 *   After fork() the child may go on using the objects it inherited. When
 *   raster surfaces had paint threads at the fork, the child has none of
 *   them and starts none: its raster surfaces paint on the calling thread.
 *
 * LIMITS
 *   Raster surfaces are 0 .. 2^24 pixels in either direction; pictures loaded
 *   from files at most 16384 pixels a side and 64 million pixels.
 */
#ifndef STANDARD_EFFECTS_H
#define STANDARD_EFFECTS_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define EFFECTS_API __attribute__((visibility("default")))
#else
#define EFFECTS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Status codes and the last error
 * ------------------------------------------------------------------------- */

typedef int32_t effects_status;

enum {
  EFFECTS_OK = 0,
  EFFECTS_FALSE = 1, /* success, answer "no" (DllCanUnloadNow: cannot unload yet) */

  /* The component's own errors, one per kind. */
  EFFECTS_E_TYPE_MISMATCH = -1,     /* an object that is not a picture box at binding; a dispatch
                                       argument of the wrong kind or out of range */
  EFFECTS_E_SURFACE_NOT_SET = -2,   /* a frame needed a surface that is not bound */
  EFFECTS_E_DIVISION_BY_ZERO = -3,  /* floating-point division by zero before a paint */
  EFFECTS_E_INVALID_OPERATION = -4, /* floating-point invalid operation before a paint */
  EFFECTS_E_OVERFLOW = -5,          /* floating-point overflow before a paint */
  EFFECTS_E_SURFACE_FAILURE = -6,   /* a surface reported a failure code: effects_last_surface_code */

  /* Errors of the C interface. */
  EFFECTS_E_INVALID_HANDLE = -7,   /* null, released, made-up or wrong-kind handle */
  EFFECTS_E_INVALID_ARGUMENT = -8, /* a null out-pointer, a size out of range, a bad buffer... */
  EFFECTS_E_OUT_OF_MEMORY = -9,
  EFFECTS_E_IO = -10, /* a file that could not be read, decoded or written */

  /* Errors of the module layer. */
  EFFECTS_E_NO_INTERFACE = -11,        /* the object does not offer the interface asked for */
  EFFECTS_E_CLASS_NOT_AVAILABLE = -12, /* DllGetClassObject: not a class of this module */
  EFFECTS_E_NO_AGGREGATION = -13,      /* create_instance with an outer object */
  EFFECTS_E_NOT_REGISTERED = -14,      /* no registry entry for the class identifier */
  EFFECTS_E_BAD_REGISTRY_ENTRY = -15,  /* an entry that cannot be read or is malformed */
  EFFECTS_E_MODULE_LOAD = -16,         /* the entry's module is missing or cannot be loaded */

  /* Errors of the dispatch interface. */
  EFFECTS_E_UNKNOWN_NAME = -17,     /* get_ids_of_names: a name the class does not have */
  EFFECTS_E_MEMBER_NOT_FOUND = -18, /* invoke: an unknown dispatch identifier */
  EFFECTS_E_BAD_ARG_COUNT = -19,    /* invoke: not as many arguments as the operation takes */

  EFFECTS_E_INTERNAL = -20, /* an unexpected failure inside the library (a fault of ours) */

  EFFECTS_E_BUSY = -21, /* a call on another thread is inside the instance or surface (see THREADS) */

  EFFECTS_E_BAD_EFFECT_TEXT = -22 /* effect text that does not parse: "LINE:COLUMN: what" in the message */
};

/* A short, stable name of a status code, e.g. "surface-failure"; "unknown"
 * for a code not listed above. Never null; static storage. */
EFFECTS_API const char* effects_status_name(effects_status status);

/* The lists of named choices, for bindings that take their names from the
 * library rather than keep a copy:
 *   EFFECTS_CHOICE_FIT     value EFFECTS_FIT_* ("none", "stretch", "contain", "cover")
 *   EFFECTS_CHOICE_FILTER  value EFFECTS_FILTER_* ("nearest", ... "smooth")
 *   EFFECTS_CHOICE_EASE    value EFFECTS_EASE_* ("linear", "in", "out", "in-out")
 *   EFFECTS_CHOICE_STATUS  value a status; the statuses run from EFFECTS_FALSE
 *                          down without a gap, so a binding walks them down
 *                          to the first NULL.
 * Fits, filters and eases are numbered from 0 without a gap. */
enum { EFFECTS_CHOICE_FIT = 0, EFFECTS_CHOICE_FILTER = 1, EFFECTS_CHOICE_EASE = 2, EFFECTS_CHOICE_STATUS = 3 };
/* The name of `value` of the list `kind`; NULL for a kind or a value not in
 * the lists. Static storage. */
EFFECTS_API const char* effects_choice_name(int32_t kind, int32_t value);

/* The status of the calling thread's last call into the library. */
EFFECTS_API effects_status effects_last_error_status(void);
/* Its message, e.g. "effects_sProcessEffect: effect 1, frame 1 of 0: division
 * by zero in X1"; "" after success. Valid until the thread's next call. */
EFFECTS_API const char* effects_last_error_message(void);
/* The surface's failure code when the last call failed with
 * EFFECTS_E_SURFACE_FAILURE, exactly as the surface reported it; 0 otherwise. */
EFFECTS_API int32_t effects_last_surface_code(void);

/* ---------------------------------------------------------------------------
 * Identifiers
 * ------------------------------------------------------------------------- */

/* A 128-bit identifier, laid out as its text form reads:
 * {data1-data2-data3-data4[0..1]-data4[2..7]}, data1..3 in native byte order. */
typedef struct effects_uuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} effects_uuid; /* 16 bytes */

/* The identifiers of the module, fixed for good. */
#define EFFECTS_CLSID_BrelmStandardEffects_TEXT "{8d994677-24c4-4794-bcfe-3568ff4658f6}"
#define EFFECTS_IID__BrelmStandardEffects_TEXT "{32816849-81ac-468a-bdc1-698d727f8368}"
#define EFFECTS_LIBID_StandardEffects_TEXT "{f6b8f9a8-8eb4-4937-a04f-4b9e2ff09f2a}"
#define EFFECTS_IID_Unknown_TEXT "{9ee4416d-2f4f-4062-ada4-ab5df2a15830}"
#define EFFECTS_IID_ClassFactory_TEXT "{f7f8e75b-de70-4ced-81c1-cb185c9d0ec3}"
#define EFFECTS_IID_Dispatch_TEXT "{624902ac-3114-46db-bd8c-10af9915ed70}"

/* class BrelmStandardEffects */
static const effects_uuid EFFECTS_CLSID_BrelmStandardEffects = {
    0x8d994677, 0x24c4, 0x4794, {0xbc, 0xfe, 0x35, 0x68, 0xff, 0x46, 0x58, 0xf6}};
/* its default interface _BrelmStandardEffects (dual: direct calls and dispatch) */
static const effects_uuid EFFECTS_IID__BrelmStandardEffects = {
    0x32816849, 0x81ac, 0x468a, {0xbd, 0xc1, 0x69, 0x8d, 0x72, 0x7f, 0x83, 0x68}};
/* the type library StandardEffects 1.0 */
static const effects_uuid EFFECTS_LIBID_StandardEffects = {
    0xf6b8f9a8, 0x8eb4, 0x4937, {0xa0, 0x4f, 0x4b, 0x9e, 0x2f, 0xf0, 0x9f, 0x2a}};
/* every object: query interface, add reference, release */
static const effects_uuid EFFECTS_IID_Unknown = {
    0x9ee4416d, 0x2f4f, 0x4062, {0xad, 0xa4, 0xab, 0x5d, 0xf2, 0xa1, 0x58, 0x30}};
/* the class factory */
static const effects_uuid EFFECTS_IID_ClassFactory = {
    0xf7f8e75b, 0xde70, 0x4ced, {0x81, 0xc1, 0xcb, 0x18, 0x5c, 0x9d, 0x0e, 0xc3}};
/* the dispatch interface (late-bound calls by name and identifier) */
static const effects_uuid EFFECTS_IID_Dispatch = {
    0x624902ac, 0x3114, 0x46db, {0xbd, 0x8c, 0x10, 0xaf, 0x99, 0x15, 0xed, 0x70}};

/* Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional, either
 * case). EFFECTS_E_INVALID_ARGUMENT for anything else. */
EFFECTS_API effects_status effects_uuid_parse(const char* text, effects_uuid* out);
/* Writes the braced, lower-case text form and a terminating NUL: 39 bytes. */
EFFECTS_API effects_status effects_uuid_format(const effects_uuid* uuid, char* buffer, size_t size);

/* ---------------------------------------------------------------------------
 * Handles and reference counting
 * ------------------------------------------------------------------------- */

typedef struct effects_instance effects_instance; /* an instance of BrelmStandardEffects */
typedef struct effects_surface effects_surface;   /* a picture box: raster or host */
typedef struct effects_picture effects_picture;   /* a picture yielded by a surface's Image */
typedef struct effects_factory effects_factory;   /* the class factory */
/* (effects_transition, a frame drawer, is declared with the frame functions.) */

/* Adds a reference to any handle. */
EFFECTS_API effects_status effects_add_ref(const void* handle);
/* Drops a reference; the last one destroys the object (an instance runs its
 * teardown). The handle is invalid afterwards. */
EFFECTS_API effects_status effects_release(const void* handle);
/* The handle's current reference count (for diagnostics). */
EFFECTS_API effects_status effects_ref_count(const void* handle, uint32_t* out);
/* Asks an object for an interface: on success *out is the same handle with a
 * new reference. Every object offers EFFECTS_IID_Unknown; an instance also
 * EFFECTS_IID__BrelmStandardEffects and EFFECTS_IID_Dispatch; the factory
 * EFFECTS_IID_ClassFactory. Otherwise EFFECTS_E_NO_INTERFACE and *out = NULL. */
EFFECTS_API effects_status effects_query_interface(const void* handle, const effects_uuid* iid, void** out);

/* ---------------------------------------------------------------------------
 * The instance: binding and frames (direct calls of _BrelmStandardEffects)
 * ------------------------------------------------------------------------- */

/* A new instance with nothing bound. */
EFFECTS_API effects_status effects_instance_create(effects_instance** out);

/* Binds the new-picture holder, the old-picture holder and the player, in
 * that order; NULL clears that member. A live handle that is not a surface
 * fails with EFFECTS_E_TYPE_MISMATCH at that argument: the members bound
 * before it keep their new surfaces, the others what they had. Any other
 * bad handle is EFFECTS_E_INVALID_HANDLE and binds nothing. Reads and draws
 * nothing. */
EFFECTS_API effects_status effects_sSetStartupParamaters(effects_instance* instance, effects_surface* objPicHolder1,
                                                         effects_surface* objPicHolder2, effects_surface* objPicPlayer);

/* Draws frame lngValue of lngMax of effect effctNum on the player. v = 0 draws
 * nothing; v = m paints the whole new picture at the player's origin, for any
 * effect number; otherwise effects 1 to 115 run their drawing sequence and
 * other numbers draw nothing. A failed frame keeps the paints it made. */
EFFECTS_API effects_status effects_sProcessEffect(effects_instance* instance, int16_t effctNum, int32_t lngValue,
                                                  int32_t lngMax);

/* ---------------------------------------------------------------------------
 * Raster surfaces: the library's in-memory RGBA picture box
 *
 * Pixels are 8-bit RGBA, not premultiplied: rows top to bottom, `stride`
 * bytes apart (stride >= width * 4), each pixel 4 bytes R, G, B, A. The scale
 * size (ScaleWidth x ScaleHeight) starts as the pixel size. Paints sample the
 * nearest picture pixel unless another filter is set (effects_raster_set_filter).
 * A raster
 * surface paints only pictures made by raster surfaces (a host picture is
 * its failure code 1003); its failure codes are 1001 invalid argument, 1002
 * unsupported raster operation (Opcode given), 1003 foreign picture, 1004
 * null picture, 1005 out of memory.
 * ------------------------------------------------------------------------- */

/* A width x height surface filled with fill_rgba[0..3] (NULL: opaque black). */
EFFECTS_API effects_status effects_raster_create(int32_t width, int32_t height, const uint8_t* fill_rgba,
                                                 effects_surface** out);
/* A surface showing a copy of the given pixels: `pixels` holds `height` rows
 * `stride` bytes apart (stride >= width * 4), the last one at least
 * width * 4 bytes long. */
EFFECTS_API effects_status effects_raster_create_from_rgba(const uint8_t* pixels, int32_t width, int32_t height,
                                                           size_t stride, effects_surface** out);
/* A surface showing a PNG, JPEG or WebP file (recognised by content).
 * EFFECTS_E_IO names the file and the reason. */
EFFECTS_API effects_status effects_raster_create_from_file(const char* path, effects_surface** out);

/* Pixel size. */
EFFECTS_API effects_status effects_raster_get_size(effects_surface* surface, int32_t* width, int32_t* height);
/* Copies the pixels into buffer, rows `stride` bytes apart (stride >=
 * width * 4); `size` is the buffer's size in bytes and must hold
 * stride * (height - 1) + width * 4 bytes. A surface with no pixels (width
 * or height 0) copies nothing, whatever buffer (NULL too), stride and size. */
EFFECTS_API effects_status effects_raster_read_pixels(effects_surface* surface, uint8_t* buffer, size_t stride,
                                                      size_t size);
/* Sets ScaleWidth and ScaleHeight; both finite and > 0. */
EFFECTS_API effects_status effects_raster_set_scale_size(effects_surface* surface, float scale_width,
                                                         float scale_height);

/* How a paint samples a picture it draws larger or smaller:
 *   NEAREST   the picture pixel containing the source point (the default);
 *   BILINEAR  the four picture pixels around it, blended;
 *   AREA      the mean of the picture pixels the box pixel covers: for shrinking;
 *   SMOOTH    bilinear where the paint enlarges, area where it shrinks (the
 *             tool's default). */
enum { EFFECTS_FILTER_NEAREST = 0, EFFECTS_FILTER_BILINEAR = 1, EFFECTS_FILTER_AREA = 2, EFFECTS_FILTER_SMOOTH = 3 };
EFFECTS_API effects_status effects_raster_set_filter(effects_surface* surface, int32_t filter);

/* Writes the pixels as an 8-bit RGBA PNG, atomically (a failure leaves an
 * existing file as it was). */
EFFECTS_API effects_status effects_raster_save_png(effects_surface* surface, const char* path);

/* ScaleWidth and ScaleHeight of any surface, raster or host, read through
 * its picture box operations (a host surface's failure code comes back as
 * EFFECTS_E_SURFACE_FAILURE). */
EFFECTS_API effects_status effects_surface_get_scale_size(effects_surface* surface, float* scale_width,
                                                          float* scale_height);

/* ---------------------------------------------------------------------------
 * Host surfaces: a picture box of the host's own, as C function pointers
 *
 * Each operation returns 0 for success or a non-zero failure code of the
 * host's choosing; the frame stops at a failure and the caller of
 * effects_sProcessEffect gets EFFECTS_E_SURFACE_FAILURE with that code in
 * effects_last_surface_code. The library calls them on the thread that
 * called it, synchronously, and never after `release`.
 * ------------------------------------------------------------------------- */

/* One optional argument of PaintPicture. `value` holds the value exactly (a
 * single or a 16-bit integer converts to double without loss). */
enum { EFFECTS_ARG_OMITTED = 0, EFFECTS_ARG_DOUBLE = 1, EFFECTS_ARG_SINGLE = 2, EFFECTS_ARG_INT16 = 3 };
typedef struct effects_optional_arg {
  int32_t kind; /* EFFECTS_ARG_* */
  int32_t reserved;
  double value;         /* 0 when omitted */
} effects_optional_arg; /* 16 bytes: kind at 0, value at 8 */

/* PaintPicture's seven optional arguments, in their order. */
enum {
  EFFECTS_PAINT_WIDTH1 = 0,
  EFFECTS_PAINT_HEIGHT1,
  EFFECTS_PAINT_X2,
  EFFECTS_PAINT_Y2,
  EFFECTS_PAINT_WIDTH2,
  EFFECTS_PAINT_HEIGHT2,
  EFFECTS_PAINT_OPCODE,
  EFFECTS_PAINT_ARG_COUNT
};

/* What a host's paint_picture must do, as the library's raster surface does
 * (a host player that draws otherwise draws the effects wrongly). In the
 * player's own units (ScaleWidth x ScaleHeight):
 *   - X1, Y1, Width1, Height1 place the destination, X2, Y2, Width2, Height2
 *     the source; the source addresses the picture as if it lay at the
 *     player's origin at its natural size (one picture pixel per player
 *     pixel, so in the player's units a picture is
 *     picture_width * ScaleWidth / pixel_width wide).
 *   - An omitted X2 or Y2 is 0; an omitted Width2 or Height2 is the picture's
 *     whole width or height (not reduced by X2 or Y2); an omitted Width1 or
 *     Height1 takes the source's Width2 or Height2 (after its own default).
 *   - Destination to source is linear in each direction: X1 maps to X2 and
 *     X1 + Width1 to X2 + Width2. A negative size mirrors its rectangle about
 *     X1 (Y1, X2, Y2): a negative Width1 paints X1 + Width1 .. X1 with the
 *     picture flipped; negative Width1 and Width2 together cancel. A size of
 *     0 paints nothing.
 *   - A player pixel is painted when its centre lies in the destination (left
 *     and top edges inside, right and bottom outside) and on the player; its
 *     centre maps to a source point held inside the source rectangle, and a
 *     source point outside the picture leaves that player pixel as it was.
 *   - Opcode is omitted by every effect (a plain copy).
 * Every function of this interface that fails sets its *out handle (where it
 * has one) to NULL. */
typedef struct effects_host_surface_ops {
  size_t size; /* sizeof(effects_host_surface_ops): set it, so the struct can grow */
  int32_t (*scale_width)(void* user, float* out);
  int32_t (*scale_height)(void* user, float* out);
  /* Stores a picture with one reference for the caller (see
   * effects_picture_create_host); the library releases it after the paint.
   * Storing NULL yields no picture (the player then reports it). A picture
   * stored together with a failure code is released by the library. */
  int32_t (*image)(void* user, effects_picture** out);
  /* `picture` is valid for the call (effects_add_ref to keep it);
   * args[EFFECTS_PAINT_ARG_COUNT] are Width1 ... Opcode. */
  int32_t (*paint_picture)(void* user, effects_picture* picture, float x1, float y1, const effects_optional_arg* args);
  /* Called once when the library no longer uses the surface; may be NULL. */
  void (*release)(void* user);
} effects_host_surface_ops; /* the size, then five pointers */

/* A surface that calls ops (copied) with `user`. ops->size must be a size of
 * the struct this library knows (today sizeof(effects_host_surface_ops), the
 * size and five pointers): any other value, such as a function pointer from a
 * table filled by position without the size, is EFFECTS_E_INVALID_ARGUMENT
 * and nothing past the size is read. All four operations are required. A holder needs scale_width, scale_height and image, a player
 * scale_width, scale_height and paint_picture; the others may return a
 * failure code. On failure `release` is not called. */
EFFECTS_API effects_status effects_host_surface_create(const effects_host_surface_ops* ops, void* user,
                                                       effects_surface** out);

/* ---------------------------------------------------------------------------
 * Pictures
 * ------------------------------------------------------------------------- */

/* A picture of the host's own for a host surface's `image` to hand out:
 * `data` is the host's, `release` (may be NULL) is called with it when the
 * library and the host no longer hold the picture. */
EFFECTS_API effects_status effects_picture_create_host(void* data, void (*release)(void* data), effects_picture** out);
/* The `data` of a host picture; EFFECTS_E_INVALID_ARGUMENT for a picture of a
 * raster surface. */
EFFECTS_API effects_status effects_picture_host_data(effects_picture* picture, void** out);
/* Size and pixels of a raster surface's picture (what a host player paints);
 * EFFECTS_E_INVALID_ARGUMENT for a host picture. Layout as for
 * effects_raster_read_pixels. */
EFFECTS_API effects_status effects_picture_get_size(effects_picture* picture, int32_t* width, int32_t* height);
EFFECTS_API effects_status effects_picture_read_pixels(effects_picture* picture, uint8_t* buffer, size_t stride,
                                                       size_t size);

/* ---------------------------------------------------------------------------
 * Frames: one frame of an effect between two pictures, as the tool draws it
 *
 * The render step behind `effects render` and `effects still`, in one call:
 * the two pictures are brought to the player's size (fit), and frame k of
 * frames 0 .. M (or a point of the way) is drawn. The pixels are exactly
 * those of `effects still` with the same options. Pictures are 8-bit RGBA,
 * not premultiplied, rows `stride` bytes apart (stride >= width * 4), of any
 * sizes; the output buffer has the player's size.
 *
 *   effects_frame_options o;
 *   effects_frame_options_init(&o);         the tool's defaults
 *   o.frame = 15; o.frames = 30;            or o.frames = 0 and o.progress = 0.5
 *   effects_image old_p = {old_rgba, 640, 480, 640 * 4}, new_p = {...};
 *   effects_output out = {buffer, 1280, 720, 1280 * 4};
 *   effects_render_frame("push-from-left", &old_p, &new_p, &out, &o);
 *
 * A host that draws many frames of the same two pictures makes a transition
 * once (the pictures are fitted once) and draws its frames in any order.
 *
 * Frames are stateless: for pictures brought to the player's size (every fit
 * but NONE, or NONE with pictures of the player's size) frame k is the same
 * whatever was drawn before. With NONE and pictures of other sizes, strips of
 * the old picture stay from frame to frame; a frame k of M is then the player
 * after frames 1 .. k in turn, as the tool draws it (a transition drawing its
 * frames in order draws each once), and a progress is the frame drawn once
 * over the starting player.
 * ------------------------------------------------------------------------- */

enum { EFFECTS_FIT_NONE = 0, EFFECTS_FIT_STRETCH = 1, EFFECTS_FIT_CONTAIN = 2, EFFECTS_FIT_COVER = 3 };
enum { EFFECTS_EASE_LINEAR = 0, EFFECTS_EASE_IN = 1, EFFECTS_EASE_OUT = 2, EFFECTS_EASE_IN_OUT = 3 };

typedef struct effects_frame_options {
  size_t size;             /* sizeof(effects_frame_options): effects_frame_options_init sets it */
  const char* effect_text; /* an effect file's text (NUL-terminated); NULL: a numbered effect */
  int32_t fit;             /* EFFECTS_FIT_*; default CONTAIN */
  int32_t filter;          /* EFFECTS_FILTER_*; default SMOOTH */
  int32_t ease;            /* EFFECTS_EASE_*; default LINEAR */
  int32_t threads;         /* threads a large paint is spread over, 1 .. 64; 0: the default (hardware, at most 4) */
  uint8_t background[4];   /* RGBA beside the pictures and under their transparent pixels; default black */
  int32_t frame;           /* frame k of 0 .. frames, when frames > 0 */
  int32_t frames;          /* M, 1 .. 100000; 0: draw `progress` instead */
  double progress;         /* 0 .. 1 of the way, after easing (used when frames is 0) */
  int32_t blur_background; /* 1: the bars a fit leaves show the picture blurred, not `background` (not with NONE) */
  int32_t reserved;
} effects_frame_options;

/* A picture to read: `height` rows `stride` bytes apart. */
typedef struct effects_image {
  const uint8_t* pixels;
  int32_t width;
  int32_t height;
  size_t stride;
} effects_image;

/* A buffer to draw into: the player's size. */
typedef struct effects_output {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  size_t stride;
} effects_output;

/* The tool's defaults: contain, smooth, linear, default threads, opaque
 * black, progress 0, and options->size. Functions that take options refuse
 * a size other than one this library knows (today sizeof(effects_frame_options))
 * with EFFECTS_E_INVALID_ARGUMENT. */
EFFECTS_API effects_status effects_frame_options_init(effects_frame_options* options);

/* A background as a user writes it: "#rrggbb", "#rrggbbaa", "#rgb", a
 * colour's name in any case ("white", "none" for transparent), or "blur".
 * Sets rgba[0..3] and *blur as effects_frame_options' background and
 * blur_background take them ("blur": opaque black and 1). Anything else is
 * EFFECTS_E_INVALID_ARGUMENT with the forms it takes, and changes nothing. */
EFFECTS_API effects_status effects_background_parse(const char* text, uint8_t* rgba, int32_t* blur);

/* Draws one frame of `effect` from old_picture to new_picture into output.
 * `effect` is a number ("41") or a name ("push-from-left", any case); with
 * options->effect_text, the name of one of its effects, or NULL for its only
 * one. A name that is not an effect is EFFECTS_E_INVALID_ARGUMENT with the
 * closest names; effect text that does not parse is EFFECTS_E_BAD_EFFECT_TEXT
 * with its "LINE:COLUMN: what" in the message. options NULL: the defaults
 * (which draw progress 0). */
EFFECTS_API effects_status effects_render_frame(const char* effect, const effects_image* old_picture,
                                                const effects_image* new_picture, const effects_output* output,
                                                const effects_frame_options* options);

typedef struct effects_transition effects_transition; /* two fitted pictures and an effect */

/* A transition of `effect` (as effects_render_frame takes it) between copies
 * of the two pictures fitted to a width x height player, with options' fit,
 * filter, ease, threads, background and effect_text (its frame fields are not
 * read). Released with effects_release. */
EFFECTS_API effects_status effects_transition_create(const char* effect, const effects_image* old_picture,
                                                     const effects_image* new_picture, int32_t width, int32_t height,
                                                     const effects_frame_options* options, effects_transition** out);
/* Draws frame `frame` of 0 .. frames (frames > 0), or `progress` of the way
 * (frames = 0), into output, which has the transition's size. */
EFFECTS_API effects_status effects_transition_draw(effects_transition* transition, int32_t frame, int32_t frames,
                                                   double progress, const effects_output* output);

/* ---------------------------------------------------------------------------
 * The catalogue: what each effect looks like
 *
 * The same data as `effects list --json`, one entry per effect number from 1
 * to effects_catalogue_count's answer. The strings are static storage,
 * NUL-terminated, valid while the library is loaded:
 *   family       "single-edge", "tenfold-zoom", "centre-split-edge",
 *                "corner-diagonal", "push-squeeze", "half-third-band",
 *                "pinwheel-door"
 *   entry        how the new picture comes in: "stretch-in", "slide-in",
 *                "reveal", "crop", "zoom", "zoom-through", "mixed"
 *   from         where it enters: "left edge", "centre", ...
 *   old_picture  what the old picture does: "stays", "pushed", "squeezed",
 *                "grows" (old_picture_moves is 0 for "stays", 1 otherwise)
 *   description  one line, a full sentence
 * ------------------------------------------------------------------------- */

typedef struct effects_effect_info {
  int16_t number;
  int16_t reserved;
  int32_t old_picture_moves;
  const char* family;
  const char* entry;
  const char* from;
  const char* old_picture;
  const char* description;
} effects_effect_info; /* 48 bytes on 64-bit systems: the strings from 8 */

/* The number of effects, numbered 1 to *count (115). */
EFFECTS_API effects_status effects_catalogue_count(int32_t* count);
/* The entry of effect `number`; EFFECTS_E_INVALID_ARGUMENT outside 1 to the count. */
EFFECTS_API effects_status effects_catalogue_get(int32_t number, effects_effect_info* out);
/* The name of effect `number` ("push-from-left": lower case, unique, never
 * changed, what `effects --effect NAME` takes), static storage; numbers as
 * effects_catalogue_get checks them. */
EFFECTS_API effects_status effects_catalogue_name(int32_t number, const char** name);

/* ---------------------------------------------------------------------------
 * The dispatch interface: late-bound calls by name and identifier
 *
 * Operations and their dispatch identifiers:
 *   1  sSetStartupParamaters(objPicHolder1, objPicHolder2, objPicPlayer: object)
 *   2  sProcessEffect(effctNum: int16, lngValue: int32, lngMax: int32)
 * Arguments are passed in this declared order. Conversions: an object
 * argument takes EFFECTS_VALUE_OBJECT (a surface handle, or NULL to clear);
 * an int16 argument takes EFFECTS_VALUE_INT16, or EFFECTS_VALUE_INT32 when
 * the value is in -32768 .. 32767; an int32 argument takes INT16 or INT32.
 * Any other kind, a value that does not fit, or EFFECTS_VALUE_EMPTY is
 * EFFECTS_E_TYPE_MISMATCH.
 * ------------------------------------------------------------------------- */

enum { EFFECTS_DISPID_sSetStartupParamaters = 1, EFFECTS_DISPID_sProcessEffect = 2, EFFECTS_DISPID_UNKNOWN = -1 };

enum {
  EFFECTS_VALUE_EMPTY = 0,
  EFFECTS_VALUE_OBJECT = 1,
  EFFECTS_VALUE_INT16 = 2,
  EFFECTS_VALUE_INT32 = 3,
  EFFECTS_VALUE_DOUBLE = 4
};

typedef struct effects_value {
  int32_t kind; /* EFFECTS_VALUE_* */
  int32_t reserved;
  union {
    const void* object; /* a handle, or NULL */
    int16_t int16;
    int32_t int32;
    double real;
  } as;
} effects_value; /* 16 bytes: kind at 0, the value at 8 */

/* Looks names up, case-insensitively: names[0] is an operation, names[1 ..
 * count - 1] its argument names. ids[0] gets the operation's dispatch
 * identifier, ids[i] the argument's position (0-based). A name that is not
 * found gets EFFECTS_DISPID_UNKNOWN and the call fails with
 * EFFECTS_E_UNKNOWN_NAME (the other ids are still filled in). */
EFFECTS_API effects_status effects_dispatch_get_ids_of_names(effects_instance* instance, const char* const* names,
                                                             int32_t count, int32_t* ids);

/* Calls the operation `dispid` with `count` arguments. On
 * EFFECTS_E_TYPE_MISMATCH, *arg_error (when arg_error is not NULL) gets the
 * 0-based position of the argument at fault, otherwise -1. Errors of the
 * operation itself come back as from the direct calls. */
EFFECTS_API effects_status effects_dispatch_invoke(effects_instance* instance, int32_t dispid,
                                                   const effects_value* args, int32_t count, int32_t* arg_error);

/* The type information: what the class offers, in order. Static storage,
 * valid while the library is loaded. */
typedef struct effects_arg_info {
  const char* name;
  int32_t kind;         /* EFFECTS_VALUE_OBJECT, _INT16 or _INT32: the declared kind */
  int32_t by_reference; /* 1: passed by reference, never written */
} effects_arg_info;

typedef struct effects_operation_info {
  const char* name;
  int32_t dispid;
  int32_t arg_count;
  const effects_arg_info* args;
} effects_operation_info;

typedef struct effects_type_info {
  const char* library_name; /* "StandardEffects" */
  uint16_t major_version;   /* 1 */
  uint16_t minor_version;   /* 0 */
  int32_t reserved;
  const char* class_name;     /* "BrelmStandardEffects" */
  const char* interface_name; /* "_BrelmStandardEffects" */
  effects_uuid clsid, iid, libid;
  int32_t operation_count; /* 2 */
  int32_t reserved2;
  const effects_operation_info* operations;
} effects_type_info;

/* The type information of the instance's class. */
EFFECTS_API effects_status effects_dispatch_get_type_info(effects_instance* instance, const effects_type_info** out);

/* ---------------------------------------------------------------------------
 * The class factory and the module entry points
 * ------------------------------------------------------------------------- */

/* Creates an instance and asks it for `iid`. `outer` must be NULL (the class
 * cannot be aggregated: EFFECTS_E_NO_AGGREGATION). */
EFFECTS_API effects_status effects_factory_create_instance(effects_factory* factory, const void* outer,
                                                           const effects_uuid* iid, void** out);
/* lock != 0 locks the module in memory, lock == 0 undoes one lock. */
EFFECTS_API effects_status effects_factory_lock_server(effects_factory* factory, int32_t lock);

/* Hands out a class factory (iid EFFECTS_IID_ClassFactory or
 * EFFECTS_IID_Unknown) for EFFECTS_CLSID_BrelmStandardEffects; any other class
 * is EFFECTS_E_CLASS_NOT_AVAILABLE. */
EFFECTS_API effects_status DllGetClassObject(const effects_uuid* clsid, const effects_uuid* iid, void** out);
/* EFFECTS_OK when no object of the module (instance, factory, surface,
 * picture) is alive and no server lock is held, EFFECTS_FALSE otherwise. */
EFFECTS_API effects_status DllCanUnloadNow(void);
/* Enters and removes the class's registry entry (see REGISTRY below). */
EFFECTS_API effects_status DllRegisterServer(void);
EFFECTS_API effects_status DllUnregisterServer(void);

/* ---------------------------------------------------------------------------
 * REGISTRY
 *
 * One file per class, "<class identifier>.entry" (lower case, no braces), in
 * the registry folder:
 *   $EFFECTS_REGISTRY_DIR                        when set (an absolute path);
 *   $XDG_DATA_HOME/standard-effects/classes      when that is set and absolute;
 *   $HOME/.local/share/standard-effects/classes  otherwise.
 * The file holds "key=value" lines ('#' starts a comment):
 *   clsid={8d994677-...}           name=StandardEffects.BrelmStandardEffects
 *   class=BrelmStandardEffects     typelib={f6b8f9a8-...}
 *   typelib_name=StandardEffects   typelib_version=1.0
 *   module=/absolute/path/libEffects.so.1
 *   threading_model=Apartment
 * DllRegisterServer writes it atomically (the folder is created if needed);
 * DllUnregisterServer removes it and succeeds when it is already gone (also
 * in a folder that cannot be written). A lookup while another process
 * registers or unregisters finds the old entry, the new one or none
 * (EFFECTS_E_NOT_REGISTERED), never a part of one.
 * ------------------------------------------------------------------------- */

/* The registry folder in effect (as above) into buffer. EFFECTS_E_INVALID_ARGUMENT
 * when the buffer is too small, when EFFECTS_REGISTRY_DIR is set but not
 * absolute, or when no folder can be determined (no absolute HOME); the
 * registration functions and the lookup fail the same way. */
EFFECTS_API effects_status effects_registry_folder(char* buffer, size_t size);

/* The host-side lookup: reads the class's entry, loads its module with dlopen
 * and calls the module's DllGetClassObject(clsid, iid, out). A missing entry
 * is EFFECTS_E_NOT_REGISTERED; an unreadable or malformed entry (a missing or
 * repeated key, another class identifier, a module path that is not
 * absolute) EFFECTS_E_BAD_REGISTRY_ENTRY; a module file that is missing,
 * cannot be loaded or has no DllGetClassObject EFFECTS_E_MODULE_LOAD. The
 * module stays loaded. Handles are valid for the functions of the module
 * that made them: when the entry names another copy of this library than the
 * one in use, the lookup fails with EFFECTS_E_MODULE_LOAD rather than hand
 * out a handle the calling copy cannot use. */
EFFECTS_API effects_status effects_registry_get_class_object(const effects_uuid* clsid, const effects_uuid* iid,
                                                             void** out);

#ifdef __cplusplus
}
#endif

#endif /* STANDARD_EFFECTS_H */
