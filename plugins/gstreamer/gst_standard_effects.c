/* standardeffects: a GStreamer element that draws an effect between its two
 * sink pads, sink_0 the old picture and sink_1 the new one.
 *
 *   gst-launch-1.0 standardeffects name=m effect=41 duration=2 ! videoconvert ! x264enc ! mp4mux !
 *     filesink location=out.mp4  videotestsrc ! m.  videotestsrc pattern=ball ! m.
 *
 * A GstVideoAggregator: caps, sizes and frame rates of the inputs, the
 * output's and the stream events are the base class's. Each output frame is
 * one frame of the render step over the two input frames, fitted to the
 * output's size (plugin_frame.h). The progress is the property `progress`
 * (controllable), or, when `duration` is above 0, the running time from
 * `offset` on over `duration` seconds. An effect that is not known, or an
 * effect file that cannot be played, is an element error.
 */
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/video/gstvideoaggregator.h>

#include "plugin_frame.h"

#define GST_TYPE_STANDARD_EFFECTS (gst_standard_effects_get_type())
G_DECLARE_FINAL_TYPE(GstStandardEffects, gst_standard_effects, GST, STANDARD_EFFECTS, GstVideoAggregator)

struct _GstStandardEffects {
  GstVideoAggregator parent;
  /* Properties, under the object lock. */
  gchar* effect;
  gchar* effect_file;
  gdouble progress, duration, offset;
  gint fit, filter, ease;
  /* The effect chosen from effect and effect-file; chosen again when one of
   * them changes. Touched by the streaming thread only. */
  plugin_effect* chosen;
  gboolean choose_again;
};

G_DEFINE_TYPE(GstStandardEffects, gst_standard_effects, GST_TYPE_VIDEO_AGGREGATOR)

GST_DEBUG_CATEGORY_STATIC(standard_effects_debug);
#define GST_CAT_DEFAULT standard_effects_debug

enum {
  PROP_0,
  PROP_EFFECT,
  PROP_EFFECT_FILE,
  PROP_PROGRESS,
  PROP_DURATION,
  PROP_OFFSET,
  PROP_FIT,
  PROP_FILTER,
  PROP_EASE
};

/* An enumeration of the core's choices, registered once in `type`: each
 * value's nick is the core's name of it (plugin_fit_name, ...), its name the
 * element's description; `values` has room for `count` and the end. */
static GType choices_type(GType* type, const char* type_name, const char* (*name_of)(int),
                          const char* const* descriptions, int count, GEnumValue* values) {
  if (g_once_init_enter(type)) {
    for (int i = 0; i < count; ++i) {
      values[i].value = i;
      values[i].value_name = descriptions[i];
      values[i].value_nick = name_of(i);
    }
    values[count].value = 0;
    values[count].value_name = NULL;
    values[count].value_nick = NULL;
    g_once_init_leave(type, g_enum_register_static(type_name, values));
  }
  return *type;
}

static GType fit_type(void) {
  static GType type = 0;
  static const char* const descriptions[] = {"At their own sizes, from the top-left corner",
                                             "Stretched to the output's size", "Scaled to fit inside, bars around",
                                             "Scaled to cover, edges cut"};
  static GEnumValue values[G_N_ELEMENTS(descriptions) + 1];
  return choices_type(&type, "GstStandardEffectsFit", plugin_fit_name, descriptions, G_N_ELEMENTS(descriptions),
                      values);
}

static GType filter_type(void) {
  static GType type = 0;
  static const char* const descriptions[] = {"Nearest pixel", "Bilinear", "Area average",
                                             "Bilinear where enlarged, area where shrunk"};
  static GEnumValue values[G_N_ELEMENTS(descriptions) + 1];
  return choices_type(&type, "GstStandardEffectsFilter", plugin_filter_name, descriptions, G_N_ELEMENTS(descriptions),
                      values);
}

static GType ease_type(void) {
  static GType type = 0;
  static const char* const descriptions[] = {"Linear", "Slow start", "Slow end", "Slow start and end"};
  static GEnumValue values[G_N_ELEMENTS(descriptions) + 1];
  return choices_type(&type, "GstStandardEffectsEase", plugin_ease_name, descriptions, G_N_ELEMENTS(descriptions),
                      values);
}

#define RGBA_CAPS GST_VIDEO_CAPS_MAKE("RGBA")
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(RGBA_CAPS));
static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink_%u", GST_PAD_SINK, GST_PAD_REQUEST, GST_STATIC_CAPS(RGBA_CAPS));

