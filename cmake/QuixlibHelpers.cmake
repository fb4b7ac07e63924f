# quix_add_library(NAME <target> [SHARED] [UNVERSIONED] [SOURCES ...]
#                  [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
#
# Builds one library of the project from the sources under libs/<dir>/src/
# (one sub-folder per subsystem; headers private to the library that several
# subsystems share sit in src/ itself) with its public headers in
# libs/<dir>/include/<name>/, exports it as quixlib::<target> and installs
# both. SHARED builds a shared library whatever BUILD_SHARED_LIBS says;
# UNVERSIONED gives it no version suffix (the file and its soname are
# lib<name>.so: for libraries loaded at run time by file name).
function(quix_add_library target)
  cmake_parse_arguments(Q "SHARED;UNVERSIONED" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  set(_type)
  if(Q_SHARED)
    set(_type SHARED)
  endif()
  add_library(${target} ${_type} ${_srcs} ${Q_SOURCES})
  add_library(quixlib::${target} ALIAS ${target})
  target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  # The public headers need C++20, so every user of the target compiles with it.
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_link_libraries(${target} PUBLIC ${Q_PUBLIC_LIBS} PRIVATE ${Q_PRIVATE_LIBS})
  # A shared library binds the calls of its own functions to themselves at
  # link time (-Bsymbolic-functions: no symbol of these libraries is meant
  # to be replaced from outside, and the compiler assumes so already with
  # -fno-semantic-interposition): a process that loads it resolves only the
  # symbols it takes from other libraries, which shortens a cold start. It
  # must name every library it uses (--no-undefined): the libraries that
  # are loaded on first use (OpenSSL, SQLite) are reached through dlopen
  # only, and a direct call left behind would fail the link, not a process.
  # (Clang links its sanitizer run-times into programs only, leaving their
  # symbols undefined in shared libraries: the fuzz build among them.)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE "LINKER:-O1" "LINKER:-Bsymbolic-functions")
    if(NOT (QUIXLIB_SANITIZE OR QUIXLIB_BUILD_FUZZ) OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
  if(NOT Q_UNVERSIONED)
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  endif()
  install(TARGETS ${target} EXPORT quixlibTargets
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/include/"
      DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()

# quix_add_test_dir(<name> LIBS <targets...>)
#
# One GoogleTest executable per test folder, built from every *.cpp there;
# each test case is registered with CTest.
function(quix_add_test_dir name)
  cmake_parse_arguments(Q "" "" "LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${Q_LIBS} quix_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# quix_fast_tls(<sources...>)
#
# Sources whose thread-local data a hot path reaches on every call. Their
# thread-local data keeps the default model, so that a host may load the
# library with dlopen (initial-exec needs room in the static TLS block,
# which a library loaded later does not find: tests/dlopen). With GCC on
# x86-64 they are compiled with TLS descriptors (-mtls-dialect=gnu2): in a
# library loaded at start an access is then a call that returns a constant
# instead of a call of the dynamic loader's __tls_get_addr (the fair lock's
# uncontended read request: 40 ns instead of 46, 36 with initial-exec).
# Other processors use descriptors anyway; Clang 14 and the sanitizer
# builds keep the plain default.
function(quix_fast_tls)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$"
     AND NOT QUIXLIB_SANITIZE)
    set_source_files_properties(${ARGN} DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
        PROPERTIES COMPILE_OPTIONS "-mtls-dialect=gnu2")
  endif()
endfunction()
