# Unity batches: a target's sources compiled a few at a time as one. Every source
# that includes JUCE's headers spends most of its time on them (parsing them,
# then instantiating and describing in debug information what they declare),
# whatever its own size: a batch pays that once for its sources. Precompiled
# headers do not help here: restoring GCC's image of JUCE's headers costs a
# source about as much as the parsing it saves.
option(QUORVEL_UNITY "Compile the shared code and the tests in unity batches" ON)

function(quorvel_unity target)
  if(QUORVEL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # GCC takes a batch's included sources for headers and warns of every test
    # fixture in an anonymous namespace; each source is still its own unit in intent.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()
