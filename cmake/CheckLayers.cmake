# The folders of the tree in layers, lowest first. A source file may include
# headers of its own folder and of folders in lower layers only; configuring
# fails, naming the file and the include, when one reaches up or sideways.
# Tests, benchmarks, fuzz targets and examples stand above every layer.
#
#   effects_check_layers()   (from the top-level CMakeLists.txt)
set(EFFECTS_LAYERS
  "units files"                 # sizes, frame rates and times; files written whole, the error naming a file
  "picture surface"             # the pictures every folder exchanges; the picture-box interface
  "notation"                    # the drawing-sequence notation and its arithmetic
  "effects"                     # the family tables, written in the notation
  "component"                   # the class and its frame operation
  "raster recording imageio"    # picture boxes; image files
  "gl"                          # shader transitions drawn with EGL and OpenGL ES, opened at run time
  "render"                      # the render step and what is built on it
  "ffmpeg"                      # FFmpeg's codec and format libraries, opened at run time
  "encode media"                # frame sinks: video, WebP, GIF, PNG; video clips and their sound
  "show"                        # slideshows and joins: the parts, the plan, the player
  "splice"                      # joins that copy the clips' streams outside the transitions
  "web_gallery"                 # the gallery page
  "frames"                      # the frame interface under the C interface, the plug-ins and the WebAssembly module
  "cli module wasm plugins")    # the tool; the C interface; the WebAssembly module; the plug-ins for video hosts
set(EFFECTS_LAYER_EXEMPT tests bench fuzz examples)

function(effects_check_layers)
  set(rank 0)
  set(known)
  foreach(layer IN LISTS EFFECTS_LAYERS)
    separate_arguments(folders UNIX_COMMAND "${layer}")
    foreach(folder IN LISTS folders)
      set(rank_of_${folder} ${rank})
      list(APPEND known ${folder})
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()

  set(faults)
  # Every folder that holds C or C++ sources has a layer.
  file(GLOB top RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  foreach(folder IN LISTS top)
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} OR folder MATCHES "^(build|\\..*)$"
       OR folder IN_LIST known OR folder IN_LIST EFFECTS_LAYER_EXEMPT)
      continue()
    endif()
    file(GLOB_RECURSE code ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.hpp
      ${PROJECT_SOURCE_DIR}/${folder}/*.c ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    if(code)
      list(APPEND faults "${folder}/: holds sources but is in no layer (cmake/CheckLayers.cmake)")
    endif()
  endforeach()
  foreach(folder IN LISTS known)
    file(GLOB_RECURSE sources RELATIVE ${PROJECT_SOURCE_DIR}
      ${PROJECT_SOURCE_DIR}/${folder}/*.hpp ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
      ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    foreach(source IN LISTS sources)
      file(STRINGS ${PROJECT_SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*" "\\1" target "${line}")
        if(target STREQUAL folder)
          continue()
        endif()
        if(NOT DEFINED rank_of_${target})
          if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${target})
            list(APPEND faults "${source}: includes ${target}/, a folder that is in no layer (cmake/CheckLayers.cmake)")
          endif()
          continue()
        endif()
        if(NOT rank_of_${target} LESS rank_of_${folder})
          list(APPEND faults "${source}: includes ${target}/, which is not below ${folder}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Includes against the layers of the tree (cmake/CheckLayers.cmake):\n  ${text}")
  endif()
endfunction()
