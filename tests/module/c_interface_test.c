/* The C interface of libEffects.so driven from C: status codes and their
 * messages, handles, host surfaces, teardown, the unload query, the registry
 * and the dispatch interface. Compiled as C. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <ftw.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "standard_effects.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
/* Clang tells of the sanitizer through __has_feature, while GCC defines __SANITIZE_ADDRESS__, so
   the allocation case in test_status_codes looks at both. The two conditions are nested because a
   preprocessor without __has_feature could not parse its call in the same #if that asks whether it
   exists. */
#define TEST_HAS_ASAN 1
#endif
#endif
#ifndef TEST_HAS_ASAN
/* Reached both by compilers without __has_feature and by Clang builds without the sanitizer, so
   the macro has a value in every build. */
#define TEST_HAS_ASAN 0
#endif

/* Raised by the CHECK macros, which report and go on rather than stop, so one broken step can
   bring further failures after it. main turns a count above zero into exit status 1. A forked
   child has its own copy, so what it counts here never reaches the parent. */
static int failures = 0;

/* The do-while wrapper makes the macro one statement that takes its own semicolon, so it can stand
   as the unbraced branch of an if. `cond` is evaluated once; #cond prints its source text. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* The call returns `status` and the last error names `function` and holds `text`. */
#define CHECK_FAILS(call, status, text)                                                                              \
  do {                                                                                                               \
    effects_status got_ = (call);                                                                                    \
    if (got_ != (status) || effects_last_error_status() != (status) ||                                               \
        strstr(effects_last_error_message(), (text)) == NULL) {                                                      \
      fprintf(stderr, "%s:%d: %s\n  gave %d (%s) \"%s\", expected %d (%s) with \"%s\"\n", __FILE__, __LINE__, #call, \
              got_, effects_status_name(got_), effects_last_error_message(), (status), effects_status_name(status),  \
              (text));                                                                                               \
      ++failures;                                                                                                    \
    }                                                                                                                \
  } while (0)

/* The call is run once and its status kept before the last-error message is read, since the
   message belongs to the latest call. test_dispatch uses this in an unbraced if and else, which
   works only while the body stays a single do-while statement. */
#define CHECK_OK(call)                                                                                            \
  do {                                                                                                            \
    effects_status got_ = (call);                                                                                 \
    if (got_ != EFFECTS_OK) {                                                                                     \
      fprintf(stderr, "%s:%d: %s gave %d (%s): %s\n", __FILE__, __LINE__, #call, got_, effects_status_name(got_), \
              effects_last_error_message());                                                                      \
      ++failures;                                                                                                 \
    }                                                                                                             \
  } while (0)

/* Holds the mkdtemp pattern until main has the folder made, then its real path. The registry, the
   copied library and the deliberately missing files are all named below it, and main removes the
   whole tree at the end. Buffers that append to it are larger, such as 512 and 600 bytes. */
static char temp_root[256];

/* ------------------------------------------------------------------------ */
/* A host surface in C: a fixed scale size, a log of calls, failure codes on
 * demand. */

typedef struct host_box {
  float width, height;
  /* There is no code for the height: box_scale_height reports success whatever the box holds. */
  int32_t fail_scale_width, fail_image, fail_paint; /* codes to return, 0 = succeed */
  /* Calls are counted before a failure code is returned, so a refused paint or image still shows
     up here. */
  int paints, images, released;
  /* Position of the latest paint only. When an effect paints New and then Old, these hold Old's
     place. */
  float last_x1, last_y1;
  effects_optional_arg last_args[EFFECTS_PAINT_ARG_COUNT];
  int32_t last_picture_width; /* of a raster picture painted here; -1: host picture */
  effects_status empty_read;  /* reading a raster picture with no pixels into no buffer */
  /* For a host picture this is the host_box that made it, because box_image passes the box as the
     picture's data; after a raster picture it is NULL. A test can thus tell whose picture arrived. */
  void* last_picture_data;
  int* release_log; /* the order of releases, shared by several boxes */
  /* Index of the next free slot in release_log, read only when release_log is set. The test must
     give the log a slot for each release that can happen. */
  int* release_count;
  /* What box_release writes into the log. test_teardown_order numbers its boxes from 1, so a slot
     that was never written, still 0, cannot pass for a box. */
  int id;
} host_box;

/* Counts over the whole program and is never reset. The check for exactly 1 in test_host_surfaces
   therefore holds only while no earlier test has a host picture made and released. */
static int pictures_released = 0;
/* The data is a host_box owned by the test, so there is nothing to free, only the call to count. */
static void release_picture(void* data) {
  (void)data;
  ++pictures_released;
}

/* The width is written even when a failure code is returned, so the -77 case in test_status_codes
   shows that the code decides and not the value. */
static int32_t box_scale_width(void* user, float* out) {
  host_box* b = (host_box*)user;
  *out = b->width;
  return b->fail_scale_width;
}
static int32_t box_scale_height(void* user, float* out) {
  *out = ((host_box*)user)->height;
  return 0;
}
/* Serves as the holder's Image. A set failure code returns before `out` is touched; otherwise the
   new picture carries the box as its data and release_picture as its release call. */
static int32_t box_image(void* user, effects_picture** out) {
  host_box* b = (host_box*)user;
  ++b->images;
  if (b->fail_image != 0) return b->fail_image;
  /* The callback speaks in codes of its own, with 0 for success, so a failed creation becomes 999.
     None of the codes the tests inject or expect has that value, so it would stand out in a
     failure message. */
  return effects_picture_create_host(b, release_picture, out) == EFFECTS_OK ? 0 : 999;
}
/* Records what the library asked for, so that the tests can check it after effects_sProcessEffect
   has returned. The recording comes before the failure code, so a paint made to fail is logged in
   full. */
static int32_t box_paint(void* user, effects_picture* picture, float x1, float y1, const effects_optional_arg* args) {
  host_box* b = (host_box*)user;
  int32_t w = 0, h = 0;
  ++b->paints;
  b->last_x1 = x1;
  b->last_y1 = y1;
  /* Copies the argument array rather than keeping the pointer, since the checks run after the
     paint call is over. The library has to pass all EFFECTS_PAINT_ARG_COUNT entries, omitted ones
     included. */
  memcpy(b->last_args, args, sizeof b->last_args);
  b->last_picture_data = NULL;
  /* Asking for the size is how the box tells the two kinds of picture apart: it succeeds for a
     raster surface's picture and fails for a host picture. */
  if (effects_picture_get_size(picture, &w, &h) == EFFECTS_OK) {
    b->last_picture_width = w;
    /* One zero side is enough to make a picture empty, so a 0 x 50 one is read too. The read
       passes no buffer, stride 0 and size 0, and its status is kept for test_empty_surfaces. */
    if (w == 0 || h == 0) b->empty_read = effects_picture_read_pixels(picture, NULL, 0, 0);
  } else {
    b->last_picture_width = -1;
    effects_picture_host_data(picture, &b->last_picture_data);
  }
  return b->fail_paint;
}
/* Called when the last reference to the surface goes, which may be well after the test has
   released its own handle if an instance still has the surface bound. */
static void box_release(void* user) {
  host_box* b = (host_box*)user;
  ++b->released;
  /* Appends and advances the shared counter: if the box with id 2 goes first, log[0] becomes 2 and
     the count 1. */
  if (b->release_log != NULL) b->release_log[(*b->release_count)++] = b->id;
}

/* Filled by position, so the order has to match the struct: the size first, then the callbacks.
   Every host box shares this table; a test that wants a broken one changes a copy. */
static const effects_host_surface_ops box_ops = {
    sizeof(effects_host_surface_ops), box_scale_width, box_scale_height, box_image, box_paint, box_release};

/* The caller owns the returned handle. The box must outlive the surface and not just the handle,
   because the callbacks get `b` as their user pointer. A failed creation is counted and gives
   NULL. */
static effects_surface* make_host(host_box* b) {
  effects_surface* s = NULL;
  CHECK_OK(effects_host_surface_create(&box_ops, b, &s));
  return s;
}

/* Makes an opaque surface of one colour, owned by the caller. The fixed alpha of 255 is what
   test_host_surfaces later reads back from the last byte. Zero sizes are accepted and give a
   surface with no pixels. */
static effects_surface* make_raster(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t fill[4] = {r, g, b, 255};
  effects_surface* s = NULL;
  CHECK_OK(effects_raster_create(w, h, fill, &s));
  return s;
}

/* ------------------------------------------------------------------------ */

