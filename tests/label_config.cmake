# Configures the project with SORVANE_LABEL=LABEL in a scratch tree.
#   ERROR     text the failed configure step must print; without it, the
#             configure must succeed and the built DLL must hand out LABEL
#   SOURCE, BINARY, TOOLCHAIN, WINE (the Wine helper)
file(REMOVE_RECURSE "${BINARY}")
if(DEFINED ERROR)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} "-DSORVANE_LABEL=${LABEL}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    message(FATAL_ERROR "configure accepted SORVANE_LABEL \"${LABEL}\"")
  endif()
  # CMake wraps long messages.
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  string(FIND "${err}" "${ERROR}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "configure failed without \"${ERROR}\":\n${err}")
  endif()
  return()
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} "-DSORVANE_LABEL=${LABEL}"
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DSORVANE_DEVELOPER_MODE=OFF
                        -DCMAKE_BUILD_TYPE=Release
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target Sorvane sorvane-check
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${WINE} ${BINARY}/bin/sorvane-check.exe --label
                OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
if(NOT out STREQUAL "${LABEL}\n")
  message(FATAL_ERROR "the DLL hands out \"${out}\", expected \"${LABEL}\"")
endif()
