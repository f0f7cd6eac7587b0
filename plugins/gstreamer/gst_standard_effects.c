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
 * (controllable), or, when `duration` is above 0, the stream time from
 * `offset` on over `duration` seconds: the position in the stream, so a
 * seek shows the frame that playing straight through shows there. An effect
 * that is not known, or an effect file that cannot be played, is an element
 * error; a background or blur that cannot be drawn is a warning, posted once
 * for each such property until its value changes, and the frame is drawn
 * with the property's default.
 *
 * Formats: RGBA and BGRA, and I420, NV12, Y444 and their 10-bit forms
 * (I420_10LE, P010_10LE, Y444_10LE), each input and the output negotiated
 * on its own. The render step draws RGBA: an input of another format is
 * converted to RGBA on the input's thread as its frames arrive (the sink
 * pad's chain), and an output of another format from RGBA, by GStreamer's
 * video converter (the colorimetry of the caps, BT.709 for HD,
 * chroma sited and filtered as the converter does by default, on up to four
 * threads). An RGBA input or output is taken as it is.
 *
 * The sink pads are the element's children (GstChildProxy), so gst-launch
 * sets their properties: `sink_0::repeat-after-eos=true` holds the last
 * frame of an input that ends before the other.
 */
#include <gst/gst.h>
#include <string.h>
#include <gst/video/video.h>
#include <gst/video/gstvideoaggregator.h>

#include "plugin_frame.h"

#ifndef EFFECTS_VERSION
#error "EFFECTS_VERSION is the project's version, defined by the build"
#endif

enum {
  PROP_0,
  PROP_EFFECT,
  PROP_EFFECT_FILE,
  PROP_PROGRESS,
  PROP_DURATION,
  PROP_OFFSET,
  PROP_FIT,
  PROP_FILTER,
  PROP_EASE,
  PROP_BACKGROUND,
  PROP_BLUR,
  PROP_COUNT_
};

/* A frame of one format brought to another by GStreamer's converter, into
 * a buffer kept from frame to frame while the formats stay. */
typedef struct {
  GstVideoInfo from, to;
  GstVideoConverter* converter;
  GstBuffer* buffer; /* the converted frame (to RGBA), or NULL */
} GstStandardEffectsConversion;

#define GST_TYPE_STANDARD_EFFECTS (gst_standard_effects_get_type())
G_DECLARE_FINAL_TYPE(GstStandardEffects, gst_standard_effects, GST, STANDARD_EFFECTS, GstVideoAggregator)

struct _GstStandardEffects {
  GstVideoAggregator parent;
  /* Properties, under the object lock. */
  gchar* effect;
  gchar* effect_file;
  gdouble progress, duration, offset;
  gint fit, filter, ease;
  gchar* background;
  gboolean blur;
  /* The effect chosen from effect and effect-file; chosen again when one of
   * them changes. Touched by the streaming thread only. */
  plugin_effect* chosen;
  gboolean choose_again;
  /* Streaming thread only: the value of each property last warned about (a
   * warning is posted once for each until the value changes), and the
   * conversions of inputs and output that are not RGBA. */
  gchar* warned[PROP_COUNT_];
  GstStandardEffectsConversion from_rgba;
};

static void gst_standard_effects_child_proxy_init(gpointer iface, gpointer data);
static GParamSpec* properties[PROP_COUNT_];

G_DEFINE_TYPE_WITH_CODE(GstStandardEffects, gst_standard_effects, GST_TYPE_VIDEO_AGGREGATOR,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_CHILD_PROXY, gst_standard_effects_child_proxy_init))

GST_DEBUG_CATEGORY_STATIC(standard_effects_debug);
#define GST_CAT_DEFAULT standard_effects_debug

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

/* RGBA first: what the render step draws, chosen where a peer takes any. */
#define FORMATS_CAPS GST_VIDEO_CAPS_MAKE("{ RGBA, BGRA, I420, NV12, Y444, I420_10LE, P010_10LE, Y444_10LE }")
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(FORMATS_CAPS));
static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink_%u", GST_PAD_SINK, GST_PAD_REQUEST, GST_STATIC_CAPS(FORMATS_CAPS));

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
    case PROP_BACKGROUND:
      g_free(self->background);
      self->background = g_value_dup_string(value);
      break;
    case PROP_BLUR: self->blur = g_value_get_boolean(value); break;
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
    case PROP_BACKGROUND: g_value_set_string(value, self->background); break;
    case PROP_BLUR: g_value_set_boolean(value, self->blur); break;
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

