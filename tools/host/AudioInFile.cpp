/*
 * Turns the bytes of an audio input file into an AudioIn. A file with a RIFF/WAVE header or a .wav
 * name is parsed chunk by chunk into float samples, and any other file is taken as raw 32-bit
 * floats in memory order with no known channel count. parseAudioIn fills out only on success and
 * otherwise sets error with the file name and the reason. Raw input gets its channel count later
 * from frameRawInput, which checks that the floats split into whole frames.
 */
#include "AudioInFile.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace qhost {

namespace {

// Little-endian reads; the caller must make sure 2 or 4 bytes are there.
std::uint32_t le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8; }

std::uint32_t le32(const std::uint8_t* p)
{
    return le16(p) | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The comparison ignores case, so a .WAV name matches too.
bool endsWithWav(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".wav";
}

// Checks bytes 0-3 for RIFF and bytes 8-11 for WAVE; bytes 4-7 are not looked at.
bool isWavHeader(const std::uint8_t* data, std::size_t size)
{
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

constexpr std::uint32_t formatPcm = 1;
constexpr std::uint32_t formatFloat = 3;
constexpr std::uint32_t formatExtensible = 0xFFFE;

struct Format
{
    std::uint32_t tag = 0;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t blockAlign = 0;
    std::uint32_t bits = 0;
};

// Accepts only 16, 24 or 32-bit integers or 32-bit floats, in 1 or 2 channels, at 1000 to
// 1,000,000 Hz, with a matching frame size. Any failure sets why and returns false, leaving f
// partly filled.
bool readFormat(const std::uint8_t* p, std::size_t size, Format& f, std::string& why)
{
    if (size < 16) {
        why = "its format chunk is cut short";
        return false;
    }
    f.tag = le16(p);
    f.channels = le16(p + 2);
    f.rate = le32(p + 4);
    f.blockAlign = le16(p + 12);
    f.bits = le16(p + 14);
    // The extensible form names the format in the first two bytes of its sub-format.
    if (f.tag == formatExtensible) {
        if (size < 40) {
            why = "its extensible format chunk is cut short";
            return false;
        }
        f.tag = le16(p + 24);
    }
    if (f.tag != formatPcm && f.tag != formatFloat) {
        why = "its samples are neither integers nor floats (format " + std::to_string(f.tag) + ")";
        return false;
    }
    if (f.channels != 1 && f.channels != 2) {
        why = "it has " + std::to_string(f.channels) + " channels, not 1 or 2";
        return false;
    }
    const bool known = f.tag == formatFloat ? f.bits == 32 : (f.bits == 16 || f.bits == 24 || f.bits == 32);
    if (!known) {
        why = std::to_string(f.bits) + "-bit " + (f.tag == formatFloat ? "floats" : "integers")
            + " are not read (16, 24 or 32-bit integers, 32-bit floats)";
        return false;
    }
    // Stereo 24-bit, for example, needs a frame size of 6. With at least 1 channel and 16 bits,
    // this check also keeps blockAlign nonzero for the division in parseWav.
    if (f.blockAlign != f.channels * f.bits / 8) {
        why = "its frame size " + std::to_string(f.blockAlign) + " does not match its channels and sample size";
        return false;
    }
    if (f.rate < 1000 || f.rate > 1'000'000) {
        why = "its sample rate " + std::to_string(f.rate) + " Hz is outside 1000 to 1000000";
        return false;
    }
    return true;
}

// Floats are returned as stored. 16-bit integers are divided by 32768, and 24 and 32-bit integers
// by 2^31 once they fill a 32-bit word.
float sampleAt(const std::uint8_t* p, const Format& f)
{
    if (f.tag == formatFloat) {
        const std::uint32_t bits = le32(p);
        float v = 0.0f;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    switch (f.bits) {
        case 16: return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
        case 24: {
            // The three bytes at the top of a 32-bit word keep their sign.
            const std::uint32_t u = le16(p) << 8 | static_cast<std::uint32_t>(p[2]) << 24;
            return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u)) / 2147483648.0);
        }
        default: return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(p))) / 2147483648.0);
    }
}

