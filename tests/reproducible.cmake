# Builds Sorvane.dll and sorvane-check once more from a copy of the sources in
# another directory, whose path holds a space, with the other generator, and
# insists on byte-identical files, and on a byte-identical terminal package
# made from them; the copy's Wine helper runs there too.
#   SOURCE, BINARY (scratch directory), TOOLCHAIN, FLAGS, BUILD_TYPE, LABEL,
#   GENERATOR (the reference tree's), REFERENCE (bin directory),
#   TERMINAL (MQL4 or MQL5)
if(GENERATOR STREQUAL "Ninja")
  set(other "Unix Makefiles")
else()
  set(other "Ninja")
endif()
file(REMOVE_RECURSE "${BINARY}")
set(copy "${BINARY}/else where/src")
foreach(item CMakeLists.txt VERSION LICENSE cmake signal exports check mql scripts)
  file(COPY "${SOURCE}/${item}" DESTINATION "${copy}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${copy} -B "${BINARY}/else where/build" -G ${other}
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DSORVANE_DEVELOPER_MODE=OFF
                        -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${FLAGS}"
                        "-DSORVANE_LABEL=${LABEL}"
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY}/else where/build"
                        --target Sorvane sorvane-check
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
foreach(file Sorvane.dll sorvane-check.exe)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                          ${REFERENCE}/${file} "${BINARY}/else where/build/bin/${file}"
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${file} differs when built with ${other} from ${copy}")
  endif()
endforeach()

# The copy's own Wine helper, from its path with a space, runs its checker,
# whose DLL hands out the tree's label. It shares the checkout's prefix.
execute_process(COMMAND ${SOURCE}/scripts/wine --prefix OUTPUT_VARIABLE prefix
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY "${copy}/build")
file(CREATE_LINK ${prefix} "${copy}/build/wineprefix" SYMBOLIC)
execute_process(COMMAND "${copy}/scripts/wine" "${BINARY}/else where/build/bin/sorvane-check.exe"
                        --label
                OUTPUT_VARIABLE label RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT label STREQUAL "${LABEL}\n")
  message(FATAL_ERROR "the copy's checker, run by the copy's Wine helper, said \"${label}\" (${status})")
endif()

# The package, from each build's DLL and each copy's other files.
execute_process(COMMAND ${SOURCE}/scripts/package.sh ${BINARY}/reference.zip ${TERMINAL}
                        ${REFERENCE}/Sorvane.dll
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${copy}/scripts/package.sh ${BINARY}/elsewhere.zip ${TERMINAL}
                        "${BINARY}/else where/build/bin/Sorvane.dll"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BINARY}/reference.zip
                        ${BINARY}/elsewhere.zip
                RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "the ${TERMINAL} package differs when built from ${copy}")
endif()