static void conversion_clear(GstStandardEffectsConversion* c) {
  if (c->converter != NULL) gst_video_converter_free(c->converter);
  if (c->buffer != NULL) gst_buffer_unref(c->buffer);
  c->converter = NULL;
  c->buffer = NULL;
}

/* The RGBA form of a frame of `info`: its size, pixel aspect and rate. */
static void rgba_info_of(const GstVideoInfo* info, GstVideoInfo* rgba) {
  gst_video_info_set_format(rgba, GST_VIDEO_FORMAT_RGBA, GST_VIDEO_INFO_WIDTH(info), GST_VIDEO_INFO_HEIGHT(info));
  GST_VIDEO_INFO_PAR_N(rgba) = GST_VIDEO_INFO_PAR_N(info);
  GST_VIDEO_INFO_PAR_D(rgba) = GST_VIDEO_INFO_PAR_D(info);
  GST_VIDEO_INFO_FPS_N(rgba) = GST_VIDEO_INFO_FPS_N(info);
  GST_VIDEO_INFO_FPS_D(rgba) = GST_VIDEO_INFO_FPS_D(info);
}

/* The converter from `from` to `to`, made again when either changed. */
static gboolean conversion_ready(GstStandardEffectsConversion* c, const GstVideoInfo* from, const GstVideoInfo* to) {
  if (c->converter != NULL && gst_video_info_is_equal(&c->from, from) && gst_video_info_is_equal(&c->to, to))
    return TRUE;
  conversion_clear(c);
  c->from = *from;
  c->to = *to;
  c->converter = gst_video_converter_new(
      &c->from, &c->to,
      gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, MIN(4, g_get_num_processors()), NULL));
  return c->converter != NULL;
}

/* The sink pad: an input of any of the formats, converted to RGBA on the
 * input's own thread as each frame arrives (the caps the base class sees
 * are the RGBA ones), so that the conversion of the next frames overlaps the
 * drawing of this one. */
#define GST_TYPE_STANDARD_EFFECTS_PAD (gst_standard_effects_pad_get_type())
G_DECLARE_FINAL_TYPE(GstStandardEffectsPad, gst_standard_effects_pad, GST, STANDARD_EFFECTS_PAD, GstVideoAggregatorPad)

struct _GstStandardEffectsPad {
  GstVideoAggregatorPad parent;
  GstPadChainFunction base_chain;
  GstPadEventFullFunction base_event;
  /* The input's thread only. */
  GstStandardEffectsConversion to_rgba; /* no converter: the input is RGBA */
  GstBufferPool* pool;
  /* The input's format, for the output's: under the object lock. */
  GstVideoInfo input;
  gboolean has_input;
};

G_DEFINE_TYPE(GstStandardEffectsPad, gst_standard_effects_pad, GST_TYPE_VIDEO_AGGREGATOR_PAD)

static void pad_drop_conversion(GstStandardEffectsPad* pad) {
  conversion_clear(&pad->to_rgba);
  if (pad->pool != NULL) {
    gst_buffer_pool_set_active(pad->pool, FALSE);
    gst_object_unref(pad->pool);
    pad->pool = NULL;
  }
}

/* New caps: RGBA passes; another format gets a converter and a pool of
 * RGBA buffers, and the base class the RGBA caps of the same frames. */
static gboolean pad_set_input(GstStandardEffectsPad* pad, GstCaps* caps, GstCaps** rgba_caps) {
  GstVideoInfo input, rgba;
  GstStructure* config;
  *rgba_caps = NULL;
  if (!gst_video_info_from_caps(&input, caps)) return FALSE;
  GST_OBJECT_LOCK(pad);
  pad->input = input;
  pad->has_input = TRUE;
  GST_OBJECT_UNLOCK(pad);
  pad_drop_conversion(pad);
  if (GST_VIDEO_INFO_FORMAT(&input) == GST_VIDEO_FORMAT_RGBA) return TRUE;
  rgba_info_of(&input, &rgba);
  if (!conversion_ready(&pad->to_rgba, &input, &rgba)) return FALSE;
  *rgba_caps = gst_video_info_to_caps(&rgba);
  pad->pool = gst_video_buffer_pool_new();
  config = gst_buffer_pool_get_config(pad->pool);
  gst_buffer_pool_config_set_params(config, *rgba_caps, (guint)GST_VIDEO_INFO_SIZE(&rgba), 2, 0);
  if (!gst_buffer_pool_set_config(pad->pool, config) || !gst_buffer_pool_set_active(pad->pool, TRUE)) {
    pad_drop_conversion(pad);
    gst_caps_unref(*rgba_caps);
    *rgba_caps = NULL;
    return FALSE;
  }
  return TRUE;
}

