# Builds Sorvane.dll and sorvane-check once more from a copy of the sources in
# another directory and insists on byte-identical files, and on a
# byte-identical terminal package made from them.
#   SOURCE, BINARY (scratch directory), TOOLCHAIN, FLAGS, REFERENCE (bin directory),
#   TERMINAL (MQL4 or MQL5)
file(REMOVE_RECURSE "${BINARY}")
foreach(item CMakeLists.txt cmake signal exports check mql scripts)
  file(COPY "${SOURCE}/${item}" DESTINATION "${BINARY}/elsewhere/src")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${BINARY}/elsewhere/src -B ${BINARY}/elsewhere/build
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DSORVANE_BUILD_TESTS=OFF
                        -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=${FLAGS}"
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY}/elsewhere/build
                        --target Sorvane sorvane-check
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
foreach(file Sorvane.dll sorvane-check.exe)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                          ${REFERENCE}/${file} ${BINARY}/elsewhere/build/bin/${file}
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "${file} differs when built from ${BINARY}/elsewhere")
  endif()
endforeach()

# The package, from each build's DLL and each copy's include file.
set(copy ${BINARY}/elsewhere/src)
execute_process(COMMAND ${SOURCE}/scripts/package.sh ${BINARY}/reference.zip ${TERMINAL}
                        ${REFERENCE}/Sorvane.dll ${SOURCE}/mql/Sorvane.mqh
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${copy}/scripts/package.sh ${BINARY}/elsewhere.zip ${TERMINAL}
                        ${BINARY}/elsewhere/build/bin/Sorvane.dll ${copy}/mql/Sorvane.mqh
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BINARY}/reference.zip
                        ${BINARY}/elsewhere.zip
                RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "the ${TERMINAL} package differs when built from ${BINARY}/elsewhere")
endif()
