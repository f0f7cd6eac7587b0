/* standardeffects' progress driven by a GStreamer controller, as an
 * application keyframes it: a linear control source from 0 at 0 s to 1 at
 * 1 s gives, at 4 frames a second, the frames the fixed progress 0, 0.25,
 * 0.5 and 0.75 give.
 *
 *   controlled_progress   (GST_PLUGIN_PATH names the element's folder)
 * Exits 0 when they are equal, 1 with a message when not, 77 when the
 * element is not found. */
#include <gst/app/gstappsink.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/gst.h>
#include <stdio.h>
#include <string.h>

#define FRAMES 4
#define SOURCES                                                                                                     \
  "videotestsrc num-buffers=4 pattern=smpte ! video/x-raw,format=RGBA,width=64,height=36,framerate=4/1 ! m.sink_0 " \
  "videotestsrc num-buffers=4 pattern=zone-plate kx2=20 ky2=20 ! "                                                  \
  "video/x-raw,format=RGBA,width=64,height=36,framerate=4/1 ! m.sink_1"

/* The frames of a pipeline (its appsink named s), copied into frames[]. */
static int run(const char* description, int controlled, GBytes* frames[FRAMES]) {
  GError* error = NULL;
  GstElement* pipeline = gst_parse_launch(description, &error);
  GstElement* sink;
  int n = 0;
  if (pipeline == NULL) {
    fprintf(stderr, "controlled_progress: %s\n", error->message);
    return 0;
  }
  if (controlled) {
    GstElement* m = gst_bin_get_by_name(GST_BIN(pipeline), "m");
    GstControlSource* source = gst_interpolation_control_source_new();
    g_object_set(source, "mode", GST_INTERPOLATION_MODE_LINEAR, NULL);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), 0, 0.0);
    gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), GST_SECOND, 1.0);
    gst_object_add_control_binding(GST_OBJECT(m),
                                   gst_direct_control_binding_new_absolute(GST_OBJECT(m), "progress", source));
    gst_object_unref(source);
    gst_object_unref(m);
  }
  sink = gst_bin_get_by_name(GST_BIN(pipeline), "s");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  for (;;) {
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    GstMapInfo map;
    if (sample == NULL) break;
    if (n < FRAMES && gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
      frames[n++] = g_bytes_new(map.data, map.size);
      gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    }
    gst_sample_unref(sample);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return n;
}

int main(int argc, char** argv) {
  GBytes* controlled[FRAMES] = {NULL};
  char description[1024];
  int k, n, status = 0;
  gst_init(&argc, &argv);
  if (gst_element_factory_find("standardeffects") == NULL) {
    fprintf(stderr, "controlled_progress: no element standardeffects (GST_PLUGIN_PATH)\n");
    return 77;
  }
  snprintf(description, sizeof description, "standardeffects name=m effect=41 ! appsink name=s sync=false " SOURCES);
  n = run(description, 1, controlled);
  if (n != FRAMES) {
    fprintf(stderr, "controlled_progress: %d frames, not %d\n", n, FRAMES);
    return 1;
  }
  for (k = 0; k < FRAMES; ++k) {
    GBytes* fixed[FRAMES] = {NULL};
    snprintf(description, sizeof description,
             "standardeffects name=m effect=41 progress=%g ! appsink name=s sync=false " SOURCES, k / 4.0);
    if (run(description, 0, fixed) != FRAMES || !g_bytes_equal(fixed[k], controlled[k])) {
      fprintf(stderr, "controlled_progress: frame %d is not the frame of progress %g\n", k, k / 4.0);
      status = 1;
    }
    /* The frames of another progress differ: the test can fail. */
    if (k > 0 && g_bytes_equal(fixed[k], controlled[k - 1])) {
      fprintf(stderr, "controlled_progress: frames %d and %d are the same\n", k - 1, k);
      status = 1;
    }
    for (n = 0; n < FRAMES; ++n)
      if (fixed[n] != NULL) g_bytes_unref(fixed[n]);
  }
  for (k = 0; k < FRAMES; ++k) g_bytes_unref(controlled[k]);
  return status;
}