static GstFlowReturn pad_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstStandardEffectsPad* self = GST_STANDARD_EFFECTS_PAD(pad);
  if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
    GstCaps* caps;
    GstCaps* rgba_caps;
    gst_event_parse_caps(event, &caps);
    if (!pad_set_input(self, caps, &rgba_caps)) {
      gchar* text = gst_caps_to_string(caps);
      GST_ELEMENT_ERROR(parent, CORE, NEGOTIATION, ("%s cannot take %s", GST_PAD_NAME(pad), text), (NULL));
      g_free(text);
      gst_event_unref(event);
      return GST_FLOW_NOT_NEGOTIATED;
    }
    if (rgba_caps != NULL) {
      GstEvent* rgba_event = gst_event_new_caps(rgba_caps);
      gst_event_set_seqnum(rgba_event, gst_event_get_seqnum(event));
      gst_caps_unref(rgba_caps);
      gst_event_unref(event);
      event = rgba_event;
    }
  }
  return self->base_event(pad, parent, event);
}

static GstFlowReturn pad_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  GstStandardEffectsPad* self = GST_STANDARD_EFFECTS_PAD(pad);
  GstBuffer* rgba = NULL;
  GstVideoFrame in, out;
  GstFlowReturn flow;
  if (self->to_rgba.converter == NULL) return self->base_chain(pad, parent, buffer);
  flow = gst_buffer_pool_acquire_buffer(self->pool, &rgba, NULL);
  if (flow != GST_FLOW_OK) {
    gst_buffer_unref(buffer);
    return flow;
  }
  if (!gst_video_frame_map(&in, &self->to_rgba.from, buffer, GST_MAP_READ)) {
    gst_buffer_unref(rgba);
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(parent, STREAM, FAILED, ("could not read a frame of %s", GST_PAD_NAME(pad)), (NULL));
    return GST_FLOW_ERROR;
  }
  if (!gst_video_frame_map(&out, &self->to_rgba.to, rgba, GST_MAP_WRITE)) {
    gst_video_frame_unmap(&in);
    gst_buffer_unref(rgba);
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(parent, STREAM, FAILED, ("could not convert a frame of %s", GST_PAD_NAME(pad)), (NULL));
    return GST_FLOW_ERROR;
  }
  gst_video_converter_frame(self->to_rgba.converter, &in, &out);
  gst_video_frame_unmap(&out);
  gst_video_frame_unmap(&in);
  gst_buffer_copy_into(rgba, buffer, (GstBufferCopyFlags)(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, -1);
  gst_buffer_unref(buffer);
  return self->base_chain(pad, parent, rgba);
}

static void gst_standard_effects_pad_constructed(GObject* object) {
  GstStandardEffectsPad* self = GST_STANDARD_EFFECTS_PAD(object);
  GstPad* pad = GST_PAD(object);
  G_OBJECT_CLASS(gst_standard_effects_pad_parent_class)->constructed(object);
  /* The base class's own functions, called after the conversion. */
  self->base_chain = GST_PAD_CHAINFUNC(pad);
  self->base_event = GST_PAD_EVENTFULLFUNC(pad);
  gst_pad_set_chain_function(pad, pad_chain);
  gst_pad_set_event_full_function(pad, pad_event);
}

static void gst_standard_effects_pad_finalize(GObject* object) {
  pad_drop_conversion(GST_STANDARD_EFFECTS_PAD(object));
  G_OBJECT_CLASS(gst_standard_effects_pad_parent_class)->finalize(object);
}

