/*
 * Draws shader transitions off screen through EGL and OpenGL ES, opening both libraries at run
 * time so that a machine without them gets an explanation instead of a program that won't start.
 * One function table and display serve the process, while each thread makes its own context on
 * first use. Work in a context goes through a `Current`, which switches to it and afterwards gives
 * the host's context back. `Drawing::draw` uploads the pictures when they changed, runs the
 * program over one triangle and reads the frame back. Textures of a destroyed drawing wait in
 * their context's orphan list until its thread next makes a `Current`.
 */
#include "gl/host.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

// Types and constants only: every function is looked up at run time.
#define EGL_EGL_PROTOTYPES 0
#define GL_GLES_PROTOTYPES 0
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

namespace StandardEffects::gl {
namespace {

// The value of GL_UNPACK_ROW_LENGTH, spelled out because the ES 2 header included here does not
// have that name. It is set only in ES 3 contexts.
constexpr GLenum unpack_row_length = 0x0CF2;  // GLES 3
constexpr const char* mesa_packages = "libegl1, libgles2, libegl-mesa0 and libgl1-mesa-dri";

// Digits are put in front, lowest first: 0x502 grows as "2", "02", "502". The loop runs at least
// once, so zero gives "0x0".
std::string hex(unsigned value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return "0x" + out;
}

// The functions of libEGL and libGLESv2 that are used, looked up once.
struct Api {
  // Looked up before everything else, because it is the fallback for every later lookup.
  PFNEGLGETPROCADDRESSPROC GetProcAddress = nullptr;
  PFNEGLGETERRORPROC GetError = nullptr;
  PFNEGLQUERYSTRINGPROC QueryString = nullptr;
  PFNEGLGETDISPLAYPROC GetDisplay = nullptr;
  PFNEGLINITIALIZEPROC Initialize = nullptr;
  PFNEGLBINDAPIPROC BindAPI = nullptr;
  PFNEGLCHOOSECONFIGPROC ChooseConfig = nullptr;
  PFNEGLCREATECONTEXTPROC CreateContext = nullptr;
  PFNEGLDESTROYCONTEXTPROC DestroyContext = nullptr;
  PFNEGLCREATEPBUFFERSURFACEPROC CreatePbufferSurface = nullptr;
  PFNEGLDESTROYSURFACEPROC DestroySurface = nullptr;
  PFNEGLMAKECURRENTPROC MakeCurrent = nullptr;
  PFNEGLGETCURRENTCONTEXTPROC GetCurrentContext = nullptr;
  PFNEGLGETCURRENTDISPLAYPROC GetCurrentDisplay = nullptr;
  PFNEGLGETCURRENTSURFACEPROC GetCurrentSurface = nullptr;
  // This pointer and the next are optional and may stay null after a successful `open`; the other
  // functions are then all set.
  PFNEGLGETPLATFORMDISPLAYEXTPROC GetPlatformDisplayEXT = nullptr;
  PFNEGLQUERYDEVICESEXTPROC QueryDevicesEXT = nullptr;

  PFNGLACTIVETEXTUREPROC ActiveTexture = nullptr;
  PFNGLATTACHSHADERPROC AttachShader = nullptr;
  PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation = nullptr;
  PFNGLBINDBUFFERPROC BindBuffer = nullptr;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
  PFNGLBINDTEXTUREPROC BindTexture = nullptr;
  PFNGLBUFFERDATAPROC BufferData = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;
  PFNGLCOMPILESHADERPROC CompileShader = nullptr;
  PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
  PFNGLCREATESHADERPROC CreateShader = nullptr;
  PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
  PFNGLDELETESHADERPROC DeleteShader = nullptr;
  PFNGLDELETETEXTURESPROC DeleteTextures = nullptr;
  PFNGLDISABLEPROC Disable = nullptr;
  PFNGLDRAWARRAYSPROC DrawArrays = nullptr;
  PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
  PFNGLGENBUFFERSPROC GenBuffers = nullptr;
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
  PFNGLGENTEXTURESPROC GenTextures = nullptr;
  // Named apart from `GetError`, which reads EGL's error and not GL's.
  PFNGLGETERRORPROC GetGLError = nullptr;
  PFNGLGETINTEGERVPROC GetIntegerv = nullptr;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog = nullptr;
  PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog = nullptr;
  PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
  PFNGLGETSTRINGPROC GetString = nullptr;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
  PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
  PFNGLPIXELSTOREIPROC PixelStorei = nullptr;
  PFNGLREADPIXELSPROC ReadPixels = nullptr;
  PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
  PFNGLTEXIMAGE2DPROC TexImage2D = nullptr;
  PFNGLTEXPARAMETERIPROC TexParameteri = nullptr;
  PFNGLTEXSUBIMAGE2DPROC TexSubImage2D = nullptr;
  PFNGLUNIFORM1FPROC Uniform1f = nullptr;
  PFNGLUNIFORM2FPROC Uniform2f = nullptr;
  PFNGLUNIFORM3FPROC Uniform3f = nullptr;
  PFNGLUNIFORM4FPROC Uniform4f = nullptr;
  PFNGLUNIFORM1IPROC Uniform1i = nullptr;
  PFNGLUNIFORM2IPROC Uniform2i = nullptr;
  PFNGLUNIFORM3IPROC Uniform3i = nullptr;
  PFNGLUNIFORM4IPROC Uniform4i = nullptr;
  PFNGLUSEPROGRAMPROC UseProgram = nullptr;
  PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer = nullptr;
  PFNGLVIEWPORTPROC Viewport = nullptr;