static void gst_standard_effects_set_property(GObject* object, guint id, const GValue* value, GParamSpec* property) {
  GstStandardEffects* self = GST_STANDARD_EFFECTS(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_EFFECT:
      g_free(self->effect);
      self->effect = g_value_dup_string(value);
      self->choose_again = TRUE;
      break;
    case PROP_EFFECT_FILE:
      g_free(self->effect_file);
      self->effect_file = g_value_dup_string(value);
      self->choose_again = TRUE;
      break;
    case PROP_PROGRESS: self->progress = g_value_get_double(value); break;
    case PROP_DURATION: self->duration = g_value_get_double(value); break;
    case PROP_OFFSET: self->offset = g_value_get_double(value); break;
    case PROP_FIT: self->fit = g_value_get_enum(value); break;
    case PROP_FILTER: self->filter = g_value_get_enum(value); break;
    case PROP_EASE: self->ease = g_value_get_enum(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property); break;
  }
  GST_OBJECT_UNLOCK(self);
}

static void gst_standard_effects_get_property(GObject* object, guint id, GValue* value, GParamSpec* property) {
  GstStandardEffects* self = GST_STANDARD_EFFECTS(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_EFFECT: g_value_set_string(value, self->effect); break;
    case PROP_EFFECT_FILE: g_value_set_string(value, self->effect_file); break;
    case PROP_PROGRESS: g_value_set_double(value, self->progress); break;
    case PROP_DURATION: g_value_set_double(value, self->duration); break;
    case PROP_OFFSET: g_value_set_double(value, self->offset); break;
    case PROP_FIT: g_value_set_enum(value, self->fit); break;
    case PROP_FILTER: g_value_set_enum(value, self->filter); break;
    case PROP_EASE: g_value_set_enum(value, self->ease); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property); break;
  }
  GST_OBJECT_UNLOCK(self);
}

/* Chooses the effect again if effect or effect-file changed; an element
 * error (and FALSE) when it names none. */
static gboolean choose_effect(GstStandardEffects* self) {
  gchar* effect;
  gchar* file;
  char error[1024];
  plugin_effect* chosen = NULL;
  GST_OBJECT_LOCK(self);
  if (!self->choose_again && self->chosen != NULL) {
    GST_OBJECT_UNLOCK(self);
    return TRUE;
  }
  self->choose_again = FALSE;
  effect = g_strdup(self->effect != NULL ? self->effect : "");
  file = g_strdup(self->effect_file != NULL ? self->effect_file : "");
  GST_OBJECT_UNLOCK(self);

  if (*file == '\0' && *effect == '\0') {
    g_free(effect);
    effect = g_strdup("1");
  }
  if (!plugin_effect_choose(effect, file, &chosen, error, sizeof error)) {
    GST_ELEMENT_ERROR(self, LIBRARY, SETTINGS, ("%s", error), ("effect '%s', effect-file '%s'", effect, file));
    g_free(effect);
    g_free(file);
    return FALSE;
  }
  GST_INFO_OBJECT(self, "drawing effect %s", plugin_effect_name(chosen));
  plugin_effect_free(self->chosen);
  self->chosen = chosen;
  g_free(effect);
  g_free(file);
  return TRUE;
}

static gboolean gst_standard_effects_start(GstAggregator* aggregator) {
  GstStandardEffects* self = GST_STANDARD_EFFECTS(aggregator);
  if (!GST_AGGREGATOR_CLASS(gst_standard_effects_parent_class)->start(aggregator)) return FALSE;
  return choose_effect(self);
}

static plugin_picture picture_of(GstVideoFrame* frame) {
  plugin_picture p = {NULL, 0, 0, 0};
  if (frame == NULL) return p; /* no frame on this pad yet (or any more): black */
  p.pixels = (const uint8_t*)GST_VIDEO_FRAME_PLANE_DATA(frame, 0);
  p.width = GST_VIDEO_FRAME_WIDTH(frame);
  p.height = GST_VIDEO_FRAME_HEIGHT(frame);
  p.stride = (size_t)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
  return p;
}

