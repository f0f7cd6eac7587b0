/* What the plug-ins for video hosts share: an effect chosen once (a number,
 * a name, or an effect of an effect file, parsed once), the options a host
 * sets as text, and one frame drawn between two RGBA frames of the host.
 *
 * A plain C interface so that the GStreamer element (GObject, C) and the
 * frei0r plug-ins call it alike. Every function that can fail returns 0 and
 * writes a one-line message into `error` (NUL-terminated, cut to
 * `error_size`); it never throws and never aborts the host.
 *
 *   plugin_effect* e = NULL;
 *   if (!plugin_effect_choose("41", NULL, &e, error, sizeof error)) ...
 *   plugin_frame_options o = plugin_frame_options_default();
 *   plugin_draw(e, &old_frame, &new_frame, &output, &o, 0.25, error, sizeof error);
 *   plugin_effect_free(e);
 */
#ifndef STANDARD_EFFECTS_PLUGIN_FRAME_H
#define STANDARD_EFFECTS_PLUGIN_FRAME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The tool's choices, in the tool's order (fit none/stretch/contain/cover,
 * filter nearest/bilinear/area/smooth, ease linear/in/out/in-out). */
enum { PLUGIN_FIT_NONE, PLUGIN_FIT_STRETCH, PLUGIN_FIT_CONTAIN, PLUGIN_FIT_COVER };
enum { PLUGIN_FILTER_NEAREST, PLUGIN_FILTER_BILINEAR, PLUGIN_FILTER_AREA, PLUGIN_FILTER_SMOOTH };
enum { PLUGIN_EASE_LINEAR, PLUGIN_EASE_IN, PLUGIN_EASE_OUT, PLUGIN_EASE_IN_OUT };

typedef struct plugin_frame_options {
  int fit;     /* PLUGIN_FIT_*; default contain */
  int filter;  /* PLUGIN_FILTER_*; default smooth */
  int ease;    /* PLUGIN_EASE_*; default linear */
  int threads; /* 1 .. 64; 0: the default (hardware, at most 4) */
  /* What the pictures' transparent pixels and the bars a fit leaves show:
   * the colour `background` (RGBA, not premultiplied; default opaque black),
   * or with `background_none` set, the old picture through the new
   * picture's transparent pixels and its bars (the new picture is laid
   * over the old once both are fitted; the old picture's own bars and
   * transparent pixels stay transparent). */
  uint8_t background[4];
  int background_none;
  int blur; /* 1: the bars show the picture itself, blurred (any fit but none) */
} plugin_frame_options;

plugin_frame_options plugin_frame_options_default(void);

/* The names a user writes: "none", "stretch", "contain", "cover"; "nearest",
 * "bilinear", "area", "smooth"; "linear", "in", "out", "in-out". Returns the
 * value, or -1 (and the message) for a name not in the list. */
int plugin_fit_of(const char* name, char* error, size_t error_size);
int plugin_filter_of(const char* name, char* error, size_t error_size);
int plugin_ease_of(const char* name, char* error, size_t error_size);
/* The name of a value of the lists above ("contain"); NULL outside them. */
const char* plugin_fit_name(int fit);
const char* plugin_filter_name(int filter);
const char* plugin_ease_name(int ease);

/* A background a user writes into `options`: "none" (background_none), a
 * name (black, white, grey, gray, red, green, blue, yellow, cyan, magenta,
 * transparent) or "#rrggbb", "#rrggbbaa", "#rgb", any case. Returns 0 and
 * leaves `options` as it was for anything else. */
int plugin_background_of(const char* text, plugin_frame_options* options, char* error, size_t error_size);

/* A time as the tool takes it: seconds ("2", "0.5", "1.25") or HH:MM:SS.mmm,
 * at most a day. An empty text (or NULL) is 0. Returns 0 for anything else. */
int plugin_seconds_of(const char* text, double* seconds, char* error, size_t error_size);

/* The progress of a time: 0 before `offset`, 1 from `offset + duration`
 * on, linear in between (duration > 0). */
double plugin_progress_of_time(double time, double offset, double duration);

typedef struct plugin_effect plugin_effect;

/* The effect to draw: with `file` NULL or empty, `effect` is a number
 * ("41") or a name ("zoom-to-centre", any case); else `file` is an effect
 * file, read and parsed now, and `effect` the name of one of its effects
 * (NULL or empty: its only one). */
int plugin_effect_choose(const char* effect, const char* file, plugin_effect** out, char* error, size_t error_size);
void plugin_effect_free(plugin_effect* effect);
/* "41" or the file's effect's own name. */
const char* plugin_effect_name(const plugin_effect* effect);

/* The catalogue: the name ("zoom-to-centre") and the one-line description
 * of effect `number`; NULL outside 1 .. plugin_last_effect(). */
int plugin_last_effect(void);
const char* plugin_catalogue_name(int number);
const char* plugin_catalogue_description(int number);

/* A frame of the host: 8-bit RGBA, not premultiplied, rows `stride` bytes
 * apart. */
typedef struct plugin_picture {
  const uint8_t* pixels;
  int width, height;
  size_t stride;
} plugin_picture;
typedef struct plugin_output {
  uint8_t* pixels;
  int width, height;
  size_t stride;
} plugin_output;

/* Draws the frame at `progress` (0 to 1, before easing) of `effect` from
 * `old_picture` to `new_picture`, both fitted to the output's size, into
 * `output`: the same pixels as `effects still` with these options. A
 * picture with NULL pixels is drawn as opaque black of the output's size.
 * The effect keeps what it drew with for the next call (its buffers, reused
 * while the output's size and the options stay), so calls on one effect
 * must take turns; plugin_effect_free releases it. */
int plugin_draw(plugin_effect* effect, const plugin_picture* old_picture, const plugin_picture* new_picture,
                const plugin_output* output, const plugin_frame_options* options, double progress, char* error,
                size_t error_size);

#ifdef __cplusplus
}
#endif

#endif
