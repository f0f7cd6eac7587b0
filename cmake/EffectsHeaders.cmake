# Headers are included by their folder ("raster/raster_picture_box.hpp"), and
# a folder's headers are reachable only from targets that link the folder's
# target: each folder gets an include root of its own in the build tree that
# holds just a link to that folder. There is no global include path, so a
# dependency that a target uses but does not declare fails the build.

# effects_expose_headers(TARGET [FOLDER]): the headers of FOLDER (default: the
# current source folder) become includable by TARGET and everything linking it.
function(effects_expose_headers target)
  if(ARGC GREATER 1)
    set(folder_path ${ARGV1})
  else()
    set(folder_path ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder_path})
  string(REPLACE "/" "_" root_name ${folder})
  set(root ${PROJECT_BINARY_DIR}/include-roots/${root_name})
  get_filename_component(link_parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${folder_path} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()
