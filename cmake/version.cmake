# The project version (VERSION) for the scripts that name files after it,
# and for C++: sorvane_version.h, from version.h.in, which meson.build
# configures too, through the target sorvane_version.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/version.txt CONTENT "@PROJECT_VERSION@\n")
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${PROJECT_BINARY_DIR}/generated/sorvane_version.h @ONLY)
add_library(sorvane_version INTERFACE)
target_include_directories(sorvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
