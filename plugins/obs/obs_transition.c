/* A transition for the live-production host (libobs 29): one transition,
 * "Standard Effects", that offers every effect by name with the look's
 * options and a duration of its own. Each frame, the two scenes' textures
 * are read back, the frame is drawn by the plug-ins' core (the same pixels
 * as `effects still`) and uploaded and drawn.
 *
 * Settings: effect (the catalogue's name, "zoom-to-centre"), fit, filter,
 * ease (the tool's names), background (a colour, 0xAABBGGRR as the host
 * keeps colours), show_old (the old scene shows through the new one's
 * transparent pixels instead), blur (the bars a fit leaves show the picture
 * blurred), duration (milliseconds; 0: the host's transition duration). */
#include <obs-module.h>
#include <util/platform.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin_frame.h"

/* Registers one libobs source and supplies the callbacks the host drives it with. Settings arrive
   as strings and numbers, and transition_update turns them into an effect handle and an options
   struct, kept in struct transition under its lock. For each frame the host calls
   transition_video_render, which hands draw_frame to libobs; that function reads both scenes back,
   draws on the CPU under the same lock and puts the result on screen, or puts up the old scene if
   a step fails. Graphics objects are made on the first frame and rebuilt when size or format
   changes. transition_stop logs and clears the timings. */
OBS_DECLARE_MODULE()

MODULE_EXPORT const char* obs_module_description(void) {
  return "Standard Effects: 115 picture-transition effects as one transition";
}

/* Scene collections are saved with this id, so changing it would leave saved transitions without a
   source type to load them. */
#define TRANSITION_ID "standard_effects_transition"

struct transition {
  /* The host's own handle, kept for names and transition calls; nothing here releases it. */
  obs_source_t* source;
  pthread_mutex_t lock; /* the settings below, between update and the draw */
  plugin_effect* effect;
  plugin_frame_options options;
  char said[512]; /* the last problem logged, so that each is logged once */
  /* Graphics objects, touched in the graphics thread only. */
  gs_stagesurf_t* staged[2];
  gs_texture_t* drawn;
  uint8_t* pixels; /* the frame drawn, cx * cy * 4, where the texture cannot be mapped */
  uint32_t cx, cy;
  enum gs_color_format format;
  /* What the frames of this transition took (read back, drawn, uploaded),
   * logged when it stops. */
  uint64_t frames, total_ns, best_ns;
};

/* Keeps a failure that repeats on every frame from flooding the log. Only the latest message is
   remembered, so one that comes back after a different one is logged again. The callers' error
   buffers are 512 bytes like `said`, so a stored message is whole and strcmp can match it. */
static void say_once(struct transition* t, const char* message) {
  if (strcmp(t->said, message) == 0) return;
  snprintf(t->said, sizeof t->said, "%s", message);
  blog(LOG_WARNING, "[standard-effects] %s: %s", obs_source_get_name(t->source), message);
}

static const char* transition_name(void* unused) {
  (void)unused;
  return "Standard Effects";
}

/* Gives the index of a setting's name in a table that name_of ends with NULL. A missing or unknown
   name gives `fallback`, so settings saved with a name no longer offered still load. */
static int named(const char* (*name_of)(int), const char* name, int fallback) {
  for (int i = 0; name != NULL && name_of(i) != NULL; ++i)
    if (strcmp(name_of(i), name) == 0) return i;
  return fallback;
}

static void transition_update(void* data, obs_data_t* settings) {
  struct transition* t = data;
  const plugin_frame_options defaults = plugin_frame_options_default();
  plugin_frame_options o = defaults;
  o.fit = named(plugin_fit_name, obs_data_get_string(settings, "fit"), defaults.fit);
  o.filter = named(plugin_filter_name, obs_data_get_string(settings, "filter"), defaults.filter);
  o.ease = named(plugin_ease_name, obs_data_get_string(settings, "ease"), defaults.ease);
  const uint32_t colour = (uint32_t)obs_data_get_int(settings, "background"); /* 0xAABBGGRR */
  /* Takes the lowest byte first, giving red, green, blue, alpha: 0xFF3366CC becomes CC, 66, 33,
     FF. */
  for (int c = 0; c < 4; ++c) o.background[c] = (uint8_t)(colour >> (8 * c));
  o.background_none = obs_data_get_bool(settings, "show_old") ? 1 : 0;
  o.blur = obs_data_get_bool(settings, "blur") ? 1 : 0;
  const int duration = (int)obs_data_get_int(settings, "duration");
  /* A positive duration fixes the transition's length; 0 turns that off and the host's applies. A
     negative value is passed as 0, since the cast would otherwise wrap it to a huge length. */
  obs_transition_enable_fixed(t->source, duration > 0, (uint32_t)(duration > 0 ? duration : 0));

  char error[512] = "";
  plugin_effect* chosen = NULL;
  const char* name = obs_data_get_string(settings, "effect");
  /* The effect is looked up before the lock is taken, so a frame being drawn waits only for the
     swap below. A result of 0 means failure, with the reason in `error`; the handle is then NULL
     and draw_frame shows the old scene. */
  if (plugin_effect_choose(name, NULL, &chosen, error, sizeof error) == 0) chosen = NULL;
  pthread_mutex_lock(&t->lock);
  /* The old effect is freed under the lock because draw_frame holds it for the whole of
     plugin_draw; freed outside, the effect could vanish in the middle of a frame. */
  plugin_effect_free(t->effect);
  t->effect = chosen;
  t->options = o;
  if (chosen == NULL) say_once(t, error);
  pthread_mutex_unlock(&t->lock);
}

