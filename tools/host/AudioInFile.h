#pragma once

// The sound the host program feeds into an instance's input: raw 32-bit
// floats (one channel, the machine's byte order, as --audio-out writes them)
// or a WAV file. Kept free of JUCE, like the command line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

struct AudioIn
{
    int channels = 1;          // 1 or 2
    double sampleRate = 0.0;   // 0 for raw floats: they play at the host's rate
    std::vector<float> samples;  // channels interleaved

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// A file larger than this is refused rather than read whole.
constexpr std::size_t maxAudioInBytes = 256u * 1024u * 1024u;

// The bytes of a file named `name`: a WAV file when they begin with its
// RIFF/WAVE header or the name ends in ".wav"; otherwise raw floats. A WAV
// file holds one or two channels of 16-, 24- or 32-bit integers or 32-bit
// floats. False, with a one-line reason naming `name`, for anything else.
bool parseAudioIn(const std::uint8_t* data, std::size_t size, const std::string& name, AudioIn& out,
                  std::string& error);

} // namespace qhost
