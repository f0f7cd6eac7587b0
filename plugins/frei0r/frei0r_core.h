/* The frei0r plug-ins' shared library: everything but the entry points.
 * Each plug-in (effect_plugin.c, built once per effect) forwards frei0r's
 * calls here with its effect number; number 0 is the plug-in that plays an
 * effect file. */
#ifndef STANDARD_EFFECTS_FREI0R_CORE_H
#define STANDARD_EFFECTS_FREI0R_CORE_H

#include <frei0r.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STANDARD_EFFECTS_FREI0R_API __attribute__((visibility("default")))

STANDARD_EFFECTS_FREI0R_API void standard_effects_f0r_plugin_info(int effect, f0r_plugin_info_t* info);
STANDARD_EFFECTS_FREI0R_API void standard_effects_f0r_param_info(int effect, f0r_param_info_t* info, int index);
STANDARD_EFFECTS_FREI0R_API f0r_instance_t standard_effects_f0r_construct(int effect, unsigned int width,
                                                                          unsigned int height);
STANDARD_EFFECTS_FREI0R_API void standard_effects_f0r_destruct(f0r_instance_t instance);
STANDARD_EFFECTS_FREI0R_API void standard_effects_f0r_set_param(f0r_instance_t instance, f0r_param_t param, int index);
STANDARD_EFFECTS_FREI0R_API void standard_effects_f0r_get_param(f0r_instance_t instance, f0r_param_t param, int index);
STANDARD_EFFECTS_FREI0R_API void standard_effects_f0r_update2(f0r_instance_t instance, double time,
                                                              const uint32_t* old_frame, const uint32_t* new_frame,
                                                              uint32_t* output);

#ifdef __cplusplus
}
#endif

#endif
