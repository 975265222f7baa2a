# sorvane_read_list(VAR FILE): the lines of FILE, one of the lists that
# meson.build reads too, into VAR, each without the spaces around it, but
# blank lines and # comments; CMake configures again when it changes.
function(sorvane_read_list var file)
  file(STRINGS ${file} lines)
  set(kept)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(NOT line STREQUAL "" AND NOT line MATCHES "^#")
      list(APPEND kept "${line}")
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  set(${var} "${kept}" PARENT_SCOPE)
endfunction()
