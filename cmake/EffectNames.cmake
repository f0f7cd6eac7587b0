# The effects' numbers and names, read from the catalogue's own rows (the
# family tables in effects/*.hpp, one row an effect: `{  41, "zoom-to-centre",
# ...`), so that what is built for each effect (a frei0r plug-in, an editor's
# description file) follows the catalogue with no list of its own. A test
# compares what was built with `effects list`.
#
#   effects_catalogue_rows(OUT)   OUT: "041-zoom-to-centre" ..., in number order
function(effects_catalogue_rows out)
  file(GLOB tables ${PROJECT_SOURCE_DIR}/effects/*.hpp)
  set(rows)
  foreach(table IN LISTS tables)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
    file(STRINGS ${table} lines REGEX "^[ \t]*{[ \t]*[0-9]+,[ \t]*\"[a-z0-9-]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*{[ \t]*([0-9]+),[ \t]*\"([a-z0-9-]+)\".*" "\\1;\\2" row "${line}")
      list(GET row 0 number)
      list(GET row 1 name)
      if(number LESS 10)
        set(number "00${number}")
      elseif(number LESS 100)
        set(number "0${number}")
      endif()
      list(APPEND rows "${number}-${name}")
    endforeach()
  endforeach()
  list(SORT rows)
  list(LENGTH rows count)
  if(count EQUAL 0)
    message(FATAL_ERROR "no effect rows found in effects/*.hpp")
  endif()
  set(${out} ${rows} PARENT_SCOPE)
endfunction()