static void* transition_create(obs_data_t* settings, obs_source_t* source) {
  /* The memory comes zeroed: no effect, an empty `said`, and NULL graphics objects that ready_for
     creates on the first frame. */
  struct transition* t = bzalloc(sizeof *t);
  t->source = source;
  pthread_mutex_init(&t->lock, NULL);
  /* Runs after the source and the lock are set, as it uses both. */
  transition_update(t, settings);
  return t;
}

static void release_graphics(struct transition* t) {
  /* Destruction can come from a thread without the graphics context, which the destroy calls need.
     ready_for does not enter it, as it runs inside the host's render callback. */
  obs_enter_graphics();
  for (int i = 0; i < 2; ++i) gs_stagesurface_destroy(t->staged[i]);
  gs_texture_destroy(t->drawn);
  obs_leave_graphics();
  t->staged[0] = t->staged[1] = NULL;
  t->drawn = NULL;
  bfree(t->pixels);
  t->pixels = NULL;
  t->cx = t->cy = 0;
}

static void transition_destroy(void* data) {
  struct transition* t = data;
  release_graphics(t);
  plugin_effect_free(t->effect);
  pthread_mutex_destroy(&t->lock);
  /* Goes last, as the steps above still read from t. */
  bfree(t);
}

static void transition_defaults(obs_data_t* settings) {
  const plugin_frame_options d = plugin_frame_options_default();
  /* Choices are stored by name, not by index, so saved settings survive a reordering of the
     tables. */
  obs_data_set_default_string(settings, "effect", plugin_catalogue_name(41));
  obs_data_set_default_string(settings, "fit", plugin_fit_name(d.fit));
  obs_data_set_default_string(settings, "filter", plugin_filter_name(d.filter));
  obs_data_set_default_string(settings, "ease", plugin_ease_name(d.ease));
  /* Opaque black: alpha is FF and the three colours are 0. */
  obs_data_set_default_int(settings, "background", 0xFF000000);
  obs_data_set_default_bool(settings, "show_old", false);
  obs_data_set_default_bool(settings, "blur", false);
  obs_data_set_default_int(settings, "duration", 0);
}

