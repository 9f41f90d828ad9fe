# The user's guide: docs/guide.md becomes one HTML page (with the pictures and
# examples it links) in build/guide/page, and every bundle carries a copy in
# Contents/Resources/guide, where the editor's "Help" link and the composer's
# documentation look for it. Debian's cmark-gfm makes the page, with its table
# extension (plain cmark leaves the guide's tables as lines of bars);
# scripts/setup installs it. It is required: a bundle without its guide would
# have a Help link to nothing.
find_program(QUORVEL_CMARK_GFM cmark-gfm)
if(NOT QUORVEL_CMARK_GFM)
  message(FATAL_ERROR "cmark-gfm, which turns the user's guide into the bundles' help page, is missing: "
                      "scripts/setup installs it (Debian package cmark-gfm).")
endif()

file(GLOB_RECURSE _guide_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/docs/guide.md
  ${CMAKE_SOURCE_DIR}/docs/pictures/*
  ${CMAKE_SOURCE_DIR}/docs/examples/*)
set(QUORVEL_GUIDE_DIR ${CMAKE_BINARY_DIR}/guide/page CACHE INTERNAL "The user's guide as a page, built")
add_custom_command(
  OUTPUT ${QUORVEL_GUIDE_DIR}/guide.html
  COMMAND ${CMAKE_COMMAND} -DCMARK_GFM=${QUORVEL_CMARK_GFM} -DSOURCE=${CMAKE_SOURCE_DIR}/docs
          -DOUT=${QUORVEL_GUIDE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/GuidePage.cmake
  DEPENDS ${_guide_sources} ${CMAKE_SOURCE_DIR}/cmake/GuidePage.cmake
  COMMENT "The user's guide as a page"
  VERBATIM)
add_custom_target(quorvel_guide ALL DEPENDS ${QUORVEL_GUIDE_DIR}/guide.html)

# quorvel_guide_in_bundle(PLUGIN): copies the page into the plug-in's VST3
# bundle after each build of its code (which is what makes the bundle) and
# after each change of the page.
function(quorvel_guide_in_bundle plugin)
  set(_bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:${plugin}_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
  set(_stamp ${CMAKE_BINARY_DIR}/guide/${plugin}.copied)
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${_bundle}/Contents/Resources/guide"
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${QUORVEL_GUIDE_DIR} "${_bundle}/Contents/Resources/guide"
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${QUORVEL_GUIDE_DIR}/guide.html ${plugin}_VST3
    COMMENT "The user's guide into ${plugin}.vst3"
    VERBATIM)
  add_custom_target(${plugin}_guide ALL DEPENDS ${_stamp})
  add_dependencies(${plugin}_guide quorvel_guide)
endfunction()