static void test_identifiers(void) {
  /* Pairs each identifier's text macro with its binary constant, so the two forms cannot drift
     apart unnoticed. */
  const struct {
    const char* text;
    const effects_uuid* id;
  } ids[] = {
      {EFFECTS_CLSID_BrelmStandardEffects_TEXT, &EFFECTS_CLSID_BrelmStandardEffects},
      {EFFECTS_IID__BrelmStandardEffects_TEXT, &EFFECTS_IID__BrelmStandardEffects},
      {EFFECTS_LIBID_StandardEffects_TEXT, &EFFECTS_LIBID_StandardEffects},
      {EFFECTS_IID_Unknown_TEXT, &EFFECTS_IID_Unknown},
      {EFFECTS_IID_ClassFactory_TEXT, &EFFECTS_IID_ClassFactory},
      {EFFECTS_IID_Dispatch_TEXT, &EFFECTS_IID_Dispatch},
  };
  size_t i;
  /* Room for two braces, 32 digits, 4 dashes and the terminator: 2 + 32 + 4 + 1 = 39. */
  char text[39];
  effects_uuid parsed;
  for (i = 0; i < sizeof ids / sizeof ids[0]; ++i) {
    CHECK_OK(effects_uuid_parse(ids[i].text, &parsed));
    CHECK(memcmp(&parsed, ids[i].id, sizeof parsed) == 0);
    /* The other direction, from the binary constant, so that an error in parsing cannot be
       cancelled by the same error in formatting. */
    CHECK_OK(effects_uuid_format(ids[i].id, text, sizeof text));
    CHECK(strcmp(text, ids[i].text) == 0);
  }
  /* Parsing also takes upper-case digits and text without braces. */
  CHECK_OK(effects_uuid_parse("8D994677-24C4-4794-BCFE-3568FF4658F6", &parsed));
  CHECK(memcmp(&parsed, &EFFECTS_CLSID_BrelmStandardEffects, sizeof parsed) == 0);
  /* The last group has 11 digits instead of 12. */
  CHECK_FAILS(effects_uuid_parse("{8d994677-24c4-4794-bcfe-3568ff4658f}", &parsed), EFFECTS_E_INVALID_ARGUMENT,
              "is not a UUID");
  /* The length is right, but an x stands where the first dash belongs. */
  CHECK_FAILS(effects_uuid_parse("8d994677x24c4-4794-bcfe-3568ff4658f6", &parsed), EFFECTS_E_INVALID_ARGUMENT,
              "is not a UUID");
  /* 38 bytes would hold the characters but not the terminator, so the call has to refuse instead
     of cutting the text. */
  CHECK_FAILS(effects_uuid_format(&parsed, text, 38), EFFECTS_E_INVALID_ARGUMENT, "39 bytes");
  /* These structs cross the boundary between the library and separately built hosts, so a change
     of size would break hosts already compiled. */
  CHECK(sizeof(effects_uuid) == 16 && sizeof(effects_value) == 16 && sizeof(effects_optional_arg) == 16);
}

/* Every status of the component and of the C interface, with its message. */
static void test_status_codes(void) {
  effects_instance* fx = NULL;
  effects_surface *holder, *player, *empty, *s = NULL;
  host_box huge = {0};
  effects_surface* huge_player;
  uint8_t small[16];
  char path[512];

  CHECK_OK(effects_instance_create(&fx));
  holder = make_raster(8, 6, 255, 0, 0);
  player = make_raster(8, 6, 0, 0, 0);

  /* Nothing is bound yet. The frame has to be a drawn one: test_registry calls frame 0 of 0 on an
     unbound instance and that succeeds. */
  CHECK_FAILS(effects_sProcessEffect(fx, 1, 1, 10), EFFECTS_E_SURFACE_NOT_SET, "surface not set");
  /* strstr gives back the start of the message only when the message begins with the searched
     text, so this checks a prefix. */
  CHECK(strstr(effects_last_error_message(), "effects_sProcessEffect: ") == effects_last_error_message());
  /* A live handle of the wrong kind gives a type mismatch when it stands for a surface argument,
     with the argument's name in the message. In the instance position the same mistake is an
     invalid handle, as test_handles shows. */
  CHECK_FAILS(effects_sSetStartupParamaters(fx, holder, (effects_surface*)fx, player), EFFECTS_E_TYPE_MISMATCH,
              "objPicHolder2");
  CHECK_OK(effects_sSetStartupParamaters(fx, holder, holder, player));
  /* A successful call clears the error left by the failed one before it. */
  CHECK(effects_last_error_status() == EFFECTS_OK && effects_last_error_message()[0] == '\0');
  /* With the maximum at 0 and a player 8 wide, a nonzero number is divided by zero. The zero-width
     player below makes it 0 / 0 instead, which has a status of its own. */
  CHECK_FAILS(effects_sProcessEffect(fx, 1, 1, 0), EFFECTS_E_DIVISION_BY_ZERO, "division by zero");

  /* A player of zero width: W / m is 0 / 0. */
  empty = make_raster(0, 0, 0, 0, 0);
  CHECK_OK(effects_sSetStartupParamaters(fx, holder, holder, empty));
  CHECK_FAILS(effects_sProcessEffect(fx, 52, 1, 0), EFFECTS_E_INVALID_OPERATION, "invalid floating-point operation");

  /* X1 = W / m * v - W beyond a single's range. */
  huge.width = 3.0e38f;
  huge.height = 10.0f;
  huge_player = make_host(&huge);
  CHECK_OK(effects_sSetStartupParamaters(fx, holder, holder, huge_player));
  /* 3.0e38 / 2 * 2000000000 is 3e47, while a single ends near 3.4e38. */
  CHECK_FAILS(effects_sProcessEffect(fx, 52, 2000000000, 2), EFFECTS_E_OVERFLOW, "overflow");
  /* The overflow arose in the library's arithmetic and not in a surface callback, so no surface
     code is left behind. */
  CHECK(effects_last_surface_code() == 0);
  huge.fail_scale_width = -77;
  CHECK_FAILS(effects_sProcessEffect(fx, 52, 1, 2), EFFECTS_E_SURFACE_FAILURE, "failure code -77");
  CHECK(effects_last_surface_code() == -77);

  CHECK_FAILS(effects_sProcessEffect(NULL, 1, 1, 2), EFFECTS_E_INVALID_HANDLE, "instance is not a valid handle");
  CHECK_FAILS(effects_raster_create(-1, 5, NULL, &s), EFFECTS_E_INVALID_ARGUMENT, "size -1 x 5");
  CHECK(s == NULL);
  CHECK_FAILS(effects_instance_create(NULL), EFFECTS_E_INVALID_ARGUMENT, "out is null");
  /* Six rows at a stride of 32 need 192 bytes and the buffer has 16. The stride itself is valid, 8
     * 4 = 32, so only the size can be at fault. */
  CHECK_FAILS(effects_raster_read_pixels(holder, small, 32, sizeof small), EFFECTS_E_INVALID_ARGUMENT, "too small");
  /* A row needs 32 bytes and the stride is 8. The 16-byte buffer would be too small as well, so
     this also fixes which of the two errors is reported. */
  CHECK_FAILS(effects_raster_read_pixels(holder, small, 8, sizeof small), EFFECTS_E_INVALID_ARGUMENT,
              "below width * 4");
  CHECK_FAILS(effects_raster_set_scale_size(holder, 0.0f, 5.0f), EFFECTS_E_INVALID_ARGUMENT, "");
  CHECK_FAILS(effects_raster_set_filter(holder, 7), EFFECTS_E_INVALID_ARGUMENT, "filter 7");
  CHECK_FAILS(effects_raster_get_size(huge_player, (int32_t*)small, (int32_t*)small + 1), EFFECTS_E_INVALID_ARGUMENT,
              "not a raster surface");
#if !defined(__SANITIZE_ADDRESS__) && !TEST_HAS_ASAN
  /* 2^50 bytes: the system's allocator refuses them (the sanitizer's ends the
   * process instead, so the case is left out there). */
  CHECK_FAILS(effects_raster_create(16777216, 16777216, NULL, &s), EFFECTS_E_OUT_OF_MEMORY, "out of memory");
#endif

  snprintf(path, sizeof path, "%s/missing.png", temp_root);
  CHECK_FAILS(effects_raster_create_from_file(path, &s), EFFECTS_E_IO, "missing.png");
  /* Saving does not create missing parent folders; it reports the failure with the file's name. */
  snprintf(path, sizeof path, "%s/no/such/folder/out.png", temp_root);
  CHECK_FAILS(effects_raster_save_png(player, path), EFFECTS_E_IO, "out.png");

  CHECK(strcmp(effects_status_name(EFFECTS_E_SURFACE_FAILURE), "surface-failure") == 0);
  /* A number that is no status still gets a name, so callers can print the result without checking
     it first. */
  CHECK(strcmp(effects_status_name(12345), "unknown") == 0);

  CHECK_OK(effects_release(fx));
  CHECK_OK(effects_release(holder));
  CHECK_OK(effects_release(player));
  CHECK_OK(effects_release(empty));
  CHECK_OK(effects_release(huge_player));
  /* The instance was released before the handle, so both references are gone by now, and the
     release callback must have run exactly once. */
  CHECK(huge.released == 1);
}

