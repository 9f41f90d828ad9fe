#pragma once

// The events of a standard MIDI file as the host program plays them: each
// message of every track at its sample on the file's tempo map, in the block
// and at the offset the options' rate and block size give it.

#include "HostArgs.h"

#include <string>
#include <vector>

namespace juce {
class InputStream;
}

namespace qhost {

// Appends the file's messages (meta events left out) to `events`, for the
// options' file instance. False, with a one-line reason naming `name`, when
// the stream holds no standard MIDI file, an event lies out of reach, or a
// message is malformed.
bool midiFileEvents(juce::InputStream& in, const std::string& name, const Options& o, std::vector<Event>& events,
                    std::string& error);

} // namespace qhost
