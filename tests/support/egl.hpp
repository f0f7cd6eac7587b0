// Tests that draw shaders skip where EGL or OpenGL ES is not installed, and
// fail where it is installed but cannot draw.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "gl/host.hpp"

#define SKIP_WITHOUT_EGL()                                                              \
  do {                                                                                  \
    std::string why_no_gl;                                                              \
    if (!::StandardEffects::gl::available(&why_no_gl)) {                                \
      if (why_no_gl.find("cannot be opened") == std::string::npos) FAIL() << why_no_gl; \
      GTEST_SKIP() << "EGL is not installed, so no shader is drawn: " << why_no_gl;     \
    }                                                                                   \
  } while (false)
