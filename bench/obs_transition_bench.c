/* The libobs transition at 1920x1080 beside libobs's own fade, in one run:
 * libobs headless (run under xvfb-run), two colour scenes, each transition
 * held half way and drawn N times into a canvas that is then read back (the
 * read-back makes each frame wait for the GPU; it is the same for both).
 * Ours reads the two scenes back, draws the frame on the CPU and uploads it;
 * the fade blends on the GPU.
 *
 *   xvfb-run -a build/release/bench/obs_transition_bench build/release/plugins/obs-plugins/standard-effects-obs.so
 *
 * Prints, per transition, the best and the mean milliseconds a frame and the
 * ratio to the fade; and the frame of the harness alone (one scene drawn
 * into the canvas and read back, no transition), whose time, taken from
 * each transition's, leaves what the transition itself costs (the two
 * scenes drawn into textures included). Ours also logs, when it stops, what
 * its own part of each frame took: the two scenes read back, the frame drawn
 * and uploaded. */
#include <stdarg.h>
#include <stdlib.h>
#include <util/base.h>
#include <util/platform.h>

#include "tests/support/obs_headless.h"

enum { width = 1920, height = 1080, frames = 60 };

static const char* const fade_module = "/usr/lib/x86_64-linux-gnu/obs-plugins/obs-transitions.so";
static const char* const fade_data = "/usr/share/obs/obs-plugins/obs-transitions";

struct timing {
  double best, mean;
};

/* libobs's log, less its chatter: warnings, errors and the transition's own figures. */
static void quiet_log(int level, const char* format, va_list args, void* param) {
  (void)param;
  char line[4096];
  vsnprintf(line, sizeof line, format, args);
  if (level <= LOG_WARNING || strstr(line, "[standard-effects]") != NULL) printf("  %s\n", line);
}

static struct timing time_frames(obs_source_t* source) {
  for (int i = 0; i < 5; ++i) headless_frame(source, width, height, NULL); /* warm up */
  struct timing t = {1e30, 0};
  for (int i = 0; i < frames; ++i) {
    const uint64_t start = os_gettime_ns();
    headless_frame(source, width, height, NULL);
    const double ms = (double)(os_gettime_ns() - start) / 1e6;
    t.mean += ms / frames;
    if (ms < t.best) t.best = ms;
  }
  return t;
}

static bool time_transition(const char* id, const char* effect, obs_source_t* a, obs_source_t* b, struct timing* t) {
  obs_data_t* settings = obs_data_create();
  if (effect != NULL) obs_data_set_string(settings, "effect", effect);
  obs_source_t* transition = obs_source_create(id, id, settings, NULL);
  obs_data_release(settings);
  if (transition == NULL) return false;
  obs_transition_set(transition, a);
  obs_transition_set_manual_torque(transition, 0.0f, 0.0f);
  obs_transition_start(transition, OBS_TRANSITION_MODE_MANUAL, 0, b);
  obs_transition_set_manual_time(transition, 0.5f);
  os_sleep_ms(100);
  *t = time_frames(transition);
  obs_transition_force_stop(transition);
  obs_source_release(transition);
  return true;
}

static void print_row(const char* label, struct timing t, struct timing harness, struct timing fade) {
  printf("%-34s best %6.2f ms  mean %6.2f ms  itself (less the harness) best %5.2f ms", label, t.best, t.mean,
         t.best - harness.best);
  if (fade.best > 0) printf("  x fade: best %.2f, mean %.2f", t.best / fade.best, t.mean / fade.mean);
  printf("\n");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: obs_transition_bench standard-effects-obs.so\n");
    return 2;
  }
  base_set_log_handler(quiet_log, NULL);
  if (!headless_obs_start(width, height)) return 77;
  if (!headless_load_module(argv[1], NULL)) return 1;
  const bool fade = os_file_exists(fade_module) && headless_load_module(fade_module, fade_data);
  obs_source_t* a = headless_colour("old", 0xFF0000FF, width, height);
  obs_source_t* b = headless_colour("new", 0xFFFF0000, width, height);

  const struct timing harness = time_frames(a), none = {0, 0};
  printf("%-34s best %6.2f ms  mean %6.2f ms\n", "harness: one scene, read back", harness.best, harness.mean);
  struct timing base = {0, 0};
  if (fade && time_transition("fade_transition", NULL, a, b, &base)) {
    print_row("libobs fade", base, harness, none);
  } else {
    printf("libobs fade: not available (obs-studio's obs-transitions); no ratio\n");
  }
  const char* const effects[] = {"zoom-to-centre", "push-from-left", "stretch-from-left"};
  for (size_t i = 0; i < sizeof effects / sizeof effects[0]; ++i) {
    struct timing t;
    if (!time_transition("standard_effects_transition", effects[i], a, b, &t)) {
      fprintf(stderr, "the transition of %s could not be made\n", effects[i]);
      return 1;
    }
    char label[64];
    snprintf(label, sizeof label, "standard effects: %s", effects[i]);
    print_row(label, t, harness, base);
  }
  printf("(%dx%d, %d frames each, half way; each frame waits for its read-back)\n", width, height, frames);
  obs_source_release(a);
  obs_source_release(b);
  headless_obs_stop();
  return 0;
}
