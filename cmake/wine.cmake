# ctest runs every Windows program under Wine, in a prefix of this build tree,
# with the loader SORVANE_WINE names (the default picks it by the program).
if(NOT DEFINED SORVANE_WINE)
  set(SORVANE_WINE wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix SORVANE_WINE=${SORVANE_WINE}
    ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine)
