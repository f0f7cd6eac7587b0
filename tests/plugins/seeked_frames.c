/* standardeffects after a seek shows the frame that playing straight through
 * shows at the same position: two endless sources into an appsink, played
 * from the start, then a flushing accurate seek to 1.0 s, a flushing key-unit
 * seek to 1.0 s and a segment seek to 0.4 .. 1.2 s, each compared, byte for
 * byte, with the frame played through at the stream time it lands on.
 *
 *   seeked_frames   (GST_PLUGIN_PATH names the element's folder)
 * Exits 0 when every seek shows its frame, 1 with a message when not, 77
 * when the element is not found. */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <stdio.h>
#include <string.h>

#define FPS 25
#define PLAYED (FPS * 3 / 2) /* 1.5 s of frames played through */
#define PIPELINE                                                                                                 \
  "standardeffects name=m effect=53 duration=1.6 fit=stretch ! video/x-raw,format=RGBA,width=64,height=36 ! "    \
  "appsink name=s sync=false "                                                                                   \
  "videotestsrc pattern=smpte100 ! video/x-raw,format=RGBA,width=64,height=36,framerate=25/1 ! m.sink_0 "        \
  "videotestsrc pattern=zone-plate kx2=20 ky2=20 ! video/x-raw,format=RGBA,width=80,height=45,framerate=25/1 ! " \
  "m.sink_1"

static GBytes* played[PLAYED];

/* The stream time of a sample's buffer, in frames. */
static gint64 frame_of(GstSample* sample) {
  const GstSegment* segment = gst_sample_get_segment(sample);
  GstClockTime t = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(gst_sample_get_buffer(sample)));
  return GST_CLOCK_TIME_IS_VALID(t) ? (gint64)gst_util_uint64_scale_round(t, FPS, GST_SECOND) : -1;
}

static GBytes* bytes_of(GstSample* sample) {
  GstMapInfo map;
  GBytes* bytes = NULL;
  if (gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
    bytes = g_bytes_new(map.data, map.size);
    gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
  }
  return bytes;
}

static GstElement* start(GstElement** sink, GstState state) {
  GError* error = NULL;
  GstElement* pipeline = gst_parse_launch(PIPELINE, &error);
  if (pipeline == NULL) {
    fprintf(stderr, "seeked_frames: %s\n", error->message);
    g_error_free(error);
    return NULL;
  }
  *sink = gst_bin_get_by_name(GST_BIN(pipeline), "s");
  gst_element_set_state(pipeline, state);
  if (gst_element_get_state(pipeline, NULL, NULL, 10 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
    fprintf(stderr, "seeked_frames: the pipeline did not start\n");
    return NULL;
  }
  return pipeline;
}

static void stop(GstElement* pipeline, GstElement* sink) {
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

/* The frames of 0 .. 1.5 s played from the start, by stream time. */
static int play_through(void) {
  GstElement* sink;
  GstElement* pipeline = start(&sink, GST_STATE_PLAYING);
  int n = 0;
  if (pipeline == NULL) return 0;
  while (n < PLAYED) {
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    gint64 frame;
    if (sample == NULL) break;
    frame = frame_of(sample);
    if (frame >= 0 && frame < PLAYED && played[frame] == NULL) {
      played[frame] = bytes_of(sample);
      ++n;
    }
    gst_sample_unref(sample);
  }
  stop(pipeline, sink);
  if (n < PLAYED) fprintf(stderr, "seeked_frames: %d frames played through, not %d\n", n, PLAYED);
  return n == PLAYED;
}

/* Seeks the paused pipeline and compares the first frame after the seek
 * with the frame played through at its stream time, which must be `at`. */
static int seek_shows(const char* what, GstSeekFlags flags, gint64 start_frame, gint64 stop_frame, gint64 at) {
  GstElement* sink;
  GstElement* pipeline = start(&sink, GST_STATE_PAUSED);
  GstSample* sample;
  gint64 frame;
  GBytes* bytes;
  int ok = 1;
  if (pipeline == NULL) return 0;
  if (!gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                        gst_util_uint64_scale(start_frame, GST_SECOND, FPS),
                        stop_frame < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET,
                        stop_frame < 0 ? GST_CLOCK_TIME_NONE : gst_util_uint64_scale(stop_frame, GST_SECOND, FPS))) {
    fprintf(stderr, "seeked_frames: %s: the seek was refused\n", what);
    stop(pipeline, sink);
    return 0;
  }
  gst_element_get_state(pipeline, NULL, NULL, 10 * GST_SECOND);
  sample = gst_app_sink_pull_preroll(GST_APP_SINK(sink));
  if (sample == NULL) {
    fprintf(stderr, "seeked_frames: %s: no frame after the seek\n", what);
    stop(pipeline, sink);
    return 0;
  }
  frame = frame_of(sample);
  bytes = bytes_of(sample);
  if (frame != at) {
    fprintf(stderr, "seeked_frames: %s: landed on frame %" G_GINT64_FORMAT ", not %" G_GINT64_FORMAT "\n", what, frame,
            at);
    ok = 0;
  } else if (bytes == NULL || !g_bytes_equal(bytes, played[at])) {
    fprintf(stderr, "seeked_frames: %s: frame %" G_GINT64_FORMAT " differs from the one played through\n", what, at);
    ok = 0;
  }
  if (bytes != NULL) g_bytes_unref(bytes);
  gst_sample_unref(sample);
  stop(pipeline, sink);
  return ok;
}

int main(int argc, char** argv) {
  GstElementFactory* factory;
  int ok;
  gst_init(&argc, &argv);
  factory = gst_element_factory_find("standardeffects");
  if (factory == NULL) {
    fprintf(stderr, "seeked_frames: standardeffects is not found (GST_PLUGIN_PATH)\n");
    return 77;
  }
  gst_object_unref(factory);
  if (!play_through()) return 1;
  /* Frames 25 (1.0 s, progress 0.625) and 10 (0.4 s, 0.25) of the played. */
  ok = seek_shows("flushing accurate seek to 1.0 s", GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, 25, -1, 25);
  ok &= seek_shows("flushing seek to 1.0 s", GST_SEEK_FLAG_FLUSH, 25, -1, 25);
  ok &= seek_shows("segment seek to 0.4 .. 1.2 s", GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE | GST_SEEK_FLAG_SEGMENT,
                   10, 30, 10);
  for (int i = 0; i < PLAYED; ++i) g_bytes_unref(played[i]);
  return ok ? 0 : 1;
}