static void gst_standard_effects_pad_class_init(GstStandardEffectsPadClass* klass) {
  G_OBJECT_CLASS(klass)->constructed = gst_standard_effects_pad_constructed;
  G_OBJECT_CLASS(klass)->finalize = gst_standard_effects_pad_finalize;
}

static void gst_standard_effects_pad_init(GstStandardEffectsPad* self) {
  memset(&self->to_rgba, 0, sizeof self->to_rgba);
  self->pool = NULL;
  self->has_input = FALSE;
}

/* The output's format: the first input's own (I420 from a decoder into an
 * encoder) where downstream takes it, else what the base class chooses
 * among the formats downstream takes. */
static GstCaps* gst_standard_effects_update_caps(GstVideoAggregator* vagg, GstCaps* caps) {
  GstCaps* chosen = GST_VIDEO_AGGREGATOR_CLASS(gst_standard_effects_parent_class)->update_caps(vagg, caps);
  GstVideoInfo input;
  gboolean known = FALSE;
  GList* l;
  GST_OBJECT_LOCK(vagg);
  for (l = GST_ELEMENT(vagg)->sinkpads; l != NULL && !known; l = l->next) {
    GstStandardEffectsPad* pad = GST_STANDARD_EFFECTS_PAD(l->data);
    GST_OBJECT_LOCK(pad);
    if (pad->has_input) {
      input = pad->input;
      known = TRUE;
    }
    GST_OBJECT_UNLOCK(pad);
  }
  GST_OBJECT_UNLOCK(vagg);
  if (known && GST_VIDEO_INFO_FORMAT(&input) != GST_VIDEO_FORMAT_RGBA) {
    GstCaps* same = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                        gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&input)), NULL);
    GstCaps* preferred = gst_caps_intersect_full(caps, same, GST_CAPS_INTERSECT_FIRST);
    gchar* colorimetry = gst_video_colorimetry_to_string(&input.colorimetry);
    gst_caps_unref(same);
    if (colorimetry != NULL && !gst_caps_is_empty(preferred)) {
      GstCaps* with = gst_caps_copy(preferred);
      GstCaps* filter = gst_caps_new_simple("video/x-raw", "colorimetry", G_TYPE_STRING, colorimetry, NULL);
      GstCaps* both = gst_caps_intersect_full(with, filter, GST_CAPS_INTERSECT_FIRST);
      gst_caps_unref(with);
      gst_caps_unref(filter);
      if (!gst_caps_is_empty(both)) {
        gst_caps_unref(preferred);
        preferred = both;
      } else {
        gst_caps_unref(both);
      }
    }
    g_free(colorimetry);
    if (!gst_caps_is_empty(preferred))
      chosen = gst_caps_merge(preferred, chosen);
    else
      gst_caps_unref(preferred);
  }
  return chosen;
}

/* A frame of an input as the render step reads it (the pads hand over
 * RGBA); NULL pixels for no frame (black). */
static plugin_picture picture_of(GstVideoFrame* frame) {
  plugin_picture p = {NULL, 0, 0, 0};
  if (frame == NULL) return p; /* no frame on this pad yet (or any more) */
  p.pixels = (const uint8_t*)GST_VIDEO_FRAME_PLANE_DATA(frame, 0);
  p.width = GST_VIDEO_FRAME_WIDTH(frame);
  p.height = GST_VIDEO_FRAME_HEIGHT(frame);
  p.stride = (size_t)GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
  return p;
}

/* A warning about property `id`, posted when its value `value` is not the
 * one last warned about; forgotten once the property is fine again. */
static void warn_once(GstStandardEffects* self, guint id, const gchar* value, const gchar* message) {
  if (message == NULL) {
    g_free(self->warned[id]);
    self->warned[id] = NULL;
    return;
  }
  if (self->warned[id] != NULL && g_strcmp0(self->warned[id], value) == 0) return;
  g_free(self->warned[id]);
  self->warned[id] = g_strdup(value);
  GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS, ("%s", message), ("property %s", g_param_spec_get_name(properties[id])));
}

/* The options of the frame from the properties, under the object lock;
 * background and blur are checked by checked_look, outside it. */
static plugin_frame_options frame_options(GstStandardEffects* self, gchar** background, gboolean* blur) {
  plugin_frame_options options = plugin_frame_options_default();
  options.fit = self->fit;
  options.filter = self->filter;
  options.ease = self->ease;
  *background = g_strdup(self->background != NULL ? self->background : "black");
  *blur = self->blur;
  return options;
}

