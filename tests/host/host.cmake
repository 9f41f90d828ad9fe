# test_host runs quorvel_host on the bundles of this build tree, so building it
# builds them first; the network session also runs the relay.
add_dependencies(test_host quorvel_host quorvel_relay Quorvel_DuriVU_VST3 Quorvel_Synth_VST3
  Quorvel_DuriVU_guide Quorvel_Synth_guide Quorvel_Synth_soundset)
target_compile_definitions(test_host PRIVATE
  QUORVEL_HOST_EXE="$<TARGET_FILE:quorvel_host>"
  QUORVEL_RELAY_EXE="$<TARGET_FILE:quorvel_relay>"
  QUORVEL_CMARK_GFM="${QUORVEL_CMARK_GFM}"
  QUORVEL_CMAKE="${CMAKE_COMMAND}"
  QUORVEL_GUIDE_DIR="${QUORVEL_GUIDE_DIR}"
  QUORVEL_DURIVU_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Quorvel_DuriVU_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
  QUORVEL_SYNTH_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Quorvel_Synth_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
# Each network session needs the relay's port to itself: one that finds another
# session's relay there could not tell its own hosts from the other's.
set_tests_properties(${QUORVEL_HOST_LINK_TESTS} ${QUORVEL_HOST_PORT_TESTS} PROPERTIES RESOURCE_LOCK quorvel_relay_port)