/* Surfaces with no pixels: reading them copies nothing, whatever the stride. */
static void test_empty_surfaces(void) {
  /* A zero on either side leaves no pixels, yet the other side keeps its size: the 50 x 0 surface
     still reports a picture 50 wide. */
  const int32_t sizes[][2] = {{0, 50}, {50, 0}, {0, 0}};
  /* A marker for the reads below: if a read wrote even one byte, the 7 would change. */
  uint8_t byte = 7;
  size_t i;
  for (i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    effects_surface* empty = make_raster(sizes[i][0], sizes[i][1], 1, 2, 3);
    effects_instance* fx = NULL;
    host_box player = {0};
    effects_surface* host;
    /* The player needs a real size of its own, so that the empty picture is the only odd thing in
       the effect. */
    player.width = player.height = 10.0f;
    host = make_host(&player);
    CHECK_OK(effects_raster_read_pixels(empty, NULL, 0, 0));
    CHECK_OK(effects_raster_read_pixels(empty, &byte, 0, 0));
    /* A stride far larger than the buffer is accepted, because with no rows to copy it is never
       applied. */
    CHECK_OK(effects_raster_read_pixels(empty, &byte, 200, 1));
    CHECK(byte == 7);
    /* Its picture, as a host player gets it. */
    player.empty_read = EFFECTS_E_INTERNAL;
    CHECK_OK(effects_instance_create(&fx));
    CHECK_OK(effects_sSetStartupParamaters(fx, empty, empty, host));
    CHECK_OK(effects_sProcessEffect(fx, 1, 4, 4));
    /* The last frame, 4 of 4, paints once, and the width comes through as made: 0, then 50, then
       0. */
    CHECK(player.paints == 1 && player.last_picture_width == sizes[i][0]);
    CHECK(player.empty_read == EFFECTS_OK);
    CHECK_OK(effects_release(fx));
    CHECK_OK(effects_release(host));
    CHECK_OK(effects_release(empty));
  }
}

/* Null, released, reused and made-up handles are errors, never crashes. */
static void test_handles(void) {
  effects_instance *fx, *again;
  effects_surface* box = make_raster(2, 2, 1, 2, 3);
  void* other = NULL;
  uint32_t refs = 0;

  CHECK_OK(effects_instance_create(&fx));
  CHECK_OK(effects_add_ref(fx));
  CHECK_OK(effects_ref_count(fx, &refs));
  CHECK(refs == 2);
  CHECK_OK(effects_release(fx));
  /* Creation and effects_add_ref gave two references, so this second release ends the object and
     the third one below must be refused. */
  CHECK_OK(effects_release(fx));
  CHECK_FAILS(effects_release(fx), EFFECTS_E_INVALID_HANDLE, "not a valid handle");
  CHECK_FAILS(effects_add_ref(fx), EFFECTS_E_INVALID_HANDLE, "not a valid handle");
  CHECK_FAILS(effects_sProcessEffect(fx, 1, 1, 2), EFFECTS_E_INVALID_HANDLE, "instance");
  /* The slot is reused by the next object; the old handle stays invalid. */
  CHECK_OK(effects_instance_create(&again));
  CHECK(again != fx);
  CHECK_FAILS(effects_sProcessEffect(fx, 1, 1, 2), EFFECTS_E_INVALID_HANDLE, "instance");
  CHECK_FAILS(effects_sProcessEffect((effects_instance*)(uintptr_t)0x1234567, 1, 1, 2), EFFECTS_E_INVALID_HANDLE,
              "instance");
  /* A live handle, but of a surface. Being valid for something else does not make it an instance. */
  CHECK_FAILS(effects_sProcessEffect((effects_instance*)box, 1, 1, 2), EFFECTS_E_INVALID_HANDLE, "instance");
  CHECK_FAILS(effects_sSetStartupParamaters(again, box, (effects_surface*)(uintptr_t)77, box), EFFECTS_E_INVALID_HANDLE,
              "objPicHolder2");
  CHECK_FAILS(effects_release(NULL), EFFECTS_E_INVALID_HANDLE, "");
  CHECK_FAILS(effects_raster_get_size(NULL, (int32_t*)&refs, (int32_t*)&refs), EFFECTS_E_INVALID_HANDLE, "null");

  /* The same pointer comes back with a reference added, so it is released separately. A missed
     release here would show up as DllCanUnloadNow failing in test_unload_query. */
  CHECK_OK(effects_query_interface(again, &EFFECTS_IID_Dispatch, &other));
  CHECK(other == (void*)again);
  CHECK_OK(effects_release(other));
  CHECK_FAILS(effects_query_interface(again, &EFFECTS_IID_ClassFactory, &other), EFFECTS_E_NO_INTERFACE, "");
  /* A refused query sets the result to NULL; before the call, `other` still held the pointer from
     the query that succeeded. */
  CHECK(other == NULL);
  /* Only the instance offers dispatch. A surface answers to Unknown, as the query after this one
     shows. */
  CHECK_FAILS(effects_query_interface(box, &EFFECTS_IID_Dispatch, &other), EFFECTS_E_NO_INTERFACE, "");
  CHECK_OK(effects_query_interface(box, &EFFECTS_IID_Unknown, &other));
  CHECK_OK(effects_release(other));
  CHECK_OK(effects_release(again));
  CHECK_OK(effects_release(box));
}