static GstFlowReturn gst_standard_effects_aggregate_frames(GstVideoAggregator* vagg, GstBuffer* outbuf) {
  GstStandardEffects* self = GST_STANDARD_EFFECTS(vagg);
  GstAggregator* aggregator = GST_AGGREGATOR(vagg);
  GstSegment* segment = &GST_AGGREGATOR_PAD(aggregator->srcpad)->segment;
  GstVideoFrame* frames[2] = {NULL, NULL};
  GstVideoFrame out;
  plugin_picture old_picture, new_picture;
  plugin_output output;
  plugin_frame_options options = plugin_frame_options_default();
  GstClockTime pts = GST_BUFFER_PTS(outbuf);
  gdouble progress;
  char error[1024];
  GList* l;
  int n = 0;
  int drawn;

  if (!choose_effect(self)) return GST_FLOW_ERROR;

  if (GST_CLOCK_TIME_IS_VALID(pts)) {
    GstClockTime stream_time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
    if (GST_CLOCK_TIME_IS_VALID(stream_time)) gst_object_sync_values(GST_OBJECT(self), stream_time);
  }

  GST_OBJECT_LOCK(self);
  options.fit = self->fit;
  options.filter = self->filter;
  options.ease = self->ease;
  progress = self->progress;
  if (self->duration > 0) {
    GstClockTime running =
        GST_CLOCK_TIME_IS_VALID(pts) ? gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts) : GST_CLOCK_TIME_NONE;
    progress = GST_CLOCK_TIME_IS_VALID(running)
                   ? plugin_progress_of_time((gdouble)running / GST_SECOND, self->offset, self->duration)
                   : 0;
  }
  GST_OBJECT_UNLOCK(self);

  /* The first two sink pads, in the order the base class keeps them. */
  GST_OBJECT_LOCK(vagg);
  for (l = GST_ELEMENT(vagg)->sinkpads; l != NULL && n < 2; l = l->next, ++n)
    frames[n] = gst_video_aggregator_pad_get_prepared_frame(GST_VIDEO_AGGREGATOR_PAD(l->data));
  old_picture = picture_of(frames[0]);
  new_picture = picture_of(frames[1]);

  if (!gst_video_frame_map(&out, &vagg->info, outbuf, GST_MAP_WRITE)) {
    GST_OBJECT_UNLOCK(vagg);
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("could not map the output buffer"), (NULL));
    return GST_FLOW_ERROR;
  }
  output.pixels = (uint8_t*)GST_VIDEO_FRAME_PLANE_DATA(&out, 0);
  output.width = GST_VIDEO_FRAME_WIDTH(&out);
  output.height = GST_VIDEO_FRAME_HEIGHT(&out);
  output.stride = (size_t)GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0);
  drawn = plugin_draw(self->chosen, &old_picture, &new_picture, &output, &options, progress, error, sizeof error);
  gst_video_frame_unmap(&out);
  GST_OBJECT_UNLOCK(vagg);

  if (!drawn) {
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error), (NULL));
    return GST_FLOW_ERROR;
  }
  return GST_FLOW_OK;
}

/* The inputs keep their own sizes and rates, whatever the output's: the
 * render step fits each frame to the output (the base class would ask the
 * inputs for the output's size). */
static gboolean gst_standard_effects_sink_query(GstAggregator* aggregator, GstAggregatorPad* pad, GstQuery* query) {
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
      GstCaps* filter = NULL;
      GstCaps* caps = gst_pad_get_pad_template_caps(GST_PAD(pad));
      gst_query_parse_caps(query, &filter);
      if (filter != NULL) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
      }
      gst_query_set_caps_result(query, caps);
      gst_caps_unref(caps);
      return TRUE;
    }
    case GST_QUERY_ACCEPT_CAPS: {
      GstCaps* caps = NULL;
      GstCaps* template_caps = gst_pad_get_pad_template_caps(GST_PAD(pad));
      gst_query_parse_accept_caps(query, &caps);
      gst_query_set_accept_caps_result(query, gst_caps_is_subset(caps, template_caps));
      gst_caps_unref(template_caps);
      return TRUE;
    }
    default: return GST_AGGREGATOR_CLASS(gst_standard_effects_parent_class)->sink_query(aggregator, pad, query);
  }
}

/* Two inputs: the old picture and the new. */
static GstPad* gst_standard_effects_request_new_pad(GstElement* element, GstPadTemplate* templ, const gchar* name,
                                                    const GstCaps* caps) {
  guint pads;
  GST_OBJECT_LOCK(element);
  pads = element->numsinkpads;
  GST_OBJECT_UNLOCK(element);
  if (pads >= 2) {
    GST_ELEMENT_WARNING(element, CORE, PAD, ("standardeffects takes two inputs, the old picture and the new"), (NULL));
    return NULL;
  }
  return GST_ELEMENT_CLASS(gst_standard_effects_parent_class)->request_new_pad(element, templ, name, caps);
}

