# ctest runs every Windows program under Wine through scripts/wine, which picks
# the loader by the program's bitness and keeps the checkout's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine)
