/* A C host of the frame functions, built against the installed package: for
 * every effect and a grid of player sizes, fits, filters, eases and frames,
 * the frame that effects_render_frame draws must equal the PNG that the
 * installed `effects still` writes with the same options, byte for byte; a
 * transition drawing the same frames out of order must agree too.
 *
 *   frame_host EFFECTS_TOOL WORK_DIR
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <standard_effects.h>

/* Draws each catalogue effect with two sets of options and compares the pixels from three sources:
   the command-line tool, effects_render_frame and a transition. main writes two generated pictures
   as PNG files for the tool and hands the same pixels in memory to the library calls. still_of
   runs the tool and reads its PNG back as the expected bytes, and compare adds mismatches to this
   counter, which decides the exit code. A failing library call or tool run ends the program at
   once, while a pixel mismatch lets the remaining jobs run. */
static int failures = 0;

/* The call is evaluated once and its status kept, so an argument with side effects runs a single
   time. The message is fetched before another library call can replace it. */
#define CHECK_OK(call)                                                                             \
  do {                                                                                             \
    effects_status status_ = (call);                                                               \
    if (status_ != EFFECTS_OK) {                                                                   \
      fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, #call, effects_last_error_message()); \
      exit(1);                                                                                     \
    }                                                                                              \
  } while (0)

/* A picture whose every pixel differs from its neighbours, with some alpha. */
static uint8_t* make_picture(int32_t w, int32_t h, int seed) {
  /* The sizes are widened to size_t before multiplying. The caller frees the buffer. */
  uint8_t* p = malloc((size_t)w * (size_t)h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* q = p + ((size_t)y * (size_t)w + (size_t)x) * 4;
      /* The cast wraps modulo 256: with seed 1, x = 36 gives 252 + 40 = 292, stored as 36. The
         seed moves the colour channels, so pixel (0, 0) is 40, 90, 1 in one picture and 80, 180, 2
         in the other. */
      q[0] = (uint8_t)(x * 7 + seed * 40);
      q[1] = (uint8_t)(y * 11 + seed * 90);
      q[2] = (uint8_t)((x ^ y) * 5 + seed);
      /* Columns 0, 9, 18 and so on are half transparent, so alpha handling is compared too. */
      q[3] = (uint8_t)(x % 9 == 0 ? 128 : 255);
    }
  return p;
}

static void save(const uint8_t* pixels, int32_t w, int32_t h, const char* path) {
  effects_surface* s = NULL;
  CHECK_OK(effects_raster_create_from_rgba(pixels, w, h, (size_t)w * 4, &s));
  CHECK_OK(effects_raster_save_png(s, path));
  CHECK_OK(effects_release(s));
}

/* These three tables are indexed by the same integers that main stores in the frame options, so
   their order must follow the library's numeric values. */
static const char* const fit_names[] = {"none", "stretch", "contain", "cover"};
static const char* const filter_names[] = {"nearest", "bilinear", "area", "smooth"};
static const char* const ease_names[] = {"linear", "in", "out", "in-out"};

/* One description feeds both the tool's command line and the library options, which keeps the two
   sides on equal settings. fit, filter and ease run from 0 to 3, and frame from 1 to frames. */
struct job {
  int32_t effect, width, height, fit, filter, ease, frame, frames, blur;
};

/* The frame of `effects still` with the job's options, read back. */
static uint8_t* still_of(const char* tool, const char* dir, const struct job* j, const char* old_png,
                         const char* new_png) {
  /* Each job writes the same still.png, so the picture must be read back before the next call. */
  char out[1024], command[4096];
  snprintf(out, sizeof out, "%s/still.png", dir);
  /* The colour #204060 has to match the background bytes 0x20, 0x40, 0x60 that main sets, and the
     word blur has to match blur_background. */
  snprintf(command, sizeof command,
           "'%s' still '%s' '%s' --effect %d --size %dx%d --fit %s --filter %s --ease %s --frame %d --frames %d "
           "--background '%s' --threads 2 -q -y -o '%s'",
           tool, old_png, new_png, (int)j->effect, (int)j->width, (int)j->height, fit_names[j->fit],
           filter_names[j->filter], ease_names[j->ease], (int)j->frame, (int)j->frames, j->blur ? "blur" : "#204060",
           out);
  if (system(command) != 0) {
    fprintf(stderr, "failed: %s\n", command);
    exit(1);
  }
  effects_surface* s = NULL;
  CHECK_OK(effects_raster_create_from_file(out, &s));
  int32_t w = 0, h = 0;
  CHECK_OK(effects_raster_get_size(s, &w, &h));
  /* compare reads width * height * 4 bytes of both buffers, so a still of another size must stop
     here. */
  if (w != j->width || h != j->height) {
    fprintf(stderr, "still is %dx%d, not %dx%d\n", (int)w, (int)h, (int)j->width, (int)j->height);
    exit(1);
  }
  const size_t bytes = (size_t)w * (size_t)h * 4;
  uint8_t* pixels = malloc(bytes);
  CHECK_OK(effects_raster_read_pixels(s, pixels, (size_t)w * 4, bytes));
  CHECK_OK(effects_release(s));
  return pixels;
}

/* Stops at the first differing byte, so one call adds at most one failure. The byte index locates
   the pixel: byte 130 at width 32 is row 1, pixel 0, channel 2. */
