# The test fixtures as static libraries: quix_testsupport (temporary folders,
# settings store, helper processes) and quix_testsupport_orb (omniNames, the
# reference servers). Included by tests/ and bench/.
include_guard(GLOBAL)
find_package(GTest REQUIRED)
# Shared fixtures of the test suite (temporary folders, settings store,
# helper processes).
file(GLOB _support_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")
find_package(nlohmann_json 3 REQUIRED)
add_library(quix_testsupport STATIC ${_support_srcs})
target_include_directories(quix_testsupport PUBLIC "${CMAKE_CURRENT_LIST_DIR}/include")
target_link_libraries(quix_testsupport PUBLIC tarnlib GTest::gtest nlohmann_json::nlohmann_json)
# The fixtures that need the ORB layer.
file(GLOB _support_orb_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/orb/*.cpp")
add_library(quix_testsupport_orb STATIC ${_support_orb_srcs})
target_link_libraries(quix_testsupport_orb PUBLIC quix_testsupport quixorb quixidl quixlibhelper)
# The naming-service client's functions, loaded as its loaders load them.
target_include_directories(quix_testsupport_orb PUBLIC "${PROJECT_SOURCE_DIR}/libs/nsclient/include")
if(TARGET quix-server)
  target_compile_definitions(quix_testsupport_orb PRIVATE QUIX_SERVER_PATH="$<TARGET_FILE:quix-server>")
endif()
if(TARGET quix-cms)
  target_compile_definitions(quix_testsupport_orb PRIVATE QUIX_CMS_PATH="$<TARGET_FILE:quix-cms>")
endif()

