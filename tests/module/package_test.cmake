# The installed package, used as an outside project would: install the build
# into a staging prefix, move it elsewhere (the package is relocatable), check
# its files and the library's exported symbols, then build and run the C
# example host (CMake package), a C++ host (CMake package) and the C host
# again through pkg-config alone.
#
# Variables: BUILD_DIR, SOURCE_DIR, WORK_DIR, LIBDIR, GENERATOR, C_COMPILER,
# CXX_COMPILER, C_FLAGS, CXX_FLAGS, LINKER_FLAGS, NM, PKG_CONFIG.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/staging)
file(RENAME ${WORK_DIR}/staging ${WORK_DIR}/prefix)
set(prefix ${WORK_DIR}/prefix)

# Files.
foreach(file
    bin/effects
    include/standard_effects.h
    include/standard_effects/component/standard_effects.hpp
    include/standard_effects/raster/raster_picture_box.hpp
    include/standard_effects/imageio/load.hpp
    ${LIBDIR}/libEffects.so.1.0.0
    ${LIBDIR}/libstandard_effects.a
    ${LIBDIR}/libeffects_notation.a
    include/standard_effects/notation/drawing_sequence.hpp
    ${LIBDIR}/libeffects_raster.a
    ${LIBDIR}/libeffects_imageio.a
    ${LIBDIR}/cmake/StandardEffects/StandardEffectsConfig.cmake
    ${LIBDIR}/cmake/StandardEffects/StandardEffectsConfigVersion.cmake
    ${LIBDIR}/pkgconfig/standard-effects.pc
    share/doc/standard-effects/LICENSE)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The licence is named by the package files as by the licence file itself.
file(READ ${prefix}/share/doc/standard-effects/LICENSE licence)
file(STRINGS ${prefix}/${LIBDIR}/pkgconfig/standard-effects.pc pc_licence REGEX "^License: ")
file(STRINGS ${prefix}/${LIBDIR}/cmake/StandardEffects/StandardEffectsConfig.cmake config_licence
  REGEX "^set\\(StandardEffects_LICENSE ")
if(NOT licence MATCHES "^MIT License" OR NOT pc_licence STREQUAL "License: MIT"
   OR NOT config_licence STREQUAL "set(StandardEffects_LICENSE MIT)")
  message(FATAL_ERROR "the licence is not MIT throughout: LICENSE, pkg-config '${pc_licence}', CMake '${config_licence}'")
endif()
foreach(link libEffects.so:libEffects.so.1 libEffects.so.1:libEffects.so.1.0.0)
  string(REPLACE ":" ";" pair ${link})
  list(GET pair 0 name)
  list(GET pair 1 target)
  file(READ_SYMLINK ${prefix}/${LIBDIR}/${name} points_to)
  if(NOT points_to STREQUAL target)
    message(FATAL_ERROR "${name} points to \"${points_to}\", not ${target}")
  endif()
endforeach()

# Exports: the four entry points and the C interface, nothing else; and no
# C++ symbol among the imports either.
run(${NM} -D --defined-only ${prefix}/${LIBDIR}/libEffects.so.1.0.0)
string(REGEX MATCHALL "[^\n]+" lines "${run_output}")
set(entry_points)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" symbol "${line}")
  string(REGEX REPLACE "@.*" "" symbol "${symbol}")
  if(symbol MATCHES "^Dll(GetClassObject|CanUnloadNow|RegisterServer|UnregisterServer)$")
    list(APPEND entry_points ${symbol})
  elseif(NOT symbol MATCHES "^(effects_[a-zA-Z0-9_]+|EFFECTS_1\\.0)$")
    message(FATAL_ERROR "libEffects.so exports \"${symbol}\"")
  endif()
endforeach()
list(LENGTH entry_points count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "entry points exported: ${entry_points}")
endif()
# (The sanitizer build takes operator new and delete from the sanitizer's
# runtime, the one C++ name it may import, in all its forms: sized and
# aligned too.)
run(${NM} -D --undefined-only ${prefix}/${LIBDIR}/libEffects.so.1.0.0)
string(REGEX MATCHALL "[^\n]+" lines "${run_output}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" symbol "${line}")
  if(symbol MATCHES "^_Z" AND NOT symbol MATCHES "^_Z(nw|na|dl|da)[a-zA-Z0-9_]*$")
    message(FATAL_ERROR "libEffects.so imports the C++ symbol ${symbol}")
  endif()
endforeach()

# Two pictures from the installed tool: frame 0 of its demo shows the old
# picture, frame 2 of 2 the new one.
file(MAKE_DIRECTORY ${WORK_DIR}/frames)
run(${prefix}/bin/effects render --effect 1 --size 48x32 --frames 2 -o ${WORK_DIR}/frames/f%03d.png)
set(old_png ${WORK_DIR}/frames/f000.png)
set(new_png ${WORK_DIR}/frames/f002.png)

set(flags -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")

# The C example through find_package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/examples ${flags})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/examples)
run(${WORK_DIR}/examples/c_host ${old_png} ${new_png} ${WORK_DIR}/last.png 52 20)
if(NOT run_output MATCHES "last frame shows the new picture")
  message(FATAL_ERROR "c_host: ${run_output}")
endif()
file(READ ${WORK_DIR}/last.png magic LIMIT 8 HEX)
if(NOT magic STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "last.png is not a PNG file")
endif()

# A C++ host through find_package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/module/cpp_consumer -B ${WORK_DIR}/cpp_consumer ${flags})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cpp_consumer)
run(${WORK_DIR}/cpp_consumer/cpp_host ${old_png} ${new_png} ${WORK_DIR}/cpp_last.png)

# The C example through pkg-config alone.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --modversion standard-effects)
if(NOT run_output STREQUAL "1.0\n")
  message(FATAL_ERROR "pkg-config --modversion: ${run_output}")
endif()
run(${PKG_CONFIG} --cflags --libs standard-effects)
separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS} ${LINKER_FLAGS}")
run(${C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic -Werror ${c_flags} ${SOURCE_DIR}/examples/c_host.c ${pc_flags}
  -o ${WORK_DIR}/c_host_pkg_config)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
  ${WORK_DIR}/c_host_pkg_config ${old_png} ${new_png} ${WORK_DIR}/pc_last.png 7 9)
if(NOT run_output MATCHES "last frame shows the new picture")
  message(FATAL_ERROR "c_host (pkg-config): ${run_output}")
endif()
# A C host of the frame functions through pkg-config: every effect's frames
# equal the installed tool's `effects still`.
run(${C_COMPILER} -std=c99 -Wall -Wextra -Wpedantic -Werror ${c_flags} ${SOURCE_DIR}/tests/module/frame_host.c
  ${pc_flags} -o ${WORK_DIR}/frame_host)
file(MAKE_DIRECTORY ${WORK_DIR}/frame_host_files)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/${LIBDIR}
  ${WORK_DIR}/frame_host ${prefix}/bin/effects ${WORK_DIR}/frame_host_files)
if(NOT run_output MATCHES "frames equal effects still")
  message(FATAL_ERROR "frame_host: ${run_output}")
endif()
message(STATUS "installed package: files, exports, C and C++ hosts and the frame functions all good")
