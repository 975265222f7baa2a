# sorvane_read_list(VAR FILE): the lines of FILE, one of the lists that
# meson.build reads too, into VAR, but blank lines and # comments; CMake
# configures again when it changes.
function(sorvane_read_list var file)
  file(STRINGS ${file} lines REGEX "^[^#]")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  set(${var} "${lines}" PARENT_SCOPE)
endfunction()
