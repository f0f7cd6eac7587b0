/* libobs started with no screen, for the tests and benchmarks of the libobs
 * transition: the X server of the environment (Xvfb: run under xvfb-run),
 * EGL on it, OpenGL graphics, a canvas of the given size; a source type of
 * one colour ("test_colour": settings color 0xAABBGGRR, width, height); and a
 * transition's frame drawn and read back as RGBA rows.
 *
 *   if (!headless_obs_start(320, 180)) return 77;
 *   obs_source_t* red = headless_colour("red", 0xFF0000FF, 320, 180);
 *   headless_frame(transition, 320, 180, pixels);   // 320 * 180 * 4 bytes
 *   headless_obs_stop(); */
#ifndef STANDARD_EFFECTS_OBS_HEADLESS_H
#define STANDARD_EFFECTS_OBS_HEADLESS_H

#include <X11/Xlib.h>
#include <graphics/vec4.h>
#include <obs-nix-platform.h>
#include <obs.h>
#include <stdio.h>
#include <string.h>

struct headless_colour {
  uint32_t colour, cx, cy;
};

static void* headless_colour_create(obs_data_t* settings, obs_source_t* source) {
  (void)source;
  struct headless_colour* c = bzalloc(sizeof *c);
  c->colour = (uint32_t)obs_data_get_int(settings, "color");
  c->cx = (uint32_t)obs_data_get_int(settings, "width");
  c->cy = (uint32_t)obs_data_get_int(settings, "height");
  return c;
}
static void headless_colour_destroy(void* data) { bfree(data); }
static const char* headless_colour_name(void* unused) {
  (void)unused;
  return "test colour";
}
static uint32_t headless_colour_width(void* data) { return ((struct headless_colour*)data)->cx; }
static uint32_t headless_colour_height(void* data) { return ((struct headless_colour*)data)->cy; }
static void headless_colour_render(void* data, gs_effect_t* unused) {
  (void)unused;
  struct headless_colour* c = data;
  gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
  struct vec4 colour;
  vec4_from_rgba(&colour, c->colour);
  gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &colour);
  while (gs_effect_loop(solid, "Solid")) gs_draw_sprite(NULL, 0, c->cx, c->cy);
}

static Display* headless_display;

/* Starts libobs on the environment's X server; false (and why, on stderr)
 * when it cannot. */
static bool headless_obs_start(uint32_t cx, uint32_t cy) {
  headless_display = XOpenDisplay(NULL);
  if (headless_display == NULL) {
    fprintf(stderr, "no X display (run under xvfb-run)\n");
    return false;
  }
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(headless_display);
  if (!obs_startup("en-US", NULL, NULL)) {
    fprintf(stderr, "obs_startup failed\n");
    return false;
  }
  struct obs_video_info ovi = {0};
  ovi.graphics_module = "libobs-opengl";
  ovi.fps_num = 60;
  ovi.fps_den = 1;
  ovi.base_width = ovi.output_width = cx;
  ovi.base_height = ovi.output_height = cy;
  ovi.output_format = VIDEO_FORMAT_NV12;
  ovi.gpu_conversion = true;
  ovi.colorspace = VIDEO_CS_709;
  ovi.range = VIDEO_RANGE_PARTIAL;
  ovi.scale_type = OBS_SCALE_BICUBIC;
  const int reset = obs_reset_video(&ovi);
  if (reset != OBS_VIDEO_SUCCESS) {
    fprintf(stderr, "obs_reset_video failed: %d\n", reset);
    return false;
  }
  static struct obs_source_info colour = {
      .id = "test_colour",
      .type = OBS_SOURCE_TYPE_INPUT,
      .output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW,
      .get_name = headless_colour_name,
      .create = headless_colour_create,
      .destroy = headless_colour_destroy,
      .get_width = headless_colour_width,
      .get_height = headless_colour_height,
      .video_render = headless_colour_render,
  };
  obs_register_source(&colour);
  return true;
}

/* Loads and initialises the module at `path`, its data (shaders, texts) in
 * `data_path` (NULL: none). */
static bool headless_load_module(const char* path, const char* data_path) {
  obs_module_t* module = NULL;
  const int opened = obs_open_module(&module, path, data_path);
  if (opened != MODULE_SUCCESS || !obs_init_module(module)) {
    fprintf(stderr, "cannot load the module %s (%d)\n", path, opened);
    return false;
  }
  return true;
}

static obs_source_t* headless_colour(const char* name, uint32_t colour, uint32_t cx, uint32_t cy) {
  obs_data_t* settings = obs_data_create();
  obs_data_set_int(settings, "color", colour);
  obs_data_set_int(settings, "width", cx);
  obs_data_set_int(settings, "height", cy);
  obs_source_t* source = obs_source_create("test_colour", name, settings, NULL);
  obs_data_release(settings);
  return source;
}

/* What `source` draws now, as cx x cy RGBA rows into `pixels` (or just drawn,
 * and waited for, with pixels NULL). */
static bool headless_frame(obs_source_t* source, uint32_t cx, uint32_t cy, uint8_t* pixels) {
  static gs_texrender_t* target;
  static gs_stagesurf_t* staged;
  static uint32_t staged_cx, staged_cy;
  bool ok = false;
  obs_enter_graphics();
  if (target == NULL) target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
  if (staged == NULL || staged_cx != cx || staged_cy != cy) {
    gs_stagesurface_destroy(staged);
    staged = gs_stagesurface_create(cx, cy, GS_RGBA);
    staged_cx = cx;
    staged_cy = cy;
  }
  gs_texrender_reset(target);
  if (gs_texrender_begin(target, cx, cy)) {
    struct vec4 clear;
    vec4_zero(&clear);
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
    gs_blend_state_push();
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    obs_source_video_render(source);
    gs_blend_state_pop();
    gs_texrender_end(target);
    gs_stage_texture(staged, gs_texrender_get_texture(target));
    uint8_t* rows = NULL;
    uint32_t stride = 0;
    if (gs_stagesurface_map(staged, &rows, &stride)) {
      if (pixels != NULL)
        for (uint32_t y = 0; y < cy; ++y) memcpy(pixels + (size_t)y * cx * 4, rows + (size_t)y * stride, cx * 4);
      gs_stagesurface_unmap(staged);
      ok = true;
    }
  }
  obs_leave_graphics();
  return ok;
}

static void headless_obs_stop(void) {
  obs_shutdown();
  if (headless_display != NULL) XCloseDisplay(headless_display);
}

#endif
