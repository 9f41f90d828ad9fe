#include "MidiFileEvents.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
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

// A change of tempo: from `tick` on, a quarter note lasts `micros` microseconds.
struct Tempo
{
    double tick = 0;
    std::uint32_t micros = 0;
};

// One track's events in the order the file holds them, without its meta
// events, whose set-tempo events go to `tempi`. JUCE's own reader sorts the
// note-offs of a tick before its note-ons, which turns a note of no length
// into a note-off followed by a note that never ends. False, with the reason
// in `why`, for a set-tempo event that does not hold exactly its three bytes:
// read as three, it would take its tempo from whatever follows it.
bool readTrack(const std::uint8_t* data, int size, juce::MidiMessageSequence& result, std::vector<Tempo>& tempi,
               std::string& why)
{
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
        if (data[0] == 0xFF) {
            // A meta event: FF, its type, its length, its bytes. One cut
            // short at the end of the track ends the track.
            const auto length = size > 2 ? juce::MidiMessage::readVariableLengthValue(data + 2, size - 2)
                                          : juce::MidiMessage::VariableLengthValue {};
            const bool whole = length.isValid() && length.value <= size - 2 - length.bytesUsed;
            if (size > 1 && data[1] == 0x51) {
                const std::string at = "tick " + std::to_string(static_cast<long long>(time)) + ": ";
                if (!whole) {
                    why = at + "a set-tempo event cut short";
                    return false;
                }
                if (length.value != 3) {
                    why = at + "a set-tempo event of " + std::to_string(length.value) + " bytes, not 3";
                    return false;
                }
                const std::uint8_t* t = data + 2 + length.bytesUsed;
                tempi.push_back({ time, std::uint32_t(t[0]) << 16 | std::uint32_t(t[1]) << 8 | t[2] });
            }
            if (!whole)
                break;
            const int used = 2 + length.bytesUsed + length.value;
            data += used;
            size -= used;
            continue;
        }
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
    return true;
}

// Seconds from the file's start to each tick, on the tempo map of every
// track (120 beats a minute until the first change; of changes at one tick,
// the last one read holds), or on a fixed rate of SMPTE frames.
class TempoMap
{
public:
    TempoMap(std::vector<Tempo> tempi, short timeFormat) : format(timeFormat)
    {
        std::stable_sort(tempi.begin(), tempi.end(), [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
        const double ticksPerQuarter = format & 0x7FFF;
        Segment s { 0.0, 0.0, 0.5 / ticksPerQuarter };
        for (const auto& t : tempi) {
            s.seconds += (t.tick - s.tick) * s.secondsPerTick;
            s.tick = t.tick;
            s.secondsPerTick = t.micros / 1.0e6 / ticksPerQuarter;
            if (!segments.empty() && segments.back().tick == s.tick)
                segments.back() = s;
            else
                segments.push_back(s);
        }
        if (segments.empty() || segments.front().tick > 0.0)
            segments.insert(segments.begin(), Segment { 0.0, 0.0, 0.5 / ticksPerQuarter });
    }

    double seconds(double tick) const
    {
        if (format < 0) {
            // The format's 29 is 29.97 drop-frame time code, whose frames
            // run at 30000/1001 a second: timed at 29 they drift 2 s a minute.
            const int code = -(format >> 8);
            const double framesPerSecond = code == 29 ? 30000.0 / 1001.0 : code;
            return tick / (framesPerSecond * (format & 0xFF));
        }
        // The last change at or before the tick.
        auto s = std::upper_bound(segments.begin(), segments.end(), tick,
                                  [](double t, const Segment& x) { return t < x.tick; });
        const Segment& at = *(s - 1);
        return at.seconds + (tick - at.tick) * at.secondsPerTick;
    }

private:
    struct Segment
    {
        double tick, seconds, secondsPerTick;
    };
    short format;
    std::vector<Segment> segments;
};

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
    std::vector<juce::MidiMessageSequence> tracks;
    std::vector<Tempo> tempi;
    {
        const auto* d = static_cast<const std::uint8_t*>(data.getData());
        const std::size_t size = data.getSize();
        for (std::size_t at = firstChunk(d, size); at + 8 <= size;) {
            const std::uint32_t length = bigEndian32(d + at + 4);
            if (length > size - at - 8)
                break;
            if (std::memcmp(d + at, "MTrk", 4) == 0) {
                std::string why;
                tracks.emplace_back();
                if (!readTrack(d + at + 8, static_cast<int>(length), tracks.back(), tempi, why)) {
                    error = "MIDI file '" + name + "' track " + std::to_string(tracks.size()) + ", " + why;
                    return false;
                }
            }
            at += 8 + length;
        }
    }
    if (midi.getTimeFormat() == 0) {
        error = "MIDI file '" + name + "' counts 0 ticks to a quarter note";
        return false;
    }
    const TempoMap tempo(std::move(tempi), midi.getTimeFormat());

    for (std::size_t t = 0; t < tracks.size(); ++t) {
        for (const auto* holder : tracks[t]) {
            const auto& m = holder->message;
            const double seconds = tempo.seconds(m.getTimeStamp());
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