/* A host player: what it is asked to paint, and its failure codes unchanged. */
static void test_host_surfaces(void) {
  host_box player_box = {0}, holder_box = {0};
  effects_surface *player, *holder, *raster_holder;
  effects_instance* fx;
  uint8_t pixels[4 * 4 * 4];
  float w = 0, h = 0;

  player_box.width = 400.0f;
  player_box.height = 300.0f;
  holder_box.width = 40.0f;
  holder_box.height = 30.0f;
  player = make_host(&player_box);
  holder = make_host(&holder_box);
  raster_holder = make_raster(4, 4, 9, 8, 7);
  CHECK_OK(effects_instance_create(&fx));

  CHECK_OK(effects_surface_get_scale_size(player, &w, &h));
  CHECK(w == 400.0f && h == 300.0f);

  /* Final frame of a host holder: the host's own picture comes back to the
   * player, every optional argument omitted. */
  CHECK_OK(effects_sSetStartupParamaters(fx, holder, raster_holder, player));
  CHECK_OK(effects_sProcessEffect(fx, 7, 5, 5));
  CHECK(player_box.paints == 1 && holder_box.images == 1);
  /* A width of -1 says that a host picture was painted, and its data names holder_box, so the
     picture came from the New holder and not from the raster one. */
  CHECK(player_box.last_picture_width == -1 && player_box.last_picture_data == &holder_box);
  CHECK(player_box.last_x1 == 0.0f && player_box.last_y1 == 0.0f);
  CHECK(player_box.last_args[EFFECTS_PAINT_WIDTH1].kind == EFFECTS_ARG_OMITTED);
  CHECK(player_box.last_args[EFFECTS_PAINT_OPCODE].kind == EFFECTS_ARG_OMITTED);
  /* The library has dropped its reference to the host picture by the time the call returns; it
     keeps no picture between frames. */
  CHECK(pictures_released == 1);

  /* Effect 52, frame 1 of 4: X1 = W / m * v - W = -300 for New, then Old at 100. */
  CHECK_OK(effects_sProcessEffect(fx, 52, 1, 4));
  /* One paint from the final frame before and two from this one, as a frame on the way paints both
     pictures. */
  CHECK(player_box.paints == 3);
  /* Old is painted last, so its place is what remains: 400 / 4 * 1 = 100. The width of 4
     identifies it as the raster holder's picture. */
  CHECK(player_box.last_x1 == 100.0f && player_box.last_picture_width == 4);

  /* A raster picture read by a host player. */
  {
    effects_picture* picture = NULL;
    int32_t pw = 0, ph = 0;
    host_box* b = &holder_box;
    (void)b;
    /* Calls the callback directly, so the picture belongs to this test and has to be released
       here. */
    CHECK(box_image(&holder_box, &picture) == 0);
    CHECK_FAILS(effects_picture_get_size(picture, &pw, &ph), EFFECTS_E_INVALID_ARGUMENT, "not a picture of a raster");
    CHECK_OK(effects_release(picture));
  }
  /* Four rows of 16 bytes fill the 64-byte buffer exactly; byte 63 is the alpha of the last pixel. */
  CHECK_OK(effects_raster_read_pixels(raster_holder, pixels, 16, sizeof pixels));
  CHECK(pixels[0] == 9 && pixels[1] == 8 && pixels[2] == 7 && pixels[63] == 255);

  /* Failure codes of Image and PaintPicture reach the caller unchanged. */
  holder_box.fail_image = 31337;
  /* Only the holder fails here and only the player in the next case, so the name in the message
     shows which callback was refused. */
  CHECK_FAILS(effects_sProcessEffect(fx, 1, 2, 2), EFFECTS_E_SURFACE_FAILURE, "Image");
  CHECK(effects_last_surface_code() == 31337);
  holder_box.fail_image = 0;
  /* The largest 32-bit value, to show that the code is carried at full width. */
  player_box.fail_paint = 0x7fffffff;
  CHECK_FAILS(effects_sProcessEffect(fx, 1, 2, 2), EFFECTS_E_SURFACE_FAILURE, "PaintPicture");
  CHECK(effects_last_surface_code() == 0x7fffffff);
  player_box.fail_paint = 0;

  /* A raster player refuses a host picture with its own code. */
  {
    effects_surface* raster_player = make_raster(4, 4, 0, 0, 0);
    CHECK_OK(effects_sSetStartupParamaters(fx, holder, holder, raster_player));
    CHECK_FAILS(effects_sProcessEffect(fx, 1, 3, 3), EFFECTS_E_SURFACE_FAILURE, "1003");
    CHECK(effects_last_surface_code() == 1003);
    CHECK_OK(effects_release(raster_player));
  }

  /* Bound surfaces outlive their handles; teardown releases them. */
  CHECK_OK(effects_sSetStartupParamaters(fx, holder, holder, player));
  /* From here the instance has the only references to these two surfaces. The frame played next
     proves they still work, and both counters move only when the instance goes. */
  CHECK_OK(effects_release(player));
  CHECK_OK(effects_release(holder));
  CHECK(player_box.released == 0 && holder_box.released == 0);
  CHECK_OK(effects_sProcessEffect(fx, 3, 3, 3));
  CHECK_OK(effects_release(fx));
  CHECK(player_box.released == 1 && holder_box.released == 1);
  CHECK_OK(effects_release(raster_holder));

  {
    effects_host_surface_ops partial = box_ops;
    effects_surface* s = NULL;
    partial.image = NULL;
    CHECK_FAILS(effects_host_surface_create(&partial, &player_box, &s), EFFECTS_E_INVALID_ARGUMENT, "image");
    /* A failed creation does not take over the user pointer: the count stays at the 1 from the
       teardown above, so the host still owns its box. */
    CHECK(s == NULL && player_box.released == 1);
    partial = box_ops;
    partial.size = 0; /* a host built against the struct without its size */
    CHECK_FAILS(effects_host_surface_create(&partial, &player_box, &s), EFFECTS_E_INVALID_ARGUMENT, "ops->size");
    CHECK(s == NULL && player_box.released == 1);
  }
}

/* A struct that leads with its size is read only at a size the library
 * knows: a host written before the size was added passes its first pointer
 * there, and a wrong size would have the library read past the struct. */
struct old_layout_ops {
  /* The same callbacks without a leading size. Read as the current struct, the address of
     scale_width lands where the size belongs. */
  int32_t (*scale_width)(void* user, float* out);
  int32_t (*scale_height)(void* user, float* out);
  int32_t (*image)(void* user, effects_picture** out);
  int32_t (*paint_picture)(void* user, effects_picture* picture, float x1, float y1, const effects_optional_arg* args);
  void (*release)(void* user);
};

static void test_struct_sizes(void) {
  host_box box;
  effects_surface* s = NULL;
  /* Nothing, one byte, one pointer too short, one pointer too long and the largest size_t. The
     near misses show that the size is matched exactly and not just tested against a minimum. */
  const size_t wrong[] = {0, 1, sizeof(effects_host_surface_ops) - sizeof(void*),
                          sizeof(effects_host_surface_ops) + sizeof(void*), (size_t)-1};
  const struct old_layout_ops old = {box_scale_width, box_scale_height, box_image, box_paint, box_release};
  size_t i;
  memset(&box, 0, sizeof box);
  for (i = 0; i < sizeof wrong / sizeof wrong[0]; ++i) {
    effects_host_surface_ops ops = box_ops;
    ops.size = wrong[i];
    CHECK_FAILS(effects_host_surface_create(&ops, &box, &s), EFFECTS_E_INVALID_ARGUMENT,
                "set size = sizeof(effects_host_surface_ops)");
    CHECK(s == NULL);
  }
  /* This object is smaller than the struct the library expects, so the refusal must come before
     any member after the size is read. */
  CHECK_FAILS(effects_host_surface_create((const effects_host_surface_ops*)(const void*)&old, &box, &s),
              EFFECTS_E_INVALID_ARGUMENT, "not a size of effects_host_surface_ops this library knows");
  CHECK(s == NULL && box.released == 0);

  {
    uint8_t pixels[4 * 4 * 4];
    /* Pixels, width, height and stride, with 4 pixels * 4 bytes = 16 per row. The sources and the
       output share one buffer, which is enough here because only statuses are checked and never
       the drawn result. */
    const effects_image picture = {pixels, 4, 4, 16};
    const effects_output output = {pixels, 4, 4, 16};
    effects_frame_options o;
    effects_transition* t = NULL;
    memset(pixels, 9, sizeof pixels);
    CHECK_OK(effects_frame_options_init(&o));
    CHECK(o.size == sizeof(effects_frame_options));
    /* A valid call comes first, so the refusals below can be due to the changed size alone. */
    CHECK_OK(effects_render_frame("1", &picture, &picture, &output, &o));
    const size_t wrong_options[] = {0, 1, sizeof o - 8, sizeof o + 8, (size_t)-1};
    for (i = 0; i < sizeof wrong_options / sizeof wrong_options[0]; ++i) {
      o.size = wrong_options[i];
      CHECK_FAILS(effects_render_frame("1", &picture, &picture, &output, &o), EFFECTS_E_INVALID_ARGUMENT,
                  "set size = sizeof(effects_frame_options)");
      /* Both entry points that take options check the size, and a refused creation leaves `t`
         NULL, with nothing to release. */
      CHECK_FAILS(effects_transition_create("1", &picture, &picture, 4, 4, &o, &t), EFFECTS_E_INVALID_ARGUMENT,
                  "options->size");
      CHECK(t == NULL);
    }
    o.size = (size_t)(uintptr_t) "a pointer where the size belongs";
    CHECK_FAILS(effects_render_frame("1", &picture, &picture, &output, &o), EFFECTS_E_INVALID_ARGUMENT,
                "options->size");
  }
}

/* A progress is drawn only from 0 to 1: a negative one is refused as NaN and
 * numbers past 1 are, never drawn as frame 0; the message gives the value
 * with the digits that tell it from 1. */
static void test_frame_progress(void) {
  uint8_t pixels[4 * 4 * 4];
  const effects_image picture = {pixels, 4, 4, 16};
  const effects_output output = {pixels, 4, 4, 16};
  /* Small and large misses on both sides of the range, the two infinities and NaN. A NaN makes
     every ordered comparison false, so it gets past a test written as below 0 or above 1. */
  const double bad[] = {-0.5, -1e-300, -HUGE_VAL, HUGE_VAL, NAN, 1.0000001, -1.0};
  /* Matches `bad` by index. The space after each number makes it end there; without it, the text
     for -1 would also match a message about -1e-300. */
  const char* const said[] = {"progress: -0.5 ", "progress: -1e-300 ",   "progress: -inf ", "progress: inf ",
                              "progress: nan ",  "progress: 1.0000001 ", "progress: -1 "};
  effects_frame_options o;
  effects_transition* t = NULL;
  size_t i;
  memset(pixels, 9, sizeof pixels);
  CHECK_OK(effects_frame_options_init(&o));
  CHECK_OK(effects_transition_create("41", &picture, &picture, 4, 4, NULL, &t));
  for (i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
    o.progress = bad[i];
    CHECK_FAILS(effects_render_frame("41", &picture, &picture, &output, &o), EFFECTS_E_INVALID_ARGUMENT, said[i]);
    /* The same values go through a kept transition, so both ways of drawing must refuse them with
       the same text. */
    CHECK_FAILS(effects_transition_draw(t, 0, 0, bad[i], &output), EFFECTS_E_INVALID_ARGUMENT, said[i]);
  }
  o.progress = 0;
  CHECK_OK(effects_render_frame("41", &picture, &picture, &output, &o));
  CHECK_OK(effects_transition_draw(t, 0, 0, 1.0, &output));
  /* Negative zero compares equal to 0, so it counts as the start of the range and is drawn. */
  CHECK_OK(effects_transition_draw(t, 0, 0, -0.0, &output));
  CHECK_OK(effects_release(t));
}

