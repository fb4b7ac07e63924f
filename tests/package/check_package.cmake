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
# The naming-service client was found in the installed library folder.
file(REAL_PATH "${prefix}/lib" real_libdir)
string(FIND "${out}" "nsclient ${real_libdir}\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "consumer did not load the installed naming-service client: ${out}")
endif()

# SSL from the installed tree: the consumer loads the SSL plug-in installed
# beside the bring-up library. A self-signed certificate is its own trust anchor.
set(certs "${QUIX_WORK_DIR}/certs")
file(MAKE_DIRECTORY "${certs}")
find_program(OPENSSL openssl REQUIRED)
run(${OPENSSL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
    -keyout "${certs}/server.key" -out "${certs}/server.pem" -days 2 -subj /CN=127.0.0.1)
file(WRITE "${QUIX_WORK_DIR}/omniORB.cfg" "")
set(ENV{OMNIORB_CONFIG} "${QUIX_WORK_DIR}/omniORB.cfg")
run("${build}/consumer" "${certs}")
string(REGEX MATCH "plug-in ([^\n]*)" plugin_line "${out}")
set(plugin "${CMAKE_MATCH_1}")
file(REAL_PATH "${prefix}" real_prefix)
string(FIND "${plugin}" "${real_prefix}/" at)
if(NOT out MATCHES "quixlib consumer ok" OR NOT at EQUAL 0 OR NOT plugin MATCHES "/libquixsslplugin\\.so$")
  message(FATAL_ERROR "consumer with SSL printed: ${out}")
endif()

# Not beside the library, the plug-in is looked up along the loader's search
# path; found nowhere, the SSL bring-up fails with the loader's reason.
set(elsewhere "${QUIX_WORK_DIR}/elsewhere")
file(MAKE_DIRECTORY "${elsewhere}")
file(RENAME "${prefix}/lib/libquixsslplugin.so" "${elsewhere}/libquixsslplugin.so")
run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${elsewhere}" "${build}/consumer" "${certs}")
if(NOT out MATCHES "plug-in ${elsewhere}/libquixsslplugin.so")
  message(FATAL_ERROR "consumer with the plug-in on LD_LIBRARY_PATH printed: ${out}")
endif()
execute_process(COMMAND "${build}/consumer" "${certs}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "SSL bring-up failed: cannot load libquixsslplugin.so: ")
  message(FATAL_ERROR "consumer without plug-in: ${rc}\n${out}\n${err}")
endif()

# The pkg-config file alone builds the same program: libraries, include
# folders and language level.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
run(${PKG_CONFIG} --libs --cflags quixlib)
if(NOT out MATCHES "-ltarnlib" OR NOT out MATCHES "-std=c\\+\\+20")
  message(FATAL_ERROR "pkg-config output: ${out}")
endif()
string(STRIP "${out}" pcflags)
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
run(${QUIX_CXX_COMPILER} "${QUIX_CONSUMER_DIR}/main.cpp" -o "${QUIX_WORK_DIR}/consumer-pc"
    ${pcflags} "-Wl,-rpath,${prefix}/lib")
run("${QUIX_WORK_DIR}/consumer-pc")
if(NOT out MATCHES "quixlib consumer ok")
  message(FATAL_ERROR "consumer built with pkg-config printed: ${out}")
endif()

# A client of the demo report service, built from the installed package
# only: the example program, its stubs and stub helpers. Without arguments
# it names its usage (and so has loaded).
run(${CMAKE_COMMAND} -S "${QUIX_REPORTCLIENT_DIR}" -B "${QUIX_WORK_DIR}/reportclient"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${QUIX_CXX_COMPILER} -DQUIX_EXAMPLE=${QUIX_EXAMPLE})
run(${CMAKE_COMMAND} --build "${QUIX_WORK_DIR}/reportclient")
foreach(installed reportdemo/reportdemo.idl reportdemo/reportdemo.hh reportdemo/stubhelpers.h reportdemo/services.h)
  if(NOT EXISTS "${prefix}/include/${installed}")
    message(FATAL_ERROR "the package does not install ${installed}")
  endif()
endforeach()
execute_process(COMMAND "${QUIX_WORK_DIR}/reportclient/reportclient" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "usage: .*reportclient CMS")
  message(FATAL_ERROR "the installed report client: ${rc}\n${out}\n${err}")
endif()
