#include "MidiFileEvents.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

namespace qhost {

bool midiFileEvents(juce::InputStream& in, const std::string& name, const Options& o, std::vector<Event>& events,
                    std::string& error)
{
    juce::MidiFile midi;
    if (!midi.readFrom(in)) {
        error = "'" + name + "' is not a standard MIDI file";
        return false;
    }
    midi.convertTimestampTicksToSeconds();

    for (int t = 0; t < midi.getNumTracks(); ++t) {
        for (const auto* holder : *midi.getTrack(t)) {
            const auto& m = holder->message;
            if (m.isMetaEvent())
                continue;
            const double seconds = m.getTimeStamp();
            const double at = std::floor(seconds * o.sampleRate + 0.5);
            if (!(at >= 0.0) || at / o.blockSize >= static_cast<double>(maxBlocks)) {
                error = "MIDI file '" + name + "' has an event at " + std::to_string(seconds) + " s, out of reach";
                return false;
            }
            const auto sample = static_cast<long>(at);
            const auto* raw = m.getRawData();
            std::vector<std::uint8_t> bytes(raw, raw + m.getRawDataSize());
            std::vector<std::vector<std::uint8_t>> messages;
            std::string why;
            if (!splitMessages(bytes, messages, why)) {
                error = "MIDI file '" + name + "' track " + std::to_string(t + 1) + ": " + why;
                return false;
            }
            for (auto& one : messages)
                events.push_back(Event{o.fileInstance, sample / o.blockSize, static_cast<int>(sample % o.blockSize),
                                       std::move(one)});
        }
    }
    return true;
}

} // namespace qhost