/* A background or blur that cannot be drawn is warned about and left at
 * its default. */
static void checked_look(GstStandardEffects* self, plugin_frame_options* options, const gchar* background,
                         gboolean blur) {
  char error[256];
  if (plugin_background_of(background, options, error, sizeof error))
    warn_once(self, PROP_BACKGROUND, background, NULL);
  else
    warn_once(self, PROP_BACKGROUND, background, error);
  if (blur && options->fit == PLUGIN_FIT_NONE) {
    warn_once(self, PROP_BLUR, "fit=none",
              "blur fills the bars around a fitted picture, and fit none leaves none: drawn without blur");
  } else {
    warn_once(self, PROP_BLUR, NULL, NULL);
    options->blur = blur ? 1 : 0;
  }
}

static GstFlowReturn gst_standard_effects_aggregate_frames(GstVideoAggregator* vagg, GstBuffer* outbuf) {
  GstStandardEffects* self = GST_STANDARD_EFFECTS(vagg);
  GstAggregator* aggregator = GST_AGGREGATOR(vagg);
  GstSegment* segment = &GST_AGGREGATOR_PAD(aggregator->srcpad)->segment;
  GstVideoFrame* frames[2] = {NULL, NULL};
  GstPad* pads[2] = {NULL, NULL};
  GstBuffer* held[2] = {NULL, NULL};
  GstVideoInfo info;
  GstVideoFrame out, out_rgba;
  gboolean out_converted;
  plugin_picture pictures[2];
  plugin_output output;
  plugin_frame_options options;
  GstClockTime pts = GST_BUFFER_PTS(outbuf);
  GstClockTime stream_time = GST_CLOCK_TIME_NONE;
  gchar* background;
  gboolean blur;
  gdouble progress;
  char error[1024];
  const char* failure = NULL;
  GList* l;
  int n = 0, i;
  int drawn = 0;

  if (!choose_effect(self)) return GST_FLOW_ERROR;

  /* The position in the stream: what a seek moves, and what a controller's
   * keyframes are on. */
  if (GST_CLOCK_TIME_IS_VALID(pts)) {
    stream_time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
    if (GST_CLOCK_TIME_IS_VALID(stream_time)) gst_object_sync_values(GST_OBJECT(self), stream_time);
  }

  GST_OBJECT_LOCK(self);
  options = frame_options(self, &background, &blur);
  progress = self->progress;
  if (self->duration > 0)
    progress = GST_CLOCK_TIME_IS_VALID(stream_time)
                   ? plugin_progress_of_time((gdouble)stream_time / GST_SECOND, self->offset, self->duration)
                   : 0;
  GST_OBJECT_UNLOCK(self);
  checked_look(self, &options, background, blur);
  g_free(background);

  /* The first two sink pads, in the order the base class keeps them. Their
   * frames are the base class's until this call returns; the pads and the
   * frames' buffers are held, and the lock let go while drawing, so that
   * the inputs' threads can queue their next frames meanwhile. */
  GST_OBJECT_LOCK(vagg);
  for (l = GST_ELEMENT(vagg)->sinkpads; l != NULL && n < 2; l = l->next, ++n) {
    pads[n] = GST_PAD(gst_object_ref(l->data));
    frames[n] = gst_video_aggregator_pad_get_prepared_frame(GST_VIDEO_AGGREGATOR_PAD(l->data));
    if (frames[n] != NULL) held[n] = gst_buffer_ref(frames[n]->buffer);
  }
  info = vagg->info;
  GST_OBJECT_UNLOCK(vagg);

  for (i = 0; i < 2; ++i) pictures[i] = picture_of(frames[i]);

  if (!gst_video_frame_map(&out, &info, outbuf, GST_MAP_WRITE)) failure = "could not map the output buffer";
  if (failure == NULL) {
    /* An output of another format is drawn in RGBA first. */
    out_converted = GST_VIDEO_FRAME_FORMAT(&out) != GST_VIDEO_FORMAT_RGBA;
    if (out_converted) {
      GstStandardEffectsConversion* c = &self->from_rgba;
      GstVideoInfo rgba_info;
      rgba_info_of(&info, &rgba_info);
      if (!conversion_ready(c, &rgba_info, &info) ||
          (c->buffer == NULL &&
           (c->buffer = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&rgba_info), NULL)) == NULL) ||
          !gst_video_frame_map(&out_rgba, &c->from, c->buffer, GST_MAP_READWRITE)) {
        failure = "could not convert the output frame from RGBA";
        gst_video_frame_unmap(&out);
      }
    }
    if (failure == NULL) {
      GstVideoFrame* target = out_converted ? &out_rgba : &out;
      output.pixels = (uint8_t*)GST_VIDEO_FRAME_PLANE_DATA(target, 0);
      output.width = GST_VIDEO_FRAME_WIDTH(target);
      output.height = GST_VIDEO_FRAME_HEIGHT(target);
      output.stride = (size_t)GST_VIDEO_FRAME_PLANE_STRIDE(target, 0);
      drawn = plugin_draw(self->chosen, &pictures[0], &pictures[1], &output, &options, progress, error, sizeof error);
      if (drawn && out_converted) gst_video_converter_frame(self->from_rgba.converter, &out_rgba, &out);
      if (out_converted) gst_video_frame_unmap(&out_rgba);
      gst_video_frame_unmap(&out);
      if (!drawn) failure = error;
    }
  }
  for (i = 0; i < 2; ++i) {
    if (held[i] != NULL) gst_buffer_unref(held[i]);
    if (pads[i] != NULL) gst_object_unref(pads[i]);
  }

  if (failure != NULL) {
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", failure), (NULL));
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
  GstPad* pad;
  guint pads;
  GST_OBJECT_LOCK(element);
  pads = element->numsinkpads;
  GST_OBJECT_UNLOCK(element);
  if (pads >= 2) {
    GST_ELEMENT_WARNING(element, CORE, PAD, ("standardeffects takes two inputs, the old picture and the new"), (NULL));
    return NULL;
  }
  pad = GST_ELEMENT_CLASS(gst_standard_effects_parent_class)->request_new_pad(element, templ, name, caps);
  if (pad != NULL) gst_child_proxy_child_added(GST_CHILD_PROXY(element), G_OBJECT(pad), GST_OBJECT_NAME(pad));
  return pad;
}

