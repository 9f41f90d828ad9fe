#include "MidiFileEvents.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qhost {

namespace {

// What JUCE's reader accepts, at most.
constexpr int maxFileBytes = 200 * 1024 * 1024;

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The offset of the first track chunk, found as JUCE's reader finds it (a
// header possibly wrapped in a RIFF chunk); the file has passed that reader.
std::size_t firstChunk(const std::uint8_t* d, std::size_t size)
{
    std::size_t at = 4;
    if (std::memcmp(d, "MThd", 4) != 0)
        for (int i = 0; i < 8 && at + 4 <= size; ++i) {
            const bool header = std::memcmp(d + at, "MThd", 4) == 0;
            at += 4;
            if (header)
                break;
        }
    return at + 10;  // the header's length, format, track count and division
}

// One track's events in the order the file holds them. JUCE's own reader
// sorts the note-offs of a tick before its note-ons, which turns a note of
// no length into a note-off followed by a note that never ends.
juce::MidiMessageSequence readTrack(const std::uint8_t* data, int size)
{
    juce::MidiMessageSequence result;
    double time = 0;
    std::uint8_t lastStatus = 0;
    while (size > 0) {
        const auto delay = juce::MidiMessage::readVariableLengthValue(data, size);
        if (!delay.isValid())
            break;
        data += delay.bytesUsed;
        size -= delay.bytesUsed;
        time += delay.value;
        if (size <= 0)
            break;
        int used = 0;
        const juce::MidiMessage m(data, size, used, lastStatus, time);
        if (used <= 0)
            break;
        data += used;
        size -= used;
        // Appended after every event of the same time: the file's order stays.
        result.addEvent(m);
        const auto first = *m.getRawData();
        if ((first & 0xF0) != 0xF0)
            lastStatus = first;
    }
    return result;
}

} // namespace

bool midiFileEvents(juce::InputStream& in, const std::string& name, const Options& o, std::vector<Event>& events,
                    std::string& error)
{
    juce::MemoryBlock data;
    in.readIntoMemoryBlock(data, maxFileBytes);
    juce::MidiFile midi;
    {
        // JUCE's reader decides what a standard MIDI file is and its time
        // format; its events are read again below, in the file's order. No
        // note-offs are made up: the file plays as it is.
        juce::MemoryInputStream copy(data, false);
        if (!midi.readFrom(copy, false)) {
            error = "'" + name + "' is not a standard MIDI file";
            return false;
        }
    }
    {
        const auto* d = static_cast<const std::uint8_t*>(data.getData());
        const std::size_t size = data.getSize();
        midi.clear();
        for (std::size_t at = firstChunk(d, size); at + 8 <= size;) {
            const std::uint32_t length = bigEndian32(d + at + 4);
            if (length > size - at - 8)
                break;
            if (std::memcmp(d + at, "MTrk", 4) == 0)
                midi.addTrack(readTrack(d + at + 8, static_cast<int>(length)));
            at += 8 + length;
        }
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
