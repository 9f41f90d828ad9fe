# JUCE's configuration of the one library of JUCE modules that the bundles, the
# tests and the host program share. VST3 hosting is in it for the host program;
# JUCE's VST3 client then takes the SDK's headers only, so the two live together.
set(QUORVEL_JUCE_DEFINITIONS
  JUCE_STANDALONE_APPLICATION=0
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  JUCE_PLUGINHOST_VST3=1)
set(QUORVEL_JUCE_MODULES
  juce::juce_audio_processors
  juce::juce_gui_extra
  juce::juce_gui_basics
  juce::juce_graphics
  juce::juce_events
  juce::juce_data_structures
  juce::juce_audio_basics
  juce::juce_core)
set(QUORVEL_JUCE_LINK
  juce::juce_recommended_config_flags
  juce::pkgconfig_JUCE_IMG_LINUX_DEPS
  Threads::Threads
  ${CMAKE_DL_LIBS})
