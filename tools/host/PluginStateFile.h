#pragma once
// What --load-plugin-state hands a plug-in: a file of the plug-in's own state,
// as JUCE's VST3 hosting wraps a component's state. Reads outside input;
// fuzzed by tests/fuzz/fuzz_plugin_state.cpp.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace qhost {

// Deeper than this no state nests: not the plug-in's own (one element), nor
// a host's, which holds the plug-in's inside an element of its own.
constexpr int maxStateNesting = 16;

// The block for the plug-in's setStateInformation, made of the file's bytes:
// XML text (after any byte-order mark and blanks) goes in the binary form in which JUCE plug-ins
// keep XML, anything else as it is, inside the hosting's own element. False,
// with a message naming `file`, for an empty file or XML that is not
// well-formed. Text nested deeper than a state nests, or XML of a kind JUCE's
// reader may not finish, is never read here: the plug-in judges it.
bool pluginStateBlock(const void* data, std::size_t size, const std::string& file, juce::MemoryBlock& block,
                      std::string& error);

} // namespace qhost