static void gst_standard_effects_finalize(GObject* object) {
  GstStandardEffects* self = GST_STANDARD_EFFECTS(object);
  g_free(self->effect);
  g_free(self->effect_file);
  plugin_effect_free(self->chosen);
  G_OBJECT_CLASS(gst_standard_effects_parent_class)->finalize(object);
}

static void gst_standard_effects_class_init(GstStandardEffectsClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstAggregatorClass* aggregator_class = GST_AGGREGATOR_CLASS(klass);
  GstVideoAggregatorClass* vagg_class = GST_VIDEO_AGGREGATOR_CLASS(klass);
  const GParamFlags flags = (GParamFlags)(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const GParamFlags live = (GParamFlags)(flags | GST_PARAM_MUTABLE_PLAYING);

  object_class->set_property = gst_standard_effects_set_property;
  object_class->get_property = gst_standard_effects_get_property;
  object_class->finalize = gst_standard_effects_finalize;

  g_object_class_install_property(
      object_class, PROP_EFFECT,
      g_param_spec_string("effect", "Effect",
                          "The effect: a number (41) or a name (zoom-to-centre); with effect-file, the name of one "
                          "of its effects (unset: its only one)",
                          NULL, live));
  g_object_class_install_property(
      object_class, PROP_EFFECT_FILE,
      g_param_spec_string("effect-file", "Effect file", "Path of an effect file to play an effect of", NULL, live));
  g_object_class_install_property(
      object_class, PROP_PROGRESS,
      g_param_spec_double("progress", "Progress", "Progress of the transition, 0 to 1, before easing", 0, 1, 0,
                          (GParamFlags)(live | GST_PARAM_CONTROLLABLE)));
  g_object_class_install_property(
      object_class, PROP_DURATION,
      g_param_spec_double("duration", "Duration",
                          "Seconds the transition lasts; above 0, progress follows the running time from offset on", 0,
                          86400, 0, live));
  g_object_class_install_property(
      object_class, PROP_OFFSET,
      g_param_spec_double("offset", "Offset", "Running time in seconds at which the transition starts (with duration)",
                          0, 86400, 0, live));
  g_object_class_install_property(
      object_class, PROP_FIT,
      g_param_spec_enum("fit", "Fit", "How the input frames are brought to the output's size", fit_type(),
                        PLUGIN_FIT_CONTAIN, live));
  g_object_class_install_property(
      object_class, PROP_FILTER,
      g_param_spec_enum("filter", "Filter", "How pictures are scaled", filter_type(), PLUGIN_FILTER_SMOOTH, live));
  g_object_class_install_property(
      object_class, PROP_EASE,
      g_param_spec_enum("ease", "Ease", "The timing curve", ease_type(), PLUGIN_EASE_LINEAR, live));

  gst_element_class_add_static_pad_template_with_gtype(element_class, &src_template, GST_TYPE_AGGREGATOR_PAD);
  gst_element_class_add_static_pad_template_with_gtype(element_class, &sink_template, GST_TYPE_VIDEO_AGGREGATOR_PAD);
  gst_element_class_set_static_metadata(element_class, "Standard Effects transition", "Filter/Editor/Video/Compositor",
                                        "Draws a picture-transition effect between two video streams",
                                        "Standard Effects");
  element_class->request_new_pad = gst_standard_effects_request_new_pad;
  aggregator_class->start = gst_standard_effects_start;
  aggregator_class->sink_query = gst_standard_effects_sink_query;
  vagg_class->aggregate_frames = gst_standard_effects_aggregate_frames;

  gst_type_mark_as_plugin_api(fit_type(), 0);
  gst_type_mark_as_plugin_api(filter_type(), 0);
  gst_type_mark_as_plugin_api(ease_type(), 0);
}

static void gst_standard_effects_init(GstStandardEffects* self) {
  self->effect = NULL;
  self->effect_file = NULL;
  self->progress = 0;
  self->duration = 0;
  self->offset = 0;
  self->fit = PLUGIN_FIT_CONTAIN;
  self->filter = PLUGIN_FILTER_SMOOTH;
  self->ease = PLUGIN_EASE_LINEAR;
  self->chosen = NULL;
  self->choose_again = TRUE;
}

static gboolean plugin_init(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(standard_effects_debug, "standardeffects", 0, "Standard Effects transitions");
  return gst_element_register(plugin, "standardeffects", GST_RANK_NONE, GST_TYPE_STANDARD_EFFECTS);
}

#define PACKAGE "standard-effects"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, standardeffects,
                  "Picture-transition effects between two video streams", plugin_init, "1.0", GST_LICENSE_UNKNOWN,
                  PACKAGE, "https://example.invalid/standard-effects")
