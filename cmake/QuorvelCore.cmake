# Every source of the shared plug-in code, one static library that both bundles
# and the tests link. Each folder of the layout adds its own sources.
set(QUORVEL_CORE_DIRS tuning instance pitch hub plots compose sound net pages plugin)
set(_core_sources)
foreach(dir IN LISTS QUORVEL_CORE_DIRS)
  file(GLOB _s CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND _core_sources ${_s})
endforeach()
add_library(quorvel_core STATIC ${_core_sources})
target_include_directories(quorvel_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(quorvel_core PUBLIC quorvel_juce ondrix Threads::Threads)
target_compile_options(quorvel_core PRIVATE -Wall -Wextra)
quorvel_unity(quorvel_core)
# It asks for the toolkit's X declarations before its headers come in.
set_source_files_properties(${CMAKE_SOURCE_DIR}/plugin/x_queue.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
include(${CMAKE_SOURCE_DIR}/cmake/SoundTables.cmake)
