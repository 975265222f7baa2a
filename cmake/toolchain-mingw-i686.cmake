set(CMAKE_SYSTEM_PROCESSOR x86)
set(SORVANE_MINGW i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
