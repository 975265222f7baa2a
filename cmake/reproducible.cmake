# No build path in what is built (prefix_maps.txt).
sorvane_read_list(prefix_maps ${CMAKE_CURRENT_LIST_DIR}/prefix_maps.txt)
string(REPLACE "@SOURCE_DIR@" "${PROJECT_SOURCE_DIR}" prefix_maps "${prefix_maps}")
string(REPLACE "@BUILD_DIR@" "${PROJECT_BINARY_DIR}" prefix_maps "${prefix_maps}")
add_compile_options(${prefix_maps})