static void gst_standard_effects_release_pad(GstElement* element, GstPad* pad) {
  gst_child_proxy_child_removed(GST_CHILD_PROXY(element), G_OBJECT(pad), GST_OBJECT_NAME(pad));
  GST_ELEMENT_CLASS(gst_standard_effects_parent_class)->release_pad(element, pad);
}

/* The sink pads as the element's children, by index and by name
 * (sink_0::repeat-after-eos=true). */
static GObject* gst_standard_effects_child_by_index(GstChildProxy* proxy, guint index) {
  GstElement* element = GST_ELEMENT(proxy);
  GObject* child;
  GST_OBJECT_LOCK(element);
  child = (GObject*)g_list_nth_data(element->sinkpads, index);
  if (child != NULL) g_object_ref(child);
  GST_OBJECT_UNLOCK(element);
  return child;
}

static guint gst_standard_effects_children_count(GstChildProxy* proxy) {
  GstElement* element = GST_ELEMENT(proxy);
  guint count;
  GST_OBJECT_LOCK(element);
  count = element->numsinkpads;
  GST_OBJECT_UNLOCK(element);
  return count;
}

static void gst_standard_effects_child_proxy_init(gpointer iface, gpointer data) {
  GstChildProxyInterface* proxy = (GstChildProxyInterface*)iface;
  (void)data;
  proxy->get_child_by_index = gst_standard_effects_child_by_index;
  proxy->get_children_count = gst_standard_effects_children_count;
}

