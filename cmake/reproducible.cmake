# No build path in what is built: the folders the sources and the build lie in
# never reach an object file, so any clone, anywhere, builds the same bytes.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
