/* One frei0r plug-in: the entry points of effect EFFECT_NUMBER (0: the
 * plug-in that plays an effect file), forwarded to the shared library. */
#include "frei0r_core.h"

#ifndef EFFECT_NUMBER
#error "EFFECT_NUMBER names the effect of this plug-in"
#endif

int f0r_init(void) { return 1; }
void f0r_deinit(void) {}
void f0r_get_plugin_info(f0r_plugin_info_t* info) { standard_effects_f0r_plugin_info(EFFECT_NUMBER, info); }
void f0r_get_param_info(f0r_param_info_t* info, int index) {
  standard_effects_f0r_param_info(EFFECT_NUMBER, info, index);
}
f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  return standard_effects_f0r_construct(EFFECT_NUMBER, width, height);
}
void f0r_destruct(f0r_instance_t instance) { standard_effects_f0r_destruct(instance); }
void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  standard_effects_f0r_set_param(instance, param, index);
}
void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  standard_effects_f0r_get_param(instance, param, index);
}
void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1, const uint32_t* inframe2,
                 const uint32_t* inframe3, uint32_t* outframe) {
  (void)inframe3;
  standard_effects_f0r_update2(instance, time, inframe1, inframe2, outframe);
}
/* A mixer is drawn by f0r_update2; hosts look this one up all the same.
 * Given one frame, it passes that frame through. */
void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe) {
  standard_effects_f0r_update2(instance, time, inframe, 0, outframe);
}