static void gst_standard_effects_finalize(GObject* object) {
  GstStandardEffects* self = GST_STANDARD_EFFECTS(object);
  g_free(self->effect);
  g_free(self->effect_file);
  g_free(self->background);
  plugin_effect_free(self->chosen);
  for (guint i = 0; i < PROP_COUNT_; ++i) g_free(self->warned[i]);
  conversion_clear(&self->from_rgba);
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
      properties[PROP_EFFECT] =
          g_param_spec_string("effect", "Effect",
                              "The effect: a number (41) or a name (zoom-to-centre); with effect-file, the name of one "
                              "of its effects (unset: its only one)",
                              NULL, live));
  g_object_class_install_property(
      object_class, PROP_EFFECT_FILE,
      properties[PROP_EFFECT_FILE] =
          g_param_spec_string("effect-file", "Effect file", "Path of an effect file to play an effect of", NULL, live));
  g_object_class_install_property(object_class, PROP_PROGRESS,
                                  properties[PROP_PROGRESS] = g_param_spec_double(
                                      "progress", "Progress", "Progress of the transition, 0 to 1, before easing", 0, 1,
                                      0, (GParamFlags)(live | GST_PARAM_CONTROLLABLE)));
  g_object_class_install_property(
      object_class, PROP_DURATION,
      properties[PROP_DURATION] = g_param_spec_double(
          "duration", "Duration",
          "Seconds the transition lasts; above 0, progress follows the stream time from offset on", 0, 86400, 0, live));
  g_object_class_install_property(
      object_class, PROP_OFFSET,
      properties[PROP_OFFSET] = g_param_spec_double(
          "offset", "Offset", "Stream time in seconds at which the transition starts (with duration)", 0, 86400, 0,
          live));
  g_object_class_install_property(
      object_class, PROP_FIT,
      properties[PROP_FIT] = g_param_spec_enum("fit", "Fit", "How the input frames are brought to the output's size",
                                               fit_type(), PLUGIN_FIT_CONTAIN, live));
  g_object_class_install_property(
      object_class, PROP_FILTER,
      properties[PROP_FILTER] =
          g_param_spec_enum("filter", "Filter", "How pictures are scaled", filter_type(), PLUGIN_FILTER_SMOOTH, live));
  g_object_class_install_property(object_class, PROP_EASE,
                                  properties[PROP_EASE] = g_param_spec_enum("ease", "Ease", "The timing curve",
                                                                            ease_type(), PLUGIN_EASE_LINEAR, live));
  g_object_class_install_property(
      object_class, PROP_BACKGROUND,
      properties[PROP_BACKGROUND] = g_param_spec_string(
          "background", "Background",
          "What transparent pixels and the bars a fit leaves show: a colour (#rrggbb, #rrggbbaa, #rgb, black, "
          "white, grey, red, green, blue, yellow, cyan, magenta, transparent), or none: the old picture through the "
          "new picture's transparent pixels",
          "black", live));
  g_object_class_install_property(
      object_class, PROP_BLUR,
      properties[PROP_BLUR] = g_param_spec_boolean(
          "blur", "Blur", "The bars a fit leaves show the picture itself, blurred (any fit but none)", FALSE, live));

  gst_element_class_add_static_pad_template_with_gtype(element_class, &src_template, GST_TYPE_AGGREGATOR_PAD);
  gst_element_class_add_static_pad_template_with_gtype(element_class, &sink_template, GST_TYPE_STANDARD_EFFECTS_PAD);
  gst_element_class_set_static_metadata(element_class, "Standard Effects transition", "Filter/Editor/Video/Compositor",
                                        "Draws a picture-transition effect between two video streams",
                                        "Standard Effects");
  element_class->request_new_pad = gst_standard_effects_request_new_pad;
  element_class->release_pad = gst_standard_effects_release_pad;
  aggregator_class->start = gst_standard_effects_start;
  aggregator_class->sink_query = gst_standard_effects_sink_query;
  vagg_class->aggregate_frames = gst_standard_effects_aggregate_frames;
  vagg_class->update_caps = gst_standard_effects_update_caps;

  gst_type_mark_as_plugin_api(GST_TYPE_STANDARD_EFFECTS_PAD, 0);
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
  self->background = g_strdup("black");
  self->blur = FALSE;
  self->chosen = NULL;
  self->choose_again = TRUE;
}

static gboolean plugin_init(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(standard_effects_debug, "standardeffects", 0, "Standard Effects transitions");
  return gst_element_register(plugin, "standardeffects", GST_RANK_NONE, GST_TYPE_STANDARD_EFFECTS);
}

#define PACKAGE "standard-effects"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, standardeffects,
                  "Picture-transition effects between two video streams", plugin_init, EFFECTS_VERSION, "MIT/X11",
                  PACKAGE, PACKAGE " " EFFECTS_VERSION)