static void add_choices(obs_properties_t* props, const char* name, const char* label, const char* (*name_of)(int)) {
  obs_property_t* list = obs_properties_add_list(props, name, label, OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  /* The same string is both label and stored value, so `named` can find it again in the same
     table. */
  for (int i = 0; name_of(i) != NULL; ++i) obs_property_list_add_string(list, name_of(i), name_of(i));
}

static obs_properties_t* transition_properties(void* data) {
  (void)data;
  obs_properties_t* props = obs_properties_create();
  obs_property_t* effects =
      obs_properties_add_list(props, "effect", "Effect", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  /* Effects are numbered from 1. The number appears only in the label, as in "007 " before a name;
     the stored value is the bare name that plugin_effect_choose is given. */
  for (int n = 1; n <= plugin_last_effect(); ++n) {
    char label[160];
    snprintf(label, sizeof label, "%03d %s", n, plugin_catalogue_name(n));
    obs_property_list_add_string(effects, label, plugin_catalogue_name(n));
  }
  add_choices(props, "fit", "Fit", plugin_fit_name);
  add_choices(props, "filter", "Scaling", plugin_filter_name);
  add_choices(props, "ease", "Timing", plugin_ease_name);
  obs_properties_add_color_alpha(props, "background", "Background");
  obs_properties_add_bool(props, "show_old", "The old scene shows through the new one's transparent pixels");
  obs_properties_add_bool(props, "blur", "Blurred bars");
  obs_property_t* duration = obs_properties_add_int(props, "duration", "Duration (0: the host's)", 0, 600000, 50);
  obs_property_int_set_suffix(duration, " ms");
  return props;
}

/* The graphics objects for frames of cx x cy in `format`. */
static bool ready_for(struct transition* t, uint32_t cx, uint32_t cy, enum gs_color_format format) {
  /* Reuses the objects while nothing has changed, which is the usual case within a transition.
     After creation or release `drawn` is NULL, so they are built. */
  if (t->cx == cx && t->cy == cy && t->format == format && t->drawn != NULL) return true;
  for (int i = 0; i < 2; ++i) gs_stagesurface_destroy(t->staged[i]);
  gs_texture_destroy(t->drawn);
  bfree(t->pixels);
  t->staged[0] = gs_stagesurface_create(cx, cy, format);
  t->staged[1] = gs_stagesurface_create(cx, cy, format);
  /* GS_DYNAMIC lets the CPU rewrite the texture for every frame, by mapping or by
     gs_texture_set_image. */
  t->drawn = gs_texture_create(cx, cy, format, 1, NULL, GS_DYNAMIC);
  /* Widening to size_t first keeps the product from overflowing 32 bits. A 1920 x 1080 frame takes
     8,294,400 bytes. */
  t->pixels = bmalloc((size_t)cx * cy * 4);
  t->cx = cx;
  t->cy = cy;
  t->format = format;
  return t->staged[0] != NULL && t->staged[1] != NULL && t->drawn != NULL;
}

/* Draws a texture stretched to cx x cy with the host's default effect; it serves both the finished
   frame and the old scene as a fallback. */
static void draw_texture(gs_texture_t* texture, uint32_t cx, uint32_t cy) {
  gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
  gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
  while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, 0, cx, cy);
}

static void draw_frame(void* data, gs_texture_t* a, gs_texture_t* b, float progress, uint32_t cx, uint32_t cy) {
  struct transition* t = data;
  const enum gs_color_format format = gs_texture_get_color_format(a);
  /* The core is given four bytes per pixel, so other formats, such as 16-bit float, would be
     misread. */
  if (format != GS_RGBA && format != GS_BGRA) {
    say_once(t, "the scenes are not 8-bit RGBA (a high dynamic range canvas?): the old scene is shown");
    draw_texture(a, cx, cy);
    return;
  }
  if (!ready_for(t, cx, cy, format)) {
    say_once(t, "out of graphics memory: the old scene is shown");
    draw_texture(a, cx, cy);
    return;
  }
  /* Starts after ready_for, so the cost of creating the objects stays out of the timings. */
  const uint64_t start = os_gettime_ns();
  gs_stage_texture(t->staged[0], a);
  gs_stage_texture(t->staged[1], b);
  uint8_t *old_rows = NULL, *new_rows = NULL, *out_rows = NULL;
  uint32_t old_stride = 0, new_stride = 0, out_stride = 0;
  /* Mapping waits for the GPU to finish the copy, a large part of the time measured. The stride it
     returns may exceed cx * 4 because of row padding, so it is passed on with the rows. */
  const bool mapped_old = gs_stagesurface_map(t->staged[0], &old_rows, &old_stride);
  const bool mapped_new = gs_stagesurface_map(t->staged[1], &new_rows, &new_stride);
  /* The frame is drawn straight into the texture's memory where it maps. */
  const bool mapped_out = gs_texture_map(t->drawn, &out_rows, &out_stride);
  if (!mapped_out) {
    out_rows = t->pixels;
    out_stride = cx * 4;
  }
  bool drew = false;
  if (mapped_old && mapped_new) {
    const plugin_picture old_picture = {old_rows, (int)cx, (int)cy, old_stride};
    const plugin_picture new_picture = {new_rows, (int)cx, (int)cy, new_stride};
    const plugin_output out = {out_rows, (int)cx, (int)cy, out_stride};
    char error[512] = "";
    /* Held until the drawing is done, so that transition_update cannot free the effect in use. */
    pthread_mutex_lock(&t->lock);
    /* A copy, because the swap below would otherwise flip the stored colour on every frame. */
    plugin_frame_options o = t->options;
    if (format == GS_BGRA) { /* the effects move pixels: only the background's own order matters */
      /* In BGRA memory blue comes first: CC, 66, 33, FF becomes 33, 66, CC, FF. The scenes need no
         swap, since input and output share one format. */
      const uint8_t r = o.background[0];
      o.background[0] = o.background[2];
      o.background[2] = r;
    }
    /* Progress is clamped to 0 to 1 before the core gets it, so 1.02 is drawn as 1.0. */
    if (t->effect == NULL) {
      say_once(t, "no effect is chosen: the old scene is shown");
    } else if (plugin_draw(t->effect, &old_picture, &new_picture, &out, &o,
                           progress < 0   ? 0.0
                           : progress > 1 ? 1.0
                                          : (double)progress,
                           error, sizeof error) == 0) {
      say_once(t, error);
    } else {
      drew = true;
    }
    pthread_mutex_unlock(&t->lock);
  }
  /* Unmapping comes before either way of drawing: the early return below must leave nothing
     mapped, and `drawn` cannot be sampled while it is mapped. */
  if (mapped_old) gs_stagesurface_unmap(t->staged[0]);
  if (mapped_new) gs_stagesurface_unmap(t->staged[1]);
  if (mapped_out) gs_texture_unmap(t->drawn);
  if (!drew) {
    draw_texture(a, cx, cy);
    return;
  }
  /* Without a mapping the frame is in `pixels`, packed at cx * 4 bytes a row, and still has to be
     uploaded. */
  if (!mapped_out) gs_texture_set_image(t->drawn, t->pixels, cx * 4, false);
  draw_texture(t->drawn, cx, cy);
  const uint64_t took = os_gettime_ns() - start;
  t->frames += 1;
  t->total_ns += took;
  /* Zero stands for no frame measured yet, so the first one sets the best time. */
  if (t->best_ns == 0 || took < t->best_ns) t->best_ns = took;
}

/* How the frames went, in the host's log, once a transition ends. */
static void transition_stop(void* data) {
  struct transition* t = data;
  /* Nothing was drawn, so there is nothing to report, and the average below would divide by zero. */
  if (t->frames == 0) return;
  /* Nanoseconds over frames over 1e6 gives milliseconds: 120 frames in 360,000,000 ns are logged
     as 3.00 ms. */
  blog(LOG_INFO,
       "[standard-effects] %s: %llu frames of %ux%u, each read back, drawn and uploaded in %.2f ms "
       "(best %.2f ms)",
       obs_source_get_name(t->source), (unsigned long long)t->frames, t->cx, t->cy,
       (double)t->total_ns / (double)t->frames / 1e6, (double)t->best_ns / 1e6);
  /* Cleared so that the next transition's figures start afresh. */
  t->frames = t->total_ns = t->best_ns = 0;
}

static void transition_video_render(void* data, gs_effect_t* effect) {
  (void)effect;
  struct transition* t = data;
  /* libobs renders both scenes to textures, then calls draw_frame with them and the current
     progress. */
  obs_transition_video_render(t->source, draw_frame);
}

/* Sound crosses over linearly. */
static float mix_a(void* data, float t) {
  (void)data;
  /* With mix_b the two gains sum to 1: at t = 0.25 the old scene plays at 0.75 and the new at
     0.25. */
  return 1.0f - t;
}
static float mix_b(void* data, float t) {
  (void)data;
  return t;
}
static bool transition_audio_render(void* data, uint64_t* ts_out, struct obs_source_audio_mix* audio, uint32_t mixers,
                                    size_t channels, size_t sample_rate) {
  struct transition* t = data;
  return obs_transition_audio_render(t->source, ts_out, audio, mixers, channels, sample_rate, mix_a, mix_b);
}

static enum gs_color_space transition_color_space(void* data, size_t count, const enum gs_color_space* preferred) {
  (void)count;
  (void)preferred;
  struct transition* t = data;
  (void)t;
  return GS_CS_SRGB; /* the effects draw 8-bit pictures */
}

bool obs_module_load(void) {
  static struct obs_source_info info = {
      .id = TRANSITION_ID,
      .type = OBS_SOURCE_TYPE_TRANSITION,
      .output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_COMPOSITE, /* sound through audio_render */
      .get_name = transition_name,
      .create = transition_create,
      .destroy = transition_destroy,
      .update = transition_update,
      .get_defaults = transition_defaults,
      .get_properties = transition_properties,
      .video_render = transition_video_render,
      .audio_render = transition_audio_render,
      .video_get_color_space = transition_color_space,
      .transition_stop = transition_stop,
  };
  obs_register_source(&info);
  return true;
}
