/* A host of the libobs transition: libobs started headless, the module
 * loaded, a transition between two colour sources held at given points of
 * the way, and each frame read back into FOLDER/EFFECT-PROGRESS.rgba (RGBA
 * rows) for the test to compare with `effects still`.
 *
 *   obs_host MODULE FOLDER WIDTH HEIGHT [key=value ...] EFFECT:PROGRESS ...
 *
 * key=value pairs are the transition's settings (strings, or integers when
 * they are digits); it prints the transition's name and how many effects it
 * offers, and exits 77 when libobs cannot start here. */
#include <stdlib.h>
#include <util/platform.h>

#include "tests/support/obs_headless.h"

static bool all_digits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: obs_host MODULE FOLDER WIDTH HEIGHT [key=value ...] EFFECT:PROGRESS ...\n");
    return 2;
  }
  const uint32_t cx = (uint32_t)atoi(argv[3]), cy = (uint32_t)atoi(argv[4]);
  if (!headless_obs_start(cx, cy)) return 77;
  if (!headless_load_module(argv[1], NULL)) return 1;

  const char* id = "standard_effects_transition";
  printf("name: %s\n", obs_source_get_display_name(id));
  obs_properties_t* props = obs_get_source_properties(id);
  obs_property_t* effects = obs_properties_get(props, "effect");
  printf("effects: %zu\n", effects != NULL ? obs_property_list_item_count(effects) : 0);
  obs_properties_destroy(props);

  obs_source_t* old_scene = headless_colour("old", 0xFF0000FF, cx, cy); /* red */
  obs_source_t* new_scene = headless_colour("new", 0xFFFF0000, cx, cy); /* blue */
  obs_data_t* settings = obs_data_create();
  int first_frame = 5;
  for (; first_frame < argc && strchr(argv[first_frame], '=') != NULL; ++first_frame) {
    char key[128];
    const char* value = strchr(argv[first_frame], '=') + 1;
    snprintf(key, sizeof key, "%.*s", (int)(value - 1 - argv[first_frame]), argv[first_frame]);
    if (all_digits(value))
      obs_data_set_int(settings, key, strtoll(value, NULL, 10));
    else
      obs_data_set_string(settings, key, value);
  }
  uint8_t* pixels = malloc((size_t)cx * cy * 4);
  int status = 0;
  for (int i = first_frame; i < argc && status == 0; ++i) {
    char effect[128];
    const char* colon = strchr(argv[i], ':');
    if (colon == NULL) {
      fprintf(stderr, "not EFFECT:PROGRESS: %s\n", argv[i]);
      status = 2;
      break;
    }
    snprintf(effect, sizeof effect, "%.*s", (int)(colon - argv[i]), argv[i]);
    const float progress = strtof(colon + 1, NULL);
    obs_data_set_string(settings, "effect", effect);
    obs_source_t* transition = obs_source_create(id, "transition", settings, NULL);
    if (transition == NULL || obs_source_get_type(transition) != OBS_SOURCE_TYPE_TRANSITION) {
      fprintf(stderr, "the module offers no transition %s\n", id);
      obs_source_release(transition);
      status = 1;
      break;
    }
    obs_transition_set(transition, old_scene);
    obs_transition_set_manual_torque(transition, 0.0f, 0.0f);
    obs_transition_start(transition, OBS_TRANSITION_MODE_MANUAL, 0, new_scene);
    obs_transition_set_manual_time(transition, progress);
    os_sleep_ms(100); /* a few of libobs's ticks, which take the manual time */
    char path[1024];
    snprintf(path, sizeof path, "%s/%s-%s.rgba", argv[2], effect, colon + 1);
    FILE* out = NULL;
    if (!headless_frame(transition, cx, cy, pixels) || (out = fopen(path, "wb")) == NULL ||
        fwrite(pixels, 4, (size_t)cx * cy, out) != (size_t)cx * cy) {
      fprintf(stderr, "cannot draw or write %s\n", path);
      status = 1;
    }
    if (out != NULL) fclose(out);
    obs_source_release(transition);
  }
  free(pixels);
  obs_data_release(settings);
  obs_source_release(old_scene);
  obs_source_release(new_scene);
  headless_obs_stop();
  return status;
}
