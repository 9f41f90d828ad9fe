#pragma once

// The sound the host program feeds into an instance's input: raw 32-bit
// floats (the machine's byte order, frames of the instance's input channels,
// as --audio-out writes an instance's buffer) or a WAV file. Kept free of
// JUCE, like the command line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

struct AudioIn
{
    int channels = 1;          // a WAV file's 1 or 2; raw floats: see frameRawInput
    double sampleRate = 0.0;   // 0 for raw floats: they play at the host's rate
    bool raw = false;          // raw floats, whose channels the instance gives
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

// Raw floats read as frames of `channels` interleaved samples: the input
// channels of the instance they are fed into, so that what --audio-out wrote
// of an instance with as many channels plays back as it was. False, with a
// reason naming `name`, when the floats are not whole frames; `audio` is then
// left as it was. A WAV file keeps its own channels.
bool frameRawInput(AudioIn& audio, int channels, const std::string& name, std::string& error);

} // namespace qhost
