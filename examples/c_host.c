/* c_host.c - a host in plain C that knows only the installed header and the
 * class identifier of BrelmStandardEffects.
 *
 *   c_host OLD.png NEW.png OUT.png [EFFECT [FRAMES]]
 *
 * It enters the module into a registry of its own (a temporary folder), finds
 * the class there by its identifier, creates an instance through the class
 * factory, binds three raster picture boxes made from the two pictures (the
 * player starts on the old one), plays the effect, the first half of the
 * frames through the dispatch interface (by name, as a script host does) and
 * the rest through the direct calls, writes the last frame as PNG, and checks
 * the unload query before and after releasing everything. Exit status 0 when
 * all went well. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "standard_effects.h"

static int check(effects_status status, const char* what) {
  if (status >= 0) return 1;
  fprintf(stderr, "c_host: %s failed: %s (%s)\n", what, effects_last_error_message(), effects_status_name(status));
  return 0;
}
#define TRY(call)                         \
  do {                                    \
    if (!check((call), #call)) goto done; \
  } while (0)

static effects_value integer(int32_t x) {
  effects_value v;
  memset(&v, 0, sizeof v);
  v.kind = EFFECTS_VALUE_INT32;
  v.as.int32 = x;
  return v;
}

int main(int argc, char** argv) {
  char registry[] = "/tmp/effects-registry-XXXXXX";
  effects_factory* factory = NULL;
  effects_instance* fx = NULL;
  effects_surface *old_box = NULL, *new_box = NULL, *player = NULL;
  int32_t effect = argc > 4 ? atoi(argv[4]) : 52, frames = argc > 5 ? atoi(argv[5]) : 20, v;
  int ok = 0, registered = 0;

  if (argc < 4 || frames < 2) {
    fprintf(stderr, "usage: c_host OLD.png NEW.png OUT.png [EFFECT [FRAMES >= 2]]\n");
    return 2;
  }
  if (mkdtemp(registry) == NULL || setenv("EFFECTS_REGISTRY_DIR", registry, 1) != 0) {
    perror("c_host: temporary registry");
    return 1;
  }

  /* Register, then find the class by its identifier alone. */
  TRY(DllRegisterServer());
  registered = 1;
  TRY(effects_registry_get_class_object(&EFFECTS_CLSID_BrelmStandardEffects, &EFFECTS_IID_ClassFactory,
                                        (void**)&factory));
  TRY(effects_factory_create_instance(factory, NULL, &EFFECTS_IID__BrelmStandardEffects, (void**)&fx));

  TRY(effects_raster_create_from_file(argv[1], &old_box));
  TRY(effects_raster_create_from_file(argv[2], &new_box));
  TRY(effects_raster_create_from_file(argv[1], &player));

  {
    /* The first half through dispatch: names looked up in another case. */
    const char* bind_names[] = {"SSetStartupParamaters"};
    const char* frame_names[] = {"SPROCESSEFFECT", "LNGVALUE"};
    int32_t bind_id, frame_ids[2];
    effects_value args[3];
    TRY(effects_dispatch_get_ids_of_names(fx, bind_names, 1, &bind_id));
    TRY(effects_dispatch_get_ids_of_names(fx, frame_names, 2, frame_ids));
    memset(args, 0, sizeof args);
    args[0].kind = args[1].kind = args[2].kind = EFFECTS_VALUE_OBJECT;
    args[0].as.object = new_box;
    args[1].as.object = old_box;
    args[2].as.object = player;
    TRY(effects_dispatch_invoke(fx, bind_id, args, 3, NULL));
    for (v = 1; v <= frames / 2; ++v) {
      args[0] = integer(effect);
      args[frame_ids[1]] = integer(v); /* at lngValue's position */
      args[2] = integer(frames);
      TRY(effects_dispatch_invoke(fx, frame_ids[0], args, 3, NULL));
    }
  }
  /* The rest through the direct calls. */
  for (v = frames / 2 + 1; v <= frames; ++v) TRY(effects_sProcessEffect(fx, (int16_t)effect, v, frames));
  TRY(effects_raster_save_png(player, argv[3]));

  {
    /* Frame m shows the whole new picture at the player's origin. */
    int32_t w, h, nw, nh, y;
    uint8_t *shown, *expected;
    TRY(effects_raster_get_size(player, &w, &h));
    TRY(effects_raster_get_size(new_box, &nw, &nh));
    shown = malloc((size_t)w * h * 4 + 1);
    expected = malloc((size_t)nw * nh * 4 + 1);
    if (shown != NULL && expected != NULL &&
        effects_raster_read_pixels(player, shown, (size_t)w * 4, (size_t)w * h * 4) == 0 &&
        effects_raster_read_pixels(new_box, expected, (size_t)nw * 4, (size_t)nw * nh * 4) == 0) {
      int same = 1;
      for (y = 0; y < h && y < nh; ++y)
        same = same &&
               memcmp(shown + (size_t)y * w * 4, expected + (size_t)y * nw * 4, (size_t)(w < nw ? w : nw) * 4) == 0;
      printf("effect %d, %d frames: last frame %s the new picture\n", effect, frames, same ? "shows" : "DOES NOT show");
      ok = same;
    }
    free(shown);
    free(expected);
  }

  if (DllCanUnloadNow() != EFFECTS_FALSE) {
    fprintf(stderr, "c_host: the module says it can unload while objects are alive\n");
    ok = 0;
  }

done:
  if (fx != NULL) effects_release(fx);
  if (factory != NULL) effects_release(factory);
  if (player != NULL) effects_release(player);
  if (new_box != NULL) effects_release(new_box);
  if (old_box != NULL) effects_release(old_box);
  if (ok && DllCanUnloadNow() != EFFECTS_OK) {
    fprintf(stderr, "c_host: the module cannot unload after everything was released\n");
    ok = 0;
  }
  if (registered && !check(DllUnregisterServer(), "DllUnregisterServer")) ok = 0;
  rmdir(registry);
  if (ok) printf("wrote %s\n", argv[3]);
  return ok ? 0 : 1;
}