/* The instance's last release releases the holders and the player in order. */
static void test_teardown_order(void) {
  int log[3] = {0, 0, 0}, count = 0;
  host_box boxes[3];
  effects_surface* s[3];
  effects_instance* fx;
  int i;
  memset(boxes, 0, sizeof boxes);
  CHECK_OK(effects_instance_create(&fx));
  for (i = 0; i < 3; ++i) {
    boxes[i].width = boxes[i].height = 10.0f;
    boxes[i].id = i + 1;
    boxes[i].release_log = log;
    /* All three boxes write to one log through one counter, which is what makes the order between
       them visible. */
    boxes[i].release_count = &count;
    s[i] = make_host(&boxes[i]);
  }
  /* Bound as player, new holder, old holder (handles released in the other order). */
  CHECK_OK(effects_sSetStartupParamaters(fx, s[1], s[2], s[0]));
  /* The handles go in the order 3, 2, 1, and nothing is released because the instance still holds
     each surface. */
  for (i = 2; i >= 0; --i) CHECK_OK(effects_release(s[i]));
  CHECK(count == 0);
  CHECK_OK(effects_release(fx));
  /* The ids follow the order of the arguments: New holder 2, Old holder 3, player 1. That differs
     from both the creation order 1, 2, 3 and the handle order 3, 2, 1, so neither could pass by
     chance. */
  CHECK(count == 3 && log[0] == 2 && log[1] == 3 && log[2] == 1);
}

static void test_unload_query(void) {
  effects_factory* factory = NULL;
  void* object = NULL;
  effects_surface* box;
  /* Holds only if every test before this one released all it made, so a failure here can point to
     a leak elsewhere. */
  CHECK(DllCanUnloadNow() == EFFECTS_OK);

  CHECK_OK(DllGetClassObject(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_ClassFactory, (void**)&factory));
  CHECK(DllCanUnloadNow() == EFFECTS_FALSE);
  CHECK_OK(effects_factory_create_instance(factory, NULL, &EFFECTS_IID__BrelmStandardEffects, &object));
  CHECK_OK(effects_factory_lock_server(factory, 1));
  /* The lock belongs to the module and not to the factory that set it: it survives this release
     and is undone below through a second factory. */
  CHECK_OK(effects_release(factory));
  CHECK(DllCanUnloadNow() == EFFECTS_FALSE); /* the instance and the lock */
  CHECK_OK(effects_release(object));
  CHECK(DllCanUnloadNow() == EFFECTS_FALSE); /* the lock */
  CHECK_OK(DllGetClassObject(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_Unknown, (void**)&factory));
  CHECK_OK(effects_factory_lock_server(factory, 0));
  /* The lock count cannot go below zero; an unlock without a matching lock is an error. */
  CHECK_FAILS(effects_factory_lock_server(factory, 0), EFFECTS_E_INVALID_ARGUMENT, "not locked");
  CHECK_OK(effects_release(factory));
  CHECK(DllCanUnloadNow() == EFFECTS_OK);

  /* A surface is an object of the module too. */
  box = make_raster(1, 1, 0, 0, 0);
  CHECK(DllCanUnloadNow() == EFFECTS_FALSE);
  CHECK_OK(effects_release(box));
  CHECK(DllCanUnloadNow() == EFFECTS_OK);

  /* An interface identifier where a class identifier belongs: well formed, but no class of this
     module. */
  CHECK_FAILS(DllGetClassObject(&EFFECTS_IID_Dispatch, &EFFECTS_IID_ClassFactory, (void**)&factory),
              EFFECTS_E_CLASS_NOT_AVAILABLE, "is not served by this module");
  CHECK(factory == NULL);
  CHECK_FAILS(DllGetClassObject(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_Dispatch, (void**)&factory),
              EFFECTS_E_NO_INTERFACE, "class factory does not offer");
  CHECK_OK(DllGetClassObject(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_ClassFactory, (void**)&factory));
  /* The second argument is the outer object of an aggregation. Any valid one is refused, so the
     factory itself will do. */
  CHECK_FAILS(effects_factory_create_instance(factory, factory, &EFFECTS_IID_Unknown, &object),
              EFFECTS_E_NO_AGGREGATION, "aggregated");
  CHECK_FAILS(effects_factory_create_instance(factory, NULL, &EFFECTS_IID_ClassFactory, &object),
              EFFECTS_E_NO_INTERFACE, "does not offer");
  CHECK(object == NULL);
  /* `object` is NULL after the refusal above, so this passes a null factory. */
  CHECK_FAILS(effects_factory_create_instance((effects_factory*)object, NULL, &EFFECTS_IID_Unknown, &object),
              EFFECTS_E_INVALID_HANDLE, "factory");
  CHECK_OK(effects_release(factory));
  CHECK(DllCanUnloadNow() == EFFECTS_OK);
}

/* ------------------------------------------------------------------------ */
/* The registry, in a temporary folder. */

static void write_file(const char* path, const char* text) {
  /* Opening with "w" empties the file, so each bad entry fully replaces the one before it. */
  FILE* f = fopen(path, "w");
  CHECK(f != NULL);
  if (f == NULL) return;
  fputs(text, f);
  fclose(f);
}

/* Returns 1 with the text ended by a zero byte, or 0 with the buffer untouched when the file
   cannot be opened. Reads at most size - 1 bytes, so a longer file is cut. */
static int read_file(const char* path, char* buffer, size_t size) {
  FILE* f = fopen(path, "r");
  size_t n;
  if (f == NULL) return 0;
  n = fread(buffer, 1, size - 1, f);
  buffer[n] = '\0';
  fclose(f);
  return 1;
}

/* Finds the file the library was loaded from by asking the loader which object holds one of its
   functions. The result sits in a static buffer, so the caller neither frees it nor keeps it apart
   from later calls. */
static const char* module_file(void) {
  Dl_info info;
  static char path[1024];
  /* ISO C has no conversion from a function pointer to void*, which dladdr takes, so the address
     goes through a union. */
  union {
    effects_status (*function)(const void*);
    void* address;
  } release;
  release.function = effects_release; /* an address inside the library */
  CHECK(dladdr(release.address, &info) != 0);
  /* Resolves symbolic links to the real file. If that fails, the loader's own name is used. */
  if (realpath(info.dli_fname, path) == NULL) strcpy(path, info.dli_fname);
  return path;
}

static void copy_file(const char* from, const char* to) {
  FILE *in = fopen(from, "rb"), *out = fopen(to, "wb");
  char buffer[65536];
  size_t n;
  CHECK(in != NULL && out != NULL);
  if (in == NULL || out == NULL) return;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
  fclose(in);
  fclose(out);
}

/* Skips only the folder's own two links, so a temporary file with a leading dot is counted too.
   Returns -1 when the folder cannot be opened, which no expected count equals. */
static int count_entries(const char* folder) {
  DIR* dir = opendir(folder);
  struct dirent* e;
  int n = 0;
  if (dir == NULL) return -1;
  while ((e = readdir(dir)) != NULL)
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) ++n;
  closedir(dir);
  return n;
}

