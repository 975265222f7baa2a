# The mingw-w64 cross toolchain SORVANE_MINGW (set by the toolchain file
# that includes this one), whose programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: GoogleTest needs std::mutex.
set(CMAKE_C_COMPILER ${SORVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SORVANE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${SORVANE_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SORVANE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