// Walks the chunks after the 12-byte header, reading each fmt chunk and stopping at the first data
// chunk.
bool parseWav(const std::uint8_t* data, std::size_t size, AudioIn& out, std::string& why)
{
    if (!isWavHeader(data, size)) {
        why = "it has no RIFF/WAVE header";
        return false;
    }
    Format f;
    bool haveFormat = false;
    std::size_t at = 12;
    // A chunk needs 8 bytes for its id and its length.
    while (at + 8 <= size) {
        const std::uint8_t* id = data + at;
        const std::size_t length = le32(data + at + 4);
        const std::size_t body = at + 8;
        const std::size_t left = size - body;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (length > left) {
                why = "its format chunk is cut short";
                return false;
            }
            if (!readFormat(data + body, length, f, why))
                return false;
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFormat) {
                why = "its data come before its format";
                return false;
            }
            // A writer that could not go back to fill in the length leaves
            // it too large: the data then run to the end of the file.
            const std::size_t bytes = length < left ? length : left;
            // Bytes short of a whole frame are dropped: 10 bytes of 16-bit stereo give 2 frames.
            const std::size_t frames = bytes / f.blockAlign;
            const std::size_t step = f.bits / 8;
            out.channels = static_cast<int>(f.channels);
            out.sampleRate = f.rate;
            out.samples.resize(frames * f.channels);
            for (std::size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = sampleAt(data + body + i * step, f);
            return true;
        }
        // A chunk longer than the bytes left ends the walk, which then reports the chunk it is
        // missing.
        if (length > left)
            break;
        // Chunks of odd length are followed by one pad byte, which is skipped.
        at = body + length + (length & 1);
    }
    why = haveFormat ? "it holds no data chunk" : "it holds no format chunk";
    return false;
}

} // namespace

// Refuses files over maxAudioInBytes before reading anything. Results go into read first, so out
// is untouched on any failure.
bool parseAudioIn(const std::uint8_t* data, std::size_t size, const std::string& name, AudioIn& out,
                  std::string& error)
{
    if (size > maxAudioInBytes) {
        error = "audio file '" + name + "' is larger than " + std::to_string(maxAudioInBytes) + " bytes";
        return false;
    }
    AudioIn read;
    // Either a header or a name is enough, so a misnamed WAV is still read and a .wav file without
    // a header gets the header error.
    if (isWavHeader(data, size) || endsWithWav(name)) {
        std::string why;
        if (!parseWav(data, size, read, why)) {
            error = "audio file '" + name + "' is not a WAV file the host program reads: " + why;
            return false;
        }
    } else {
        if (size % sizeof(float) != 0) {
            error = "audio file '" + name + "' holds " + std::to_string(size)
                  + " bytes, not a whole number of 32-bit floats";
            return false;
        }
        read.channels = 1;
        read.raw = true;
        read.samples.resize(size / sizeof(float));
        // Skipped for an empty file, which leaves zero samples.
        if (size > 0)
            std::memcpy(read.samples.data(), data, size);
    }
    out = std::move(read);
    return true;
}

// Changes only raw input, since WAV input already has its channels. For example, 6 floats split
// into 3 frames of 2 channels but fail for 4 channels.
bool frameRawInput(AudioIn& audio, int channels, const std::string& name, std::string& error)
{
    if (!audio.raw)
        return true;
    if (channels < 1 || audio.samples.size() % static_cast<std::size_t>(channels) != 0) {
        error = "audio file '" + name + "' holds " + std::to_string(audio.samples.size())
              + " floats, not whole frames of the instance's " + std::to_string(channels) + " input channels";
        return false;
    }
    audio.channels = channels;
    return true;
}

} // namespace qhost