static void test_registry(void) {
  char folder[512], entry[600], text[4096], bad[8192], copy[600];
  effects_factory* factory = NULL;
  effects_instance* fx = NULL;
  /* A complete entry but for its module line. Each case below adds that line or leaves it out, so
     the module is the only thing that can be wrong. */
  const char* lines_ok = "clsid=" EFFECTS_CLSID_BrelmStandardEffects_TEXT
                         "\nname=StandardEffects.BrelmStandardEffects\n"
                         "class=BrelmStandardEffects\ntypelib=" EFFECTS_LIBID_StandardEffects_TEXT
                         "\ntypelib_name=StandardEffects\ntypelib_version=1.0\nthreading_model=Apartment\n";
  /* `extra` is used as a format with temp_root as its argument, so %s becomes the test folder, and
     the rows without %s ignore it. A literal percent sign would have to be doubled. */
  struct {
    const char* extra; /* appended to lines_ok (which has no module) */
    effects_status status;
    const char* message;
  } cases[] = {
      {"module=relative/libEffects.so\n", EFFECTS_E_BAD_REGISTRY_ENTRY, "is not absolute"},
      {"", EFFECTS_E_BAD_REGISTRY_ENTRY, "no \"module\" key"},
      {"module=/x\nmodule=/y\n", EFFECTS_E_BAD_REGISTRY_ENTRY, "appears twice"},
      {"module /x\n", EFFECTS_E_BAD_REGISTRY_ENTRY, "is not key=value"},
      {"module=/nonexistent/libEffects.so.1\n", EFFECTS_E_MODULE_LOAD, "does not exist"},
      {"module=%s/not-a-library.so\n", EFFECTS_E_MODULE_LOAD, "cannot load"},
      {"module=%s/copy/libEffects.so.1\n", EFFECTS_E_MODULE_LOAD, "another copy"},
  };
  size_t i;

  snprintf(folder, sizeof folder, "%s/registry/classes", temp_root);
  /* Sends every registry call below to the temporary folder, so the user's own registry is not
     touched. The folder does not exist yet: the first lookup must cope with that, and registering
     creates it. */
  setenv("EFFECTS_REGISTRY_DIR", folder, 1);
  snprintf(entry, sizeof entry, "%s/8d994677-24c4-4794-bcfe-3568ff4658f6.entry", folder);

  CHECK_OK(effects_registry_folder(text, sizeof text));
  CHECK(strcmp(text, folder) == 0);
  CHECK_FAILS(effects_registry_get_class_object(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_ClassFactory,
                                                (void**)&factory),
              EFFECTS_E_NOT_REGISTERED, "no registry entry");

  CHECK_OK(DllRegisterServer());
  CHECK(read_file(entry, text, sizeof text));
  CHECK(strstr(text, "clsid=" EFFECTS_CLSID_BrelmStandardEffects_TEXT "\n") != NULL);
  CHECK(strstr(text, "typelib=" EFFECTS_LIBID_StandardEffects_TEXT "\n") != NULL);
  CHECK(strstr(text, "\ntypelib_version=1.0\n") != NULL);
  CHECK(strstr(text, "\nthreading_model=Apartment\n") != NULL);
  CHECK(strstr(text, "\nmodule=/") != NULL && strstr(text, "libEffects.so") != NULL);
  CHECK_OK(DllRegisterServer()); /* again: replaced in place, no temporary left beside it */
  CHECK(count_entries(folder) == 1);

  CHECK_OK(effects_registry_get_class_object(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_ClassFactory,
                                             (void**)&factory));
  CHECK_OK(effects_factory_create_instance(factory, NULL, &EFFECTS_IID__BrelmStandardEffects, (void**)&fx));
  /* Needs no surfaces bound: frame 0 of 0 succeeds on a new instance, which is enough to show that
     the object works. */
  CHECK_OK(effects_sProcessEffect(fx, 1, 0, 0));
  CHECK_OK(effects_release(fx));
  CHECK_OK(effects_release(factory));
  CHECK_FAILS(effects_registry_get_class_object(&EFFECTS_IID_Dispatch, &EFFECTS_IID_ClassFactory, (void**)&factory),
              EFFECTS_E_NOT_REGISTERED, "624902ac");

  CHECK_OK(DllUnregisterServer());
  CHECK(access(entry, F_OK) != 0);
  CHECK_OK(DllUnregisterServer()); /* idempotent */
  CHECK_FAILS(effects_registry_get_class_object(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_ClassFactory,
                                                (void**)&factory),
              EFFECTS_E_NOT_REGISTERED, "no registry entry");

  /* Bad entries. */
  snprintf(text, sizeof text, "%s/not-a-library.so", temp_root);
  write_file(text, "this is not a shared library\n");
  snprintf(text, sizeof text, "%s/copy", temp_root);
  mkdir(text, 0700);
  snprintf(copy, sizeof copy, "%s/copy/libEffects.so.1", temp_root);
  /* The same bytes as the loaded library under another path, so the last case turns only on its
     being a different file. */
  copy_file(module_file(), copy);
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char extra[600];
    snprintf(extra, sizeof extra, cases[i].extra, temp_root);
    snprintf(bad, sizeof bad, "%s%s", lines_ok, extra);
    write_file(entry, bad);
    CHECK_FAILS(effects_registry_get_class_object(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_ClassFactory,
                                                  (void**)&factory),
                cases[i].status, cases[i].message);
    CHECK(factory == NULL);
  }
  /* Skips the first line of lines_ok and puts another class identifier in its place. The module is
     the real one, so the mismatch with the file's name is the only error. */
  snprintf(bad, sizeof bad, "clsid=" EFFECTS_IID_Dispatch_TEXT "\n%smodule=%s\n",
           lines_ok + strlen("clsid=" EFFECTS_CLSID_BrelmStandardEffects_TEXT "\n"), module_file());
  write_file(entry, bad);
  CHECK_FAILS(effects_registry_get_class_object(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_ClassFactory,
                                                (void**)&factory),
              EFFECTS_E_BAD_REGISTRY_ENTRY, "its clsid");
  /* Removes the entry although its contents are wrong. The mkfifo below depends on that, as it
     fails when the name is already taken. */
  CHECK_OK(DllUnregisterServer());

  /* Something at the entry's name that is not a file is refused at once (a
   * FIFO is not waited on). */
  CHECK(mkfifo(entry, 0600) == 0);
  CHECK_FAILS(effects_registry_get_class_object(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_ClassFactory,
                                                (void**)&factory),
              EFFECTS_E_BAD_REGISTRY_ENTRY, "not a regular file");
  CHECK(unlink(entry) == 0);

  /* Unregistering where the folder cannot be written but holds no entry:
   * below a file (not a folder at all), and, for a user the permissions
   * bind, a folder without write permission. */
  snprintf(text, sizeof text, "%s/not-a-library.so/classes", temp_root);
  setenv("EFFECTS_REGISTRY_DIR", text, 1);
  CHECK_OK(DllUnregisterServer());
  setenv("EFFECTS_REGISTRY_DIR", folder, 1);
  /* Permission bits do not hold root back, so the folder would stay writable and the failure
     expected below would not come. */
  if (geteuid() != 0) {
    CHECK(chmod(folder, 0500) == 0);
    /* Succeeds in a folder without write permission because there is no entry to remove. The same
       call fails below once an entry exists, since removing a file needs write permission on its
       folder. */
    CHECK_OK(DllUnregisterServer());
    CHECK(chmod(folder, 0700) == 0);
    CHECK_OK(DllRegisterServer());
    CHECK(chmod(folder, 0500) == 0);
    CHECK_FAILS(DllUnregisterServer(), EFFECTS_E_IO, "cannot remove");
    /* Write permission has to come back, both for the unregistering below and for main to delete
       the tree. */
    CHECK(chmod(folder, 0700) == 0);
    CHECK_OK(DllUnregisterServer());
  }

  setenv("EFFECTS_REGISTRY_DIR", "relative/folder", 1);
  CHECK_FAILS(DllRegisterServer(), EFFECTS_E_INVALID_ARGUMENT, "not an absolute path");
  /* Without the override the folder is derived from XDG_DATA_HOME, and from HOME when that is not
     an absolute path. Both branches are checked by setting the variables to known values. */
  unsetenv("EFFECTS_REGISTRY_DIR");
  setenv("XDG_DATA_HOME", "/some/data", 1);
  CHECK_OK(effects_registry_folder(text, sizeof text));
  CHECK(strcmp(text, "/some/data/standard-effects/classes") == 0);
  setenv("XDG_DATA_HOME", "not/absolute", 1);
  setenv("HOME", "/home/someone", 1);
  CHECK_OK(effects_registry_folder(text, sizeof text));
  CHECK(strcmp(text, "/home/someone/.local/share/standard-effects/classes") == 0);
  CHECK_FAILS(effects_registry_folder(text, 10), EFFECTS_E_INVALID_ARGUMENT, "buffer needs");
  unsetenv("XDG_DATA_HOME");
}

/* Two processes register and unregister while this one looks the class up:
 * every lookup finds the entry whole or finds none. */