  // Set together with `config` and `surfaceless`, and only once a display has passed every test in
  // `open`.
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  bool surfaceless = false;  // contexts need no surface
  std::string failure;       // why there is no GL, or empty
};

// Asks the library's own symbols first, then eglGetProcAddress. `f` is null when both fail. An
// address from eglGetProcAddress does not prove that a function is supported, so callers test the
// extension strings too.
template <class F>
bool look_up(void* library, const char* name, F& f, PFNEGLGETPROCADDRESSPROC get_proc) {
  void* p = library != nullptr ? dlsym(library, name) : nullptr;
  if (p == nullptr && get_proc != nullptr) p = reinterpret_cast<void*>(get_proc(name));
  f = reinterpret_cast<F>(p);
  return p != nullptr;
}

// Compares whole words, since one extension's name can be the start of another's: a plain
// substring search would find "EGL_ab" in "EGL_abc". A null list holds no words.
bool has_word(const char* list, std::string_view word) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    if (rest.substr(0, space) == word) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

// Opens the libraries, the display and a configuration; `failure` says why not.
void open(Api& a, const char* egl_name, const char* gles_name) {
  // RTLD_LOCAL keeps these symbols from resolving references in libraries the host loads later.
  // The handle is not closed, so the pointers in the table stay valid.
  void* egl = dlopen(egl_name, RTLD_NOW | RTLD_LOCAL);
  if (egl == nullptr) {
    const char* why = dlerror();
    a.failure = std::string("shader transitions need EGL, and ") + egl_name + " cannot be opened (" +
                (why != nullptr ? why : "not found") + "): install Debian's " + mesa_packages;
    return;
  }
  void* gles = dlopen(gles_name, RTLD_NOW | RTLD_LOCAL);
  if (gles == nullptr) {
    const char* why = dlerror();
    a.failure = std::string("shader transitions need OpenGL ES, and ") + gles_name + " cannot be opened (" +
                (why != nullptr ? why : "not found") + "): install Debian's libgles2 (with " + mesa_packages + ")";
    return;
  }
  if (!look_up(egl, "eglGetProcAddress", a.GetProcAddress, nullptr)) {
    a.failure = std::string(egl_name) + " has no eglGetProcAddress: install Debian's " + mesa_packages;
    return;
  }
  const auto egl_fn = [&](const char* name, auto& f) { return look_up(egl, name, f, a.GetProcAddress); };
  const auto gl_fn = [&](const char* name, auto& f) { return look_up(gles, name, f, a.GetProcAddress); };
  // The chain stops at the first missing function and leaves the later pointers null, so the table
  // may be used only when `failure` is empty.
  bool ok = egl_fn("eglGetError", a.GetError) && egl_fn("eglQueryString", a.QueryString) &&
            egl_fn("eglGetDisplay", a.GetDisplay) && egl_fn("eglInitialize", a.Initialize) &&
            egl_fn("eglBindAPI", a.BindAPI) && egl_fn("eglChooseConfig", a.ChooseConfig) &&
            egl_fn("eglCreateContext", a.CreateContext) && egl_fn("eglDestroyContext", a.DestroyContext) &&
            egl_fn("eglCreatePbufferSurface", a.CreatePbufferSurface) &&
            egl_fn("eglDestroySurface", a.DestroySurface) && egl_fn("eglMakeCurrent", a.MakeCurrent) &&
            egl_fn("eglGetCurrentContext", a.GetCurrentContext) &&
            egl_fn("eglGetCurrentDisplay", a.GetCurrentDisplay) && egl_fn("eglGetCurrentSurface", a.GetCurrentSurface);
  ok = ok && gl_fn("glActiveTexture", a.ActiveTexture) && gl_fn("glAttachShader", a.AttachShader) &&
       gl_fn("glBindAttribLocation", a.BindAttribLocation) && gl_fn("glBindBuffer", a.BindBuffer) &&
       gl_fn("glBindFramebuffer", a.BindFramebuffer) && gl_fn("glBindTexture", a.BindTexture) &&
       gl_fn("glBufferData", a.BufferData) && gl_fn("glCheckFramebufferStatus", a.CheckFramebufferStatus) &&
       gl_fn("glCompileShader", a.CompileShader) && gl_fn("glCreateProgram", a.CreateProgram) &&
       gl_fn("glCreateShader", a.CreateShader) && gl_fn("glDeleteProgram", a.DeleteProgram) &&
       gl_fn("glDeleteShader", a.DeleteShader) && gl_fn("glDeleteTextures", a.DeleteTextures) &&
       gl_fn("glDisable", a.Disable) && gl_fn("glDrawArrays", a.DrawArrays) &&
       gl_fn("glEnableVertexAttribArray", a.EnableVertexAttribArray) &&
       gl_fn("glFramebufferTexture2D", a.FramebufferTexture2D) && gl_fn("glGenBuffers", a.GenBuffers) &&
       gl_fn("glGenFramebuffers", a.GenFramebuffers) && gl_fn("glGenTextures", a.GenTextures) &&
       gl_fn("glGetError", a.GetGLError) && gl_fn("glGetIntegerv", a.GetIntegerv) &&
       gl_fn("glGetProgramInfoLog", a.GetProgramInfoLog) && gl_fn("glGetProgramiv", a.GetProgramiv) &&
       gl_fn("glGetShaderInfoLog", a.GetShaderInfoLog) && gl_fn("glGetShaderiv", a.GetShaderiv) &&
       gl_fn("glGetString", a.GetString) && gl_fn("glGetUniformLocation", a.GetUniformLocation) &&
       gl_fn("glLinkProgram", a.LinkProgram) && gl_fn("glPixelStorei", a.PixelStorei) &&
       gl_fn("glReadPixels", a.ReadPixels) && gl_fn("glShaderSource", a.ShaderSource) &&
       gl_fn("glTexImage2D", a.TexImage2D) && gl_fn("glTexParameteri", a.TexParameteri) &&
       gl_fn("glTexSubImage2D", a.TexSubImage2D) && gl_fn("glUniform1f", a.Uniform1f) &&
       gl_fn("glUniform2f", a.Uniform2f) && gl_fn("glUniform3f", a.Uniform3f) && gl_fn("glUniform4f", a.Uniform4f) &&
       gl_fn("glUniform1i", a.Uniform1i) && gl_fn("glUniform2i", a.Uniform2i) && gl_fn("glUniform3i", a.Uniform3i) &&
       gl_fn("glUniform4i", a.Uniform4i) && gl_fn("glUseProgram", a.UseProgram) &&
       gl_fn("glVertexAttribPointer", a.VertexAttribPointer) && gl_fn("glViewport", a.Viewport);
  if (!ok) {
    a.failure = std::string(egl_name) + " or " + gles_name + " lacks a function shaders need: install Debian's " +
                mesa_packages;
    return;
  }
  // The results are ignored on purpose: without these two, the default display can still be tried.
  egl_fn("eglGetPlatformDisplayEXT", a.GetPlatformDisplayEXT);
  egl_fn("eglQueryDevicesEXT", a.QueryDevicesEXT);

  // A display with no screen: Mesa's surfaceless platform (a GPU's render
  // node, else llvmpipe), then EGL's devices, then the default display.
  const char* client = a.QueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  std::vector<EGLDisplay> candidates;
  if (a.GetPlatformDisplayEXT != nullptr && has_word(client, "EGL_MESA_platform_surfaceless"))
    candidates.push_back(a.GetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
  if (a.GetPlatformDisplayEXT != nullptr && a.QueryDevicesEXT != nullptr &&
      has_word(client, "EGL_EXT_platform_device")) {
    // At most 16 devices are considered; EGL writes no more than the size it is given.
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (a.QueryDevicesEXT(16, devices, &count) == EGL_TRUE)
      for (EGLint i = 0; i < count; ++i)
        candidates.push_back(a.GetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr));
  }
  // Added last, so it is used only if the screenless candidates fail.
  candidates.push_back(a.GetDisplay(EGL_DEFAULT_DISPLAY));
  EGLint last_error = EGL_SUCCESS;
  for (EGLDisplay d : candidates) {
    // Skipping leaves `last_error` alone, so the final message can carry EGL_SUCCESS when no
    // candidate was a display at all.
    if (d == EGL_NO_DISPLAY) continue;
    EGLint major = 0, minor = 0;
    if (a.Initialize(d, &major, &minor) != EGL_TRUE) {
      last_error = a.GetError();
      continue;
    }
    if (a.BindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
      last_error = a.GetError();
      continue;
    }
    // Decides whether `make_context` must create a pbuffer, and so whether the configuration has
    // to support one. A surface type of 0 demands nothing.
    const bool surfaceless = has_word(a.QueryString(d, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context");
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 surfaceless ? 0 : EGL_PBUFFER_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_ES2_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_ALPHA_SIZE,
                                 8,
                                 EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // eglChooseConfig can succeed and still find no match, hence the test of the count.
    if (a.ChooseConfig(d, attributes, &config, 1, &configs) != EGL_TRUE || configs < 1) {
      last_error = a.GetError();
      continue;
    }
    // The first display that passes wins. Returning here leaves `failure` empty, which is what
    // marks the table as usable.
    a.display = d;
    a.config = config;
    a.surfaceless = surfaceless;
    return;
  }
  a.failure = "EGL has no display to draw shaders on without a screen (EGL error " +
              hex(static_cast<unsigned>(last_error)) + "): install Debian's libegl-mesa0 and libgl1-mesa-dri (Mesa's " +
              "EGL and drivers; llvmpipe draws on the CPU)";
}

std::mutex api_mutex;

const Api& opened_api() {
  // The static is initialised once even when several threads arrive together. A failed opening is
  // kept too, so later calls throw the same message without trying again, and newly installed
  // libraries are noticed only by a new process.
  static Api* opened = [] {
    std::lock_guard lock(api_mutex);
    auto* a = new Api;  // kept for the process: contexts may be in use until threads end
    open(*a, "libEGL.so.1", "libGLESv2.so.2");
    return a;
  }();
  if (!opened->failure.empty()) throw Unavailable(opened->failure);
  return *opened;
}

}  // namespace

// Runs the same opening with other library names on a table of its own, leaving the shared one
// alone. An empty result means that it worked.
std::string detail::why_unavailable_with(const char* egl_name, const char* gles_name) {
  Api a;
  open(a, egl_name, gles_name);
  return a.failure;
}

// The calling thread's context and what it keeps.
struct ContextState {
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  // Whether the ES 3 request succeeded; it decides if GLSL ES 3.00 files are accepted and if the
  // row length may be set.
  bool es3 = false;
  // The largest frame side, the smallest of the texture and viewport limits.
  GLint max_size = 0;
  // Drawings whose wrapped text is equal share one program within a context.
  std::unordered_map<std::string, GLuint> programs;  // by the compiled text
  GLuint vertex_shaders[2] = {0, 0};                 // for GLSL ES 1.00 and 3.00
  // `colour` stays 0 until the first draw in this context; the other two are made along with it.
  GLuint triangle = 0, framebuffer = 0, colour = 0;
  // The size that `colour` was last allocated with, or 0 by 0 when there is no usable target.
  int target_width = 0, target_height = 0;
  // Reused by `upload` and by the read-back in `draw`, so nothing in it survives the next call of
  // either.
  std::vector<std::uint8_t> scratch;
  // Guards the orphan list, which a drawing destroyed on another thread appends to. The context's
  // GL objects are used only by its own thread.
  std::mutex orphans_mutex;
  std::vector<GLuint> orphan_textures;  // of drawings that ended on other threads

  ~ContextState() {
    const Api& a = opened_api();
    // EGL puts off destroying a context that is still current, so it is released first.
    if (a.GetCurrentContext() == context) a.MakeCurrent(a.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    a.DestroyContext(a.display, context);  // with everything made in it
    if (surface != EGL_NO_SURFACE) a.DestroySurface(a.display, surface);
  }
};

namespace {

// The thread holds the lasting reference and drawings hold weak ones, so the context goes when the
// thread ends and a drawing can tell that it went.
thread_local std::shared_ptr<ContextState> this_thread;

// Makes the thread's context current for a scope, and gives back a context
// of the host's own that was current before.
class Current {
 public:
  Current() : a_(opened_api()) {
    // The first use on a thread makes its context. A failure there leaves `this_thread` empty, so
    // the next use tries again.
    if (!this_thread) make_context();
    state_ = this_thread.get();
    previous_ = a_.GetCurrentContext();
    // When the thread's context is already current, as in a nested scope, nothing is switched and
    // the destructor has nothing to restore.
    if (previous_ != state_->context) {
      // Read before the switch, after which EGL would report the new display and surfaces.
      previous_display_ = a_.GetCurrentDisplay();
      previous_draw_ = a_.GetCurrentSurface(EGL_DRAW);
      previous_read_ = a_.GetCurrentSurface(EGL_READ);
      if (a_.MakeCurrent(a_.display, state_->surface, state_->surface, state_->context) != EGL_TRUE)
        throw DrawError("eglMakeCurrent failed (EGL error " + hex(static_cast<unsigned>(a_.GetError())) + ")");
    }
    // The list is swapped out under the lock and deleted after it is released, so another thread's
    // destructor never waits for GL. The deletion must follow the switch above, because texture
    // names mean something only in their own context.
    std::vector<GLuint> orphans;
    {
      std::lock_guard lock(state_->orphans_mutex);
      orphans.swap(state_->orphan_textures);
    }
    if (!orphans.empty()) a_.DeleteTextures(static_cast<GLsizei>(orphans.size()), orphans.data());
  }
  // With no context current before, this one is left current, which spares the next scope a
  // switch.
  ~Current() {
    if (previous_ != EGL_NO_CONTEXT && previous_ != state_->context)
      a_.MakeCurrent(previous_display_, previous_draw_, previous_read_, previous_);
  }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;

  ContextState& state() { return *state_; }
  const Api& api() const { return a_; }

 private:
  void make_context() {
    auto state = std::make_shared<ContextState>();
    const EGLint es3[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    const EGLint es2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // ES 3 is tried first because it runs files in both shader languages; ES 2 is the fallback.
    state->context = a_.CreateContext(a_.display, a_.config, EGL_NO_CONTEXT, es3);
    state->es3 = state->context != EGL_NO_CONTEXT;
    if (!state->es3) state->context = a_.CreateContext(a_.display, a_.config, EGL_NO_CONTEXT, es2);
    if (state->context == EGL_NO_CONTEXT)
      throw Unavailable("EGL cannot make an OpenGL ES 2 context (EGL error " +
                        hex(static_cast<unsigned>(a_.GetError())) + "): install Debian's " + mesa_packages);
    // The 1x1 surface exists only so that the context can be made current. Frames are drawn into a
    // framebuffer object.
    if (!a_.surfaceless) {
      const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
      state->surface = a_.CreatePbufferSurface(a_.display, a_.config, size);
      if (state->surface == EGL_NO_SURFACE) {
        a_.DestroyContext(a_.display, state->context);
        // Keeps the destructor of `state` from passing the destroyed handle to EGL a second time.
        state->context = EGL_NO_CONTEXT;
        throw Unavailable("EGL cannot make a surface to draw on (EGL error " +
                          hex(static_cast<unsigned>(a_.GetError())) + ")");
      }
    }
    // The constructor has not yet saved the host's context at this point, so it is remembered here
    // and put back below.
    const EGLContext before = a_.GetCurrentContext();
    const EGLDisplay before_display = a_.GetCurrentDisplay();
    const EGLSurface before_draw = a_.GetCurrentSurface(EGL_DRAW), before_read = a_.GetCurrentSurface(EGL_READ);
    a_.MakeCurrent(a_.display, state->surface, state->surface, state->context);
    GLint texture = 0, viewport[2] = {0, 0};
    a_.GetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    a_.GetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // A frame is both a texture and a viewport, so limits of 16384 for textures and 8192 by 8192
    // for viewports allow 8192.
    state->max_size = std::min({texture, viewport[0], viewport[1]});
    // Dithering starts enabled in GL and may alter the stored colours. These settings belong to
    // the context, so setting them once is enough.
    a_.Disable(GL_DITHER);
    a_.Disable(GL_BLEND);
    a_.GenBuffers(1, &state->triangle);
    a_.BindBuffer(GL_ARRAY_BUFFER, state->triangle);
    // The corners (-1,-1), (3,-1) and (-1,3) enclose the whole -1 to 1 square, whose far corner
    // (1,1) lies on the long edge. The parts outside are clipped, and uv runs from 0 to 1 across
    // what remains.
    const GLfloat corners[] = {-1, -1, 3, -1, -1, 3};  // one triangle over the whole frame
    a_.BufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    a_.GenFramebuffers(1, &state->framebuffer);
    if (before != EGL_NO_CONTEXT) a_.MakeCurrent(before_display, before_draw, before_read, before);
    // Comes last, so that other code never sees a half-made context.
    this_thread = std::move(state);
  }

  const Api& a_;
  // Not owning: `this_thread` keeps the state alive, so a `Current` must stay on the thread that
  // made it.
  ContextState* state_ = nullptr;
  EGLContext previous_ = EGL_NO_CONTEXT;
  EGLDisplay previous_display_ = EGL_NO_DISPLAY;
  EGLSurface previous_draw_ = EGL_NO_SURFACE, previous_read_ = EGL_NO_SURFACE;
};

// The vertex stage: uv from 0,0 at the bottom left, the frame drawn upside
// down so that the rows read back come top row first.
constexpr const char* es1_vertex =
    "attribute vec2 effects_position;\n"
    "varying vec2 effects_uv;\n"
    "void main() {\n"
    "  effects_uv = effects_position * 0.5 + 0.5;\n"
    "  gl_Position = vec4(effects_position.x, -effects_position.y, 0.0, 1.0);\n"
    "}\n";
constexpr const char* es3_vertex =
    "#version 300 es\n"
    "in vec2 effects_position;\n"
    "out vec2 effects_uv;\n"
    "void main() {\n"
    "  effects_uv = effects_position * 0.5 + 0.5;\n"
    "  gl_Position = vec4(effects_position.x, -effects_position.y, 0.0, 1.0);\n"
    "}\n";

std::string shader_log(const Api& a, GLuint shader) {
  GLint length = 0;
  a.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // GL counts the terminating NUL in the length and reports 0 when there is no log, so the buffer
  // has at least one byte. It is then cut at the first NUL.
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  a.GetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log;
}

// Returns 0 when the text does not compile, with `log` filled and the shader object already
// deleted. `log` is left alone on success.
GLuint compiled(const Api& a, GLenum kind, const std::string& text, GLint& status, std::string& log) {
  const GLuint shader = a.CreateShader(kind);
  const char* source = text.c_str();
  a.ShaderSource(shader, 1, &source, nullptr);
  a.CompileShader(shader);
  a.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != GL_TRUE) {
    log = shader_log(a, shader);
    a.DeleteShader(shader);
    return 0;
  }
  return shader;
}

// The program of a shader in the current context, compiled once.
GLuint program_for(Current& current, const Shader& shader) {
  const Api& a = current.api();
  ContextState& s = current.state();
  // Refused before any compiling, so the user reads the reason rather than a compiler log. GLSL ES
  // 1.00 files run in either kind of context.
  if (shader.es3() && !s.es3)
    throw ShaderError(shader.file(), 0, 0, "the file asks for GLSL ES 3.00, and this GL has OpenGL ES 2 only", {});
  const std::string key = shader.wrapped();
  if (const auto found = s.programs.find(key); found != s.programs.end()) return found->second;
  GLint status = 0;
  std::string log;
  // One vertex shader per language version, because both stages of a program must use the same
  // one. It is a reference, so the compiled shader is kept for later programs; after a failure it
  // stays 0 and the next call tries again.
  GLuint& vertex = s.vertex_shaders[shader.es3() ? 1 : 0];
  if (vertex == 0) {
    vertex = compiled(a, GL_VERTEX_SHADER, shader.es3() ? es3_vertex : es1_vertex, status, log);
    if (vertex == 0) throw DrawError("the vertex stage does not compile: " + log);
  }
  const GLuint fragment = compiled(a, GL_FRAGMENT_SHADER, shader.wrapped(), status, log);
  if (fragment == 0) throw shader.compile_error(log);
  const GLuint program = a.CreateProgram();
  a.AttachShader(program, vertex);
  a.AttachShader(program, fragment);
  // Takes effect only at linking, so it has to come before it. `draw` feeds its corners to
  // attribute 0.
  a.BindAttribLocation(program, 0, "effects_position");
  a.LinkProgram(program);
  a.DeleteShader(fragment);  // freed with the program
  a.GetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != GL_TRUE) {
    GLint length = 0;
    a.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(std::max(length, 1)), '\0');
    a.GetProgramInfoLog(program, static_cast<GLsizei>(text.size()), nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    a.DeleteProgram(program);
    throw ShaderError(shader.file(), 0, 0, "the shader does not link: " + text, {});
  }
  // Only linked programs are kept, so a shader that failed is compiled again and reports its error
  // again on the next call.
  s.programs.emplace(key, program);
  return program;
}

// Applies to the texture bound at the moment. GL's default minifying filter needs mipmaps, which
// are not made here, and ES 2 samples sizes that are not powers of two only with clamped edges and
// no mipmaps.
void set_texture_rules(const Api& a) {
  a.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  a.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  a.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  a.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Uploads a picture bottom row first, as GL counts rows: uv 0,0 is its
// bottom left. `fresh` allocates the texture; otherwise it is replaced.
void upload(Current& current, GLuint texture, const picture::RgbaImage& image, bool fresh) {
  const Api& a = current.api();
  ContextState& s = current.state();
  // Copies rows without the picture's stride padding and in reverse: with a height of 3, row 0
  // goes to slot 2 and row 2 to slot 0.
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  s.scratch.resize(row * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    std::memcpy(s.scratch.data() + static_cast<std::size_t>(image.height - 1 - y) * row, image.row(y), row);
  a.BindTexture(GL_TEXTURE_2D, texture);
  a.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // ES 2 does not know this setting. Zero means that rows are as long as the width.
  if (s.es3) a.PixelStorei(unpack_row_length, 0);
  if (fresh) {
    set_texture_rules(a);
    a.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, s.scratch.data());
  } else {
    // Replaces the pixels without allocating, so the picture must have the size the texture was
    // made with; `draw` ensures that by its size check.
    a.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, s.scratch.data());
  }
}

// GL keeps errors until they are read, so this reports the first one since the last check,
// whichever call raised it. The rest are drained so that they are not blamed on a later step.
void check_gl(const Api& a, const char* what) {
  const GLenum error = a.GetGLError();
  if (error != GL_NO_ERROR) {
    while (a.GetGLError() != GL_NO_ERROR) {}
    throw DrawError(std::string(what) + " failed (GL error " + hex(error) + ")");
  }
}

}  // namespace

// Tests by really making the thread's context, which is then kept for the drawing to come. `why`
// is written only on failure.
bool available(std::string* why) {
  try {
    Current current;
    return true;
  } catch (const std::exception& e) {
    if (why != nullptr) *why = e.what();
    return false;
  }
}

// Throws where `available` would return false. A string that GL does not give becomes "?".
std::string renderer() {
  Current current;
  const Api& a = current.api();
  const auto text = [&](GLenum name) {
    const GLubyte* s = a.GetString(name);
    return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  return text(GL_RENDERER) + "; " + text(GL_VERSION);
}

struct Drawing::Uploaded {
  // Weak, so that a drawing does not keep the context of an ended thread alive.
  std::weak_ptr<ContextState> context;
  // For comparing only. A new context may get the address of an old one, so `draw` also checks the
  // weak pointer.
  ContextState* in = nullptr;
  GLuint program = 0;
  // -1 is what GL returns for a uniform that the program does not use, and setting location -1 is
  // silently ignored.
  GLint progress = -1, ratio = -1, from = -1, to = -1;
  std::vector<GLint> locations;  // of the shader's parameters, in order
  // The index is also the texture unit that `draw` binds it to.
  std::vector<GLuint> textures;  // from, to, then one a picture parameter
  // 0 means that `from` and `to` have no storage yet.
  std::uint64_t pictures = 0;    // the pictures_ uploaded
};

Drawing::Drawing(std::shared_ptr<const Shader> shader, int width, int height)
    : shader_(std::move(shader)), width_(width), height_(height) {
  // The shader and its pictures are checked before GL is touched, so these mistakes are reported
  // even on a machine without GL.
  if (!shader_) throw std::invalid_argument("a drawing needs a shader");
  for (const Parameter& p : shader_->parameters())
    if (p.type == ParamType::Sampler2D && !p.picture)
      throw std::invalid_argument("parameter '" + p.name + "' of " + shader_->file() +
                                  " is a picture, and it has none: give it a picture file");
  Current current;
  const int largest = current.state().max_size;
  if (width < 1 || height < 1 || width > largest || height > largest)
    throw std::invalid_argument("shader frames of " + std::to_string(width) + "x" + std::to_string(height) +
                                " are outside 1 to " + std::to_string(largest) + " pixels a side (this GL's largest)");
  // The result is not needed here: it is compiled now so that a bad shader is refused at
  // construction, and `draw` on this thread then finds it in the context's cache.
  program_for(current, *shader_);
}

Drawing::~Drawing() {
  for (const std::unique_ptr<Uploaded>& u : uploaded_) {
    // The locked pointer keeps the context alive while its list grows. The textures cannot be
    // deleted here, since their context may belong to another thread.
    const std::shared_ptr<ContextState> context = u->context.lock();
    if (!context) continue;  // gone, with its textures
    std::lock_guard lock(context->orphans_mutex);
    context->orphan_textures.insert(context->orphan_textures.end(), u->textures.begin(), u->textures.end());
  }
  // Those of this thread's context go at once.
  if (this_thread) {
    // Making a `Current` is all it takes, as its constructor deletes the orphans. This runs only
    // on a thread that already has a context, and the exception is swallowed because a destructor
    // must not throw.
    try {
      Current current;
    } catch (...) {  // nothing to give back when GL went away
    }
  }
}

void Drawing::draw(double progress, const picture::RgbaImage& from, const picture::RgbaImage& to, std::uint8_t* out,
                   std::size_t stride) {
  // Both pictures must match the frame exactly, since no scaling is done and their textures keep
  // the size of the first upload.
  if (from.width != width_ || from.height != height_ || to.width != width_ || to.height != height_)
    throw std::invalid_argument("shader pictures of " + std::to_string(from.width) + "x" + std::to_string(from.height) +
                                " and " + std::to_string(to.width) + "x" + std::to_string(to.height) +
                                " for frames of " + std::to_string(width_) + "x" + std::to_string(height_));
  Current current;
  const Api& a = current.api();
  ContextState& s = current.state();

  // This context's program and textures, made the first time it draws;
  // those of threads that have ended went with their contexts.
  std::erase_if(uploaded_, [](const std::unique_ptr<Uploaded>& x) { return x->context.expired(); });
  Uploaded* u = nullptr;
  // A drawing used on several threads has one entry for each of their contexts; this finds the
  // calling thread's.
  for (const std::unique_ptr<Uploaded>& candidate : uploaded_)
    if (candidate->in == &s && candidate->context.lock().get() == &s) u = candidate.get();
  const std::vector<Parameter>& parameters = shader_->parameters();
  if (u == nullptr) {
    auto made = std::make_unique<Uploaded>();
    made->context = this_thread;
    made->in = &s;
    made->program = program_for(current, *shader_);
    made->progress = a.GetUniformLocation(made->program, "progress");
    made->ratio = a.GetUniformLocation(made->program, "ratio");
    made->from = a.GetUniformLocation(made->program, "from");
    made->to = a.GetUniformLocation(made->program, "to");
    for (const Parameter& p : parameters)
      made->locations.push_back(a.GetUniformLocation(made->program, p.name.c_str()));
    // Slots 0 and 1 are reserved for `from` and `to`, so the picture parameters start at 2.
    made->textures.resize(2);
    a.GenTextures(2, made->textures.data());
    for (const Parameter& p : parameters) {
      if (p.type != ParamType::Sampler2D) continue;
      GLuint texture = 0;
      a.GenTextures(1, &texture);
      made->textures.push_back(texture);
      // Parameter pictures are uploaded this once and kept as they are for later frames.
      upload(current, texture, *p.picture, true);
    }
    check_gl(a, "uploading the shader's pictures");
    u = made.get();
    uploaded_.push_back(std::move(made));
  }
  // The pixels themselves are not compared: new contents are uploaded only if `pictures_` has
  // changed since this context's last upload.
  if (u->pictures != pictures_) {
    const bool fresh = u->pictures == 0;
    upload(current, u->textures[0], from, fresh);
    upload(current, u->textures[1], to, fresh);
    check_gl(a, "uploading the pictures");
    // Recorded after the check, so a failed upload is done again by the next draw.
    u->pictures = pictures_;
  }

  // The frame's target, as large as the frame.
  a.BindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  // The target belongs to the context, so drawings of one size share it, while drawings of
  // different sizes used in turn allocate it anew each time.
  if (s.colour == 0 || s.target_width != width_ || s.target_height != height_) {
    if (s.colour == 0) a.GenTextures(1, &s.colour);
    a.BindTexture(GL_TEXTURE_2D, s.colour);
    set_texture_rules(a);
    a.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    a.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.colour, 0);
    if (a.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      // A frame is at least 1 by 1, so zeros never match and the next draw sets the target up
      // again.
      s.target_width = s.target_height = 0;
      throw DrawError("the GL cannot draw into a " + std::to_string(width_) + "x" + std::to_string(height_) + " frame");
    }
    s.target_width = width_;
    s.target_height = height_;
  }

  // No clearing is needed, because the triangle covers every pixel of the frame.
  a.Viewport(0, 0, width_, height_);
  a.UseProgram(u->program);
  a.Uniform1f(u->progress, static_cast<GLfloat>(progress));
  a.Uniform1f(u->ratio, static_cast<GLfloat>(width_) / static_cast<GLfloat>(height_));
  // A sampler uniform takes the number of a texture unit, not the name of a texture.
  a.Uniform1i(u->from, 0);
  a.Uniform1i(u->to, 1);
  // Counts picture parameters only: for a picture, a float and a picture, the pictures get units 2
  // and 3, which are also their indices in `textures`.
  GLint unit = 2;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& p = parameters[i];
    const GLint at = u->locations[i];
    const auto f = [&](std::size_t k) { return static_cast<GLfloat>(p.value[k]); };
    // Integers and booleans are converted from the stored values, and booleans are set through the
    // integer call.
    const auto n = [&](std::size_t k) { return static_cast<GLint>(p.value[k]); };
    switch (p.type) {
      case ParamType::Float: a.Uniform1f(at, f(0)); break;
      case ParamType::Int:
      case ParamType::Bool: a.Uniform1i(at, n(0)); break;
      case ParamType::Vec2: a.Uniform2f(at, f(0), f(1)); break;
      case ParamType::Vec3: a.Uniform3f(at, f(0), f(1), f(2)); break;
      case ParamType::Vec4: a.Uniform4f(at, f(0), f(1), f(2), f(3)); break;
      case ParamType::IVec2: a.Uniform2i(at, n(0), n(1)); break;
      case ParamType::IVec3: a.Uniform3i(at, n(0), n(1), n(2)); break;
      case ParamType::IVec4: a.Uniform4i(at, n(0), n(1), n(2), n(3)); break;
      case ParamType::Sampler2D:
        a.ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        a.BindTexture(GL_TEXTURE_2D, u->textures[static_cast<std::size_t>(unit)]);
        a.Uniform1i(at, unit);
        ++unit;
        break;
    }
  }
  // Bound only now, because the uploads and the target's setup bind their textures to unit 0 as
  // well. Ending on unit 0 leaves it active, so that the next draw's uploads do not disturb the
  // other units.
  a.ActiveTexture(GL_TEXTURE1);
  a.BindTexture(GL_TEXTURE_2D, u->textures[1]);
  a.ActiveTexture(GL_TEXTURE0);
  a.BindTexture(GL_TEXTURE_2D, u->textures[0]);
  a.BindBuffer(GL_ARRAY_BUFFER, s.triangle);
  a.EnableVertexAttribArray(0);
  // Two tightly packed floats a corner. The null pointer is an offset of 0 into the buffer bound
  // above, so the binding must come first.
  a.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  a.DrawArrays(GL_TRIANGLES, 0, 3);

  // Drawn upside down: the rows come back top row first.
  const std::size_t row = static_cast<std::size_t>(width_) * 4;
  // Rows are whole 4-byte pixels, so this alignment adds no gaps.
  a.PixelStorei(GL_PACK_ALIGNMENT, 4);
  if (stride == row) {
    a.ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out);
  } else {
    // ES 2 cannot read back with a row stride, so the frame goes through `scratch`. With a width
    // of 5 and a stride of 24, row 1 moves from byte 20 to byte 24, and the 4 padding bytes of
    // `out` are not written.
    s.scratch.resize(row * static_cast<std::size_t>(height_));
    a.ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, s.scratch.data());
    for (int y = 0; y < height_; ++y)
      std::memcpy(out + static_cast<std::size_t>(y) * stride, s.scratch.data() + static_cast<std::size_t>(y) * row,
                  row);
  }
  // Covers every call since the last check, the uniforms included. When it throws, `out` may
  // already have been written to.
  check_gl(a, "drawing the shader");
}

}  // namespace StandardEffects::gl
