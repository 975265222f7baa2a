# Runs Windows programs under Wine with a prefix of the build tree's own, no
# display and no debug chatter; ctest uses it for every Windows test.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env -u DISPLAY -u WAYLAND_DISPLAY
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
    WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml=
    wine)