static void test_registry_under_concurrent_use(void) {
  char folder[512];
  pid_t writers[2];
  int i, found = 0, missing = 0, other = 0, lookups;
  snprintf(folder, sizeof folder, "%s/registry/concurrent", temp_root);
  setenv("EFFECTS_REGISTRY_DIR", folder, 1);
  /* Registered before the writers start, so the folder is there and the first lookups can find an
     entry. */
  CHECK_OK(DllRegisterServer());
  for (i = 0; i < 2; ++i) {
    /* Each writer is a process of its own, with its own copy of the library's state, so only the
       files are shared. */
    writers[i] = fork();
    if (writers[i] == 0) {
      int round, bad = 0;
      for (round = 0; round < 400; ++round) {
        if (DllRegisterServer() != EFFECTS_OK) ++bad;
        /* Succeeds even when the other writer has just removed the entry, since unregistering an
           absent class is no error. */
        if (DllUnregisterServer() != EFFECTS_OK) ++bad;
      }
      /* The exit status is the only way a child's failures reach the parent. _exit also leaves out
         the stdio flush, which would print text buffered before the fork a second time. */
      _exit(bad == 0 ? 0 : 1);
    }
  }
  /* Looks up until both writers are done, so the number of lookups depends on timing. The exit
     test stands at the end, so at least one is made. */
  for (lookups = 0;; ++lookups) {
    effects_factory* factory = NULL;
    int status, running = 0;
    const effects_status got = effects_registry_get_class_object(&EFFECTS_CLSID_BrelmStandardEffects,
                                                                 &EFFECTS_IID_ClassFactory, (void**)&factory);
    if (got == EFFECTS_OK) {
      ++found;
      /* Each factory found counts as a live object, so keeping one would make the last check in
         main fail. */
      effects_release(factory);
    } else if (got == EFFECTS_E_NOT_REGISTERED) {
      ++missing;
    } else {
      /* Counts every unexpected status but prints only the first, since the loop may meet the same
         one many times. */
      if (other++ == 0)
        fprintf(stderr, "a lookup gave %s: %s\n", effects_status_name(got), effects_last_error_message());
    }
    for (i = 0; i < 2; ++i)
      if (writers[i] > 0) {
        /* WNOHANG keeps the wait from blocking, so lookups go on while the writers work. */
        if (waitpid(writers[i], &status, WNOHANG) == writers[i]) {
          CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
          /* Marks the writer as collected, so it is not waited for a second time. */
          writers[i] = 0;
        } else {
          ++running;
        }
      }
    if (running == 0) break;
  }
  CHECK(other == 0);
  CHECK(found + missing > 0);
  unsetenv("EFFECTS_REGISTRY_DIR");
}

/* ------------------------------------------------------------------------ */
/* The dispatch interface. */

static effects_value object_value(const void* handle) {
  /* Wraps a handle as an argument. The pointer is only copied and no reference is added here, so
     the handle must stay alive through the call. Clearing the struct first leaves no stray bytes
     in the members the kind does not use. */
  effects_value v;
  memset(&v, 0, sizeof v);
  v.kind = EFFECTS_VALUE_OBJECT;
  v.as.object = handle;
  return v;
}
static effects_value int16_value(int16_t x) {
  effects_value v;
  memset(&v, 0, sizeof v);
  v.kind = EFFECTS_VALUE_INT16;
  v.as.int16 = x;
  return v;
}
static effects_value int32_value(int32_t x) {
  effects_value v;
  memset(&v, 0, sizeof v);
  v.kind = EFFECTS_VALUE_INT32;
  v.as.int32 = x;
  return v;
}
/* Used to build an argument of a kind that neither operation takes. */
static effects_value double_value(double x) {
  effects_value v;
  memset(&v, 0, sizeof v);
  v.kind = EFFECTS_VALUE_DOUBLE;
  v.as.real = x;
  return v;
}

static void test_dispatch(void) {
  effects_instance* fx;
  effects_surface *holder = make_raster(6, 4, 200, 0, 0), *old = make_raster(6, 4, 0, 200, 0);
  effects_surface *player = make_raster(6, 4, 0, 0, 0), *direct_player = make_raster(6, 4, 0, 0, 0);
  effects_instance* direct;
  const effects_type_info* info = NULL;
  int32_t ids[4], arg_error = 0, v;
  uint8_t a[6 * 4 * 4], b[6 * 4 * 4];
  effects_value args[4];

  CHECK_OK(effects_instance_create(&fx));
  CHECK_OK(effects_instance_create(&direct));

  {
    /* The first name is the operation and the rest are its arguments, in any order and any letter
       case. Each argument gets its zero-based position: lngMax 2, effctNum 0, lngValue 1. */
    const char* names[] = {"SPROCESSEFFECT", "lngmax", "EffctNum", "LNGVALUE"};
    CHECK_OK(effects_dispatch_get_ids_of_names(fx, names, 4, ids));
    CHECK(ids[0] == EFFECTS_DISPID_sProcessEffect && ids[1] == 2 && ids[2] == 0 && ids[3] == 1);
  }
  {
    const char* names[] = {"ssetstartupparamaters", "OBJPICPLAYER"};
    CHECK_OK(effects_dispatch_get_ids_of_names(fx, names, 2, ids));
    CHECK(ids[0] == EFFECTS_DISPID_sSetStartupParamaters && ids[1] == 2);
  }
  {
    /* objPicPlayer belongs to the other operation, so it is unknown here. The call fails, yet the
       names around it are still resolved. */
    const char* names[] = {"sProcessEffect", "objPicPlayer", "lngMax"};
    CHECK_FAILS(effects_dispatch_get_ids_of_names(fx, names, 3, ids), EFFECTS_E_UNKNOWN_NAME, "\"objPicPlayer\"");
    CHECK(ids[0] == EFFECTS_DISPID_sProcessEffect && ids[1] == EFFECTS_DISPID_UNKNOWN && ids[2] == 2);
  }
  {
    const char* names[] = {"sProcessEffects"};
    CHECK_FAILS(effects_dispatch_get_ids_of_names(fx, names, 1, ids), EFFECTS_E_UNKNOWN_NAME, "sProcessEffects");
    CHECK(ids[0] == EFFECTS_DISPID_UNKNOWN);
  }

  CHECK_OK(effects_dispatch_get_type_info(fx, &info));
  CHECK(info != NULL && info->operation_count == 2);
  /* CHECK does not stop the test, so the pointer has to be tested again before it is used. */
  if (info != NULL) {
    CHECK(strcmp(info->library_name, "StandardEffects") == 0 && info->major_version == 1 && info->minor_version == 0);
    CHECK(strcmp(info->class_name, "BrelmStandardEffects") == 0);
    CHECK(strcmp(info->interface_name, "_BrelmStandardEffects") == 0);
    CHECK(memcmp(&info->clsid, &EFFECTS_CLSID_BrelmStandardEffects, sizeof info->clsid) == 0);
    CHECK(strcmp(info->operations[0].name, "sSetStartupParamaters") == 0);
    CHECK(strcmp(info->operations[0].args[2].name, "objPicPlayer") == 0);
    CHECK(info->operations[0].args[2].kind == EFFECTS_VALUE_OBJECT);
    CHECK(strcmp(info->operations[1].name, "sProcessEffect") == 0 && info->operations[1].arg_count == 3);
    CHECK(info->operations[1].args[0].kind == EFFECTS_VALUE_INT16 &&
          info->operations[1].args[2].kind == EFFECTS_VALUE_INT32);
    CHECK(strcmp(info->operations[1].args[1].name, "lngValue") == 0);
  }

  /* Bind and play half through dispatch, half direct; same pixels as all direct. */
  args[0] = object_value(holder);
  args[1] = object_value(old);
  args[2] = object_value(player);
  CHECK_OK(effects_dispatch_invoke(fx, EFFECTS_DISPID_sSetStartupParamaters, args, 3, &arg_error));
  /* Started at 0 and now -1, so a successful call does write it, to say that no argument was at
     fault. */
  CHECK(arg_error == -1);
  CHECK_OK(effects_sSetStartupParamaters(direct, holder, old, direct_player));
  for (v = 1; v <= 6; ++v) {
    args[0] = int16_value(57);
    /* Odd frames pass 32 bits and even frames 16, so the narrower kind must be widened for
       lngValue. */
    args[1] = v % 2 ? int32_value(v) : int16_value((int16_t)v);
    args[2] = int32_value(6);
    /* Frames 1 to 3 go through dispatch and 4 to 6 through the direct call on the same instance,
       so both have to work on the same bound surfaces. */
    if (v <= 3)
      CHECK_OK(effects_dispatch_invoke(fx, EFFECTS_DISPID_sProcessEffect, args, 3, &arg_error));
    else
      CHECK_OK(effects_sProcessEffect(fx, 57, v, 6));
    CHECK_OK(effects_sProcessEffect(direct, 57, v, 6));
    /* Six pixels of 4 bytes make a stride of 24, and four rows make 96 bytes. The comparison runs
       after every frame, so a difference is caught at the frame that made it. */
    CHECK_OK(effects_raster_read_pixels(player, a, 24, sizeof a));
    CHECK_OK(effects_raster_read_pixels(direct_player, b, 24, sizeof b));
    CHECK(memcmp(a, b, sizeof a) == 0);
  }
  /* An int32 that fits converts to the 16-bit effect number. */
  args[0] = int32_value(-32768);
  args[1] = int32_value(1);
  args[2] = int32_value(2);
  CHECK_OK(effects_dispatch_invoke(fx, EFFECTS_DISPID_sProcessEffect, args, 3, &arg_error));

  /* Type mismatches: out of range, wrong kinds; the argument is named. */
  {
    struct {
      effects_value values[3];
      int32_t position;
      const char* message;
    } bad[] = {
        {{{EFFECTS_VALUE_INT32, 0, {0}}, {0}, {0}}, 0, "does not fit in 16 bits"},
        {{{0}, {0}, {0}}, 1, "(lngValue) of sProcessEffect is a double"},
        {{{0}, {0}, {0}}, 2, "(lngMax) of sProcessEffect is an object"},
        {{{0}, {0}, {0}}, 0, "(effctNum) of sProcessEffect is empty"},
    };
    size_t i;
    /* One more than the largest 16-bit value, 32767. */
    bad[0].values[0] = int32_value(32768);
    bad[0].values[1] = int32_value(1);
    bad[0].values[2] = int32_value(2);
    bad[1].values[0] = int16_value(1);
    /* A whole number all the same, but a double is not converted to an integer argument. */
    bad[1].values[1] = double_value(1.0);
    bad[1].values[2] = int32_value(2);
    bad[2].values[0] = int16_value(1);
    bad[2].values[1] = int32_value(1);
    bad[2].values[2] = object_value(player);
    /* values[0] keeps its zeroed contents, which the library reports as an empty argument. */
    bad[3].values[1] = int32_value(1);
    bad[3].values[2] = int32_value(2);
    for (i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
      CHECK_FAILS(effects_dispatch_invoke(fx, EFFECTS_DISPID_sProcessEffect, bad[i].values, 3, &arg_error),
                  EFFECTS_E_TYPE_MISMATCH, bad[i].message);
      /* Positions count from 0 in the order of the declaration, so lngMax is 2. */
      CHECK(arg_error == bad[i].position);
    }
  }
  args[0] = object_value(holder);
  args[1] = int32_value(4);
  args[2] = object_value(player);
  CHECK_FAILS(effects_dispatch_invoke(fx, EFFECTS_DISPID_sSetStartupParamaters, args, 3, &arg_error),
              EFFECTS_E_TYPE_MISMATCH, "objPicHolder2");
  CHECK(arg_error == 1);
  args[1] = object_value(fx); /* an object, but not a picture box */
  CHECK_FAILS(effects_dispatch_invoke(fx, EFFECTS_DISPID_sSetStartupParamaters, args, 3, &arg_error),
              EFFECTS_E_TYPE_MISMATCH, "objPicHolder2 does not offer the PictureBox interface");
  CHECK(arg_error == 1);
  args[1] = object_value(NULL); /* Nothing clears the member */
  CHECK_OK(effects_dispatch_invoke(fx, EFFECTS_DISPID_sSetStartupParamaters, args, 3, &arg_error));

  /* The array still holds objects, which sProcessEffect would refuse as its numbers, so this also
     shows that the count is checked before the kinds. */
  CHECK_FAILS(effects_dispatch_invoke(fx, EFFECTS_DISPID_sProcessEffect, args, 2, &arg_error), EFFECTS_E_BAD_ARG_COUNT,
              "takes 3 arguments, not 2");
  /* The position is optional: a caller that passes NULL still gets the status and the message. */
  CHECK_FAILS(effects_dispatch_invoke(fx, EFFECTS_DISPID_sSetStartupParamaters, args, 4, NULL), EFFECTS_E_BAD_ARG_COUNT,
              "not 4");
  CHECK_FAILS(effects_dispatch_invoke(fx, 3, args, 3, &arg_error), EFFECTS_E_MEMBER_NOT_FOUND, "identifier 3");
  CHECK_FAILS(effects_dispatch_invoke(fx, EFFECTS_DISPID_UNKNOWN, args, 3, &arg_error), EFFECTS_E_MEMBER_NOT_FOUND,
              "identifier -1");
  /* Errors of the operation come through as from the direct call. */
  args[0] = int16_value(1);
  args[1] = int32_value(1);
  args[2] = int32_value(0);
  CHECK_FAILS(effects_dispatch_invoke(fx, EFFECTS_DISPID_sProcessEffect, args, 3, &arg_error),
              EFFECTS_E_DIVISION_BY_ZERO, "division by zero");
  CHECK_FAILS(effects_dispatch_invoke((effects_instance*)player, EFFECTS_DISPID_sProcessEffect, args, 3, &arg_error),
              EFFECTS_E_INVALID_HANDLE, "instance");

  CHECK_OK(effects_release(fx));
  CHECK_OK(effects_release(direct));
  CHECK_OK(effects_release(holder));
  CHECK_OK(effects_release(old));
  CHECK_OK(effects_release(player));
  CHECK_OK(effects_release(direct_player));
}

