# What every Windows binary of the project gets: ASLR, DEP, no link time stamp,
# and MinGW's runtime linked in so nothing needs its DLLs.
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp -s -static)
# A fixed preferred base for every DLL: left to itself, the linker derives one
# from the output path, so the bytes would depend on the build folder.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_link_options(-Wl,--high-entropy-va)
  set(dll_base 0x180000000)
else()
  set(dll_base 0x10000000)
endif()
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:--image-base=${dll_base}>")
# A DLL is NAME.dll, and exports its stdcall functions by their plain names,
# without the @ and argument size a stdcall name carries.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>:LINKER:--kill-at>")

# Programs and the DLL side by side, as they ship.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

include(${CMAKE_CURRENT_LIST_DIR}/version_info.cmake)
