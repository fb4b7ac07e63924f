# Script mode: install, configure the consumer, build it, run it.
file(REMOVE_RECURSE "${QUIX_WORK_DIR}")
set(prefix "${QUIX_WORK_DIR}/prefix")
set(build "${QUIX_WORK_DIR}/build")

macro(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "command failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endmacro()

run(${CMAKE_COMMAND} --install "${QUIX_BINARY_DIR}" --prefix "${prefix}")
run(${CMAKE_COMMAND} -S "${QUIX_CONSUMER_DIR}" -B "${build}"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${QUIX_CXX_COMPILER})
run(${CMAKE_COMMAND} --build "${build}")
run("${build}/consumer")
if(NOT out MATCHES "quixlib consumer ok")
  message(FATAL_ERROR "consumer printed: ${out}")
endif()

# The pkg-config file names the libraries and the include folder.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
  run(${PKG_CONFIG} --libs --cflags quixlib)
  if(NOT out MATCHES "-ltarnlib")
    message(FATAL_ERROR "pkg-config output: ${out}")
  endif()
endif()