/* ------------------------------------------------------------------------ */
/* The catalogue: one entry per effect, static strings, numbers checked. */

static void test_catalogue(void) {
  int32_t count = 0;
  effects_effect_info info;
  CHECK_OK(effects_catalogue_count(&count));
  CHECK(count == 115);
  CHECK_OK(effects_catalogue_get(52, &info));
  CHECK(info.number == 52);
  CHECK(strcmp(info.family, "push-squeeze") == 0);
  /* The flag and the text describe the same fact, so they must agree: a picture that "stays" does
     not move. */
  CHECK(info.old_picture_moves == (strcmp(info.old_picture, "stays") != 0));
  CHECK(strlen(info.description) > 0);
  /* Effects are numbered from 1, so the count is itself the last valid number; 0 and count + 1 are
     the nearest invalid ones. */
  CHECK_OK(effects_catalogue_get(count, &info));
  CHECK(info.number == count);
  CHECK_FAILS(effects_catalogue_get(0, &info), EFFECTS_E_INVALID_ARGUMENT, "effect 0 is outside 1 to 115");
  CHECK_FAILS(effects_catalogue_get(count + 1, &info), EFFECTS_E_INVALID_ARGUMENT, "outside");
  CHECK_FAILS(effects_catalogue_get(1, NULL), EFFECTS_E_INVALID_ARGUMENT, "out is null");
  CHECK_FAILS(effects_catalogue_count(NULL), EFFECTS_E_INVALID_ARGUMENT, "count is null");
  const char* name = NULL;
  CHECK_OK(effects_catalogue_name(52, &name));
  CHECK(strcmp(name, "push-from-left") == 0);
  CHECK_FAILS(effects_catalogue_name(count + 1, &name), EFFECTS_E_INVALID_ARGUMENT, "outside");
  CHECK_FAILS(effects_catalogue_name(1, NULL), EFFECTS_E_INVALID_ARGUMENT, "name is null");
}

/* Called by nftw for each path. A nonzero return ends the walk, so the first entry that cannot be
   removed stops the cleanup and main reports it. */
static int remove_entry(const char* path, const struct stat* st, int flag, struct FTW* ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

int main(void) {
  const char* tmp = getenv("TMPDIR");
  /* An empty TMPDIR counts as unset; otherwise the folder would be made directly below the root.
     mkdtemp replaces the six X characters in place. */
  snprintf(temp_root, sizeof temp_root, "%s/effects-c-test-XXXXXX", tmp != NULL && *tmp != '\0' ? tmp : "/tmp");
  if (mkdtemp(temp_root) == NULL) {
    perror("mkdtemp");
    /* 2 means that the tests could not start, apart from 1 for failed checks. */
    return 2;
  }

  /* The order matters: test_host_surfaces relies on no host picture having been released before
     it, and test_unload_query on everything before it having been released. */
  test_identifiers();
  test_status_codes();
  test_empty_surfaces();
  test_handles();
  test_host_surfaces();
  test_struct_sizes();
  test_frame_progress();
  test_teardown_order();
  test_unload_query();
  test_registry();
  test_registry_under_concurrent_use();
  test_dispatch();
  test_catalogue();
  CHECK(DllCanUnloadNow() == EFFECTS_OK); /* everything released */

  /* FTW_DEPTH visits a folder after its contents, since remove takes only empty folders, and
     FTW_PHYS keeps the walk from following links out of the tree. A failed cleanup is reported but
     does not fail the run. */
  if (nftw(temp_root, remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0) fprintf(stderr, "could not remove %s\n", temp_root);
  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