static void compare(const uint8_t* got, const uint8_t* want, const struct job* j, const char* how) {
  const size_t bytes = (size_t)j->width * (size_t)j->height * 4;
  for (size_t i = 0; i < bytes; ++i)
    if (got[i] != want[i]) {
      fprintf(
          stderr,
          "%s: effect %d, %dx%d, fit %s, filter %s, ease %s, blur %d, frame %d of %d: byte %zu is %u, still has %u\n",
          how, (int)j->effect, (int)j->width, (int)j->height, fit_names[j->fit], filter_names[j->filter],
          ease_names[j->ease], (int)j->blur, (int)j->frame, (int)j->frames, i, got[i], want[i]);
      ++failures;
      return;
    }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: frame_host EFFECTS_TOOL WORK_DIR\n");
    return 2;
  }
  const char* tool = argv[1];
  const char* dir = argv[2];
  const int32_t ow = 37, oh = 23, nw = 20, nh = 31; /* neither of the player's shape */
  uint8_t* old_rgba = make_picture(ow, oh, 1);
  uint8_t* new_rgba = make_picture(nw, nh, 2);
  char old_png[1024], new_png[1024];
  snprintf(old_png, sizeof old_png, "%s/old.png", dir);
  snprintf(new_png, sizeof new_png, "%s/new.png", dir);
  save(old_rgba, ow, oh, old_png);
  save(new_rgba, nw, nh, new_png);
  /* These structs point into the generated buffers, which are therefore freed only after the last
     job. */
  const effects_image old_picture = {old_rgba, ow, oh, (size_t)ow * 4};
  const effects_image new_picture = {new_rgba, nw, nh, (size_t)nw * 4};

  /* 37 by 23 is exactly the old picture's size; the other two match neither picture. */
  static const int32_t sizes[][2] = {{32, 24}, {37, 23}, {19, 40}};
  int32_t count = 0;
  CHECK_OK(effects_catalogue_count(&count));
  int jobs = 0;
  for (int32_t effect = 1; effect <= count; ++effect)
    for (int turn = 0; turn < 2; ++turn) {
      /* Effect 1, turn 1 gives g = 3: size 32x24, fit cover, filter nearest, ease in, 9 frames,
         frame 1 + 21 % 9 = 4, and blur on. */
      const int g = (int)effect * 2 + turn; /* every effect meets several corners of the grid */
      struct job j;
      j.effect = effect;
      j.width = sizes[g % 3][0];
      j.height = sizes[g % 3][1];
      j.fit = g % 4;
      j.filter = (g / 4) % 4;
      j.ease = (g / 3) % 4;
      j.frames = 6 + g % 5;
      j.frame = 1 + (g * 7) % j.frames;
      /* Blur stays off for fit none: g = 24 passes the second test but has fit 0. */
      j.blur = j.fit != 0 && g % 7 == 3; /* the bars a fit leaves show the picture blurred */
      uint8_t* want = still_of(tool, dir, &j, old_png, new_png);

      effects_frame_options o;
      /* Fills in the defaults first; the lines below override only what the job sets. */
      CHECK_OK(effects_frame_options_init(&o));
      o.fit = j.fit;
      o.filter = j.filter;
      o.ease = j.ease;
      o.threads = 2;
      o.background[0] = 0x20;
      o.background[1] = 0x40;
      o.background[2] = 0x60;
      o.frame = j.frame;
      o.frames = j.frames;
      o.blur_background = j.blur;
      /* At width 32 a row takes 140 bytes instead of 128, so code that ignored the stride would
         shift every row after the first. */
      const size_t stride = (size_t)j.width * 4 + 12; /* a padded output */
      uint8_t* out = calloc(stride * (size_t)j.height, 1);
      const effects_output output = {out, j.width, j.height, stride};
      char name[16];
      snprintf(name, sizeof name, "%d", (int)effect);
      CHECK_OK(effects_render_frame(name, &old_picture, &new_picture, &output, &o));
      uint8_t* packed = malloc((size_t)j.width * (size_t)j.height * 4);
      /* compare expects rows without gaps, so the padding is dropped here. */
      for (int32_t y = 0; y < j.height; ++y)
        memcpy(packed + (size_t)y * (size_t)j.width * 4, out + (size_t)y * stride, (size_t)j.width * 4);
      compare(packed, want, &j, "effects_render_frame");

      /* The same frame from a transition that drew the last frame first. */
      effects_transition* t = NULL;
      CHECK_OK(effects_transition_create(name, &old_picture, &new_picture, j.width, j.height, &o, &t));
      /* Whatever the last frame leaves behind in the transition or the output must not show in the
         earlier frame drawn next. */
      CHECK_OK(effects_transition_draw(t, j.frames, j.frames, 0, &output));
      CHECK_OK(effects_transition_draw(t, j.frame, j.frames, 0, &output));
      /* packed still holds the effects_render_frame result and has to be refilled before the
         second comparison. */
      for (int32_t y = 0; y < j.height; ++y)
        memcpy(packed + (size_t)y * (size_t)j.width * 4, out + (size_t)y * stride, (size_t)j.width * 4);
      compare(packed, want, &j, "effects_transition_draw");
      CHECK_OK(effects_release(t));

      free(packed);
      free(out);
      free(want);
      ++jobs;
    }
  free(old_rgba);
  free(new_rgba);
  if (failures > 0) {
    fprintf(stderr, "%d of %d frames differ from effects still\n", failures, jobs);
    return 1;
  }
  printf("frame_host: %d frames equal effects still\n", jobs);
  return 0;
}
