// The host program's reading of the sound it feeds into an instance's input:
// raw floats and the WAV forms it takes, and what it refuses.
#include <gtest/gtest.h>

#include <cstring>

#include "AudioInFile.h"
#include "HostArgs.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// Appends the low 16 bits of v least significant byte first, the byte order of WAV fields; any
// higher bits are dropped.
void add16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
}

// Appends 32 bits little-endian as two halves, low half first: 0x12345678 gives 78 56 34 12.
void add32(Bytes& b, std::uint32_t v)
{
    add16(b, v & 0xFFFF);
    add16(b, v >> 16);
}

// Chunk ids are exactly four characters, as "fmt " with its trailing space; no terminator is
// written.
void addId(Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(id[i]));
}

// Tag 1 is integer PCM and 3 is IEEE float, the WAV format codes; align gives the bytes per frame,
// so 2 channels of 16 bits give 4.
struct Fmt {
    std::uint32_t tag = 1, channels = 1, rate = 48000, bits = 16;
    bool extensible = false;
    std::uint32_t align() const { return channels * bits / 8; }
};

// A WAV file: its format chunk, an unknown chunk of odd length (padded), and
// the data chunk, whose length may claim more than follows.
Bytes wav(const Fmt& f, const Bytes& data, std::uint32_t claimed = 0)
{
    Bytes b;
    addId(b, "RIFF");
    // The RIFF length is left 0, and the accepted cases show the reader does not refuse it.
    add32(b, 0);
    addId(b, "WAVE");
    addId(b, "fmt ");
    // The format chunk is 16 bytes, or 40 in the extensible form, whose tag 0xFFFE moves the real
    // format code into the 24 bytes added below.
    add32(b, f.extensible ? 40 : 16);
    add16(b, f.extensible ? 0xFFFE : f.tag);
    add16(b, f.channels);
    add32(b, f.rate);
    // Bytes per second, the rate times the frame size: 48000 × 4 = 192000 for 16-bit stereo.
    add32(b, f.rate * f.align());
    add16(b, f.align());
    add16(b, f.bits);
    if (f.extensible) {
        // Extension size 22, then the valid bits, a channel mask of 0, and the sub-format: its
        // first two bytes are the real tag, and the 14 zero bytes complete its 16 bytes.
        add16(b, 22);
        add16(b, f.bits);
        add32(b, 0);
        add16(b, f.tag);
        b.insert(b.end(), 14, 0);
    }
    // A chunk of odd length 3 with one pad byte after it, so a reader that skips chunks must round
    // odd lengths up to reach "data".
    addId(b, "LIST");
    add32(b, 3);
    for (const char c : { 'a', 'b', 'c', '\0' })
        b.push_back(static_cast<std::uint8_t>(c));
    addId(b, "data");
    // A nonzero claimed length replaces the real one, so a test can make the chunk promise more
    // bytes than follow.
    add32(b, claimed != 0 ? claimed : static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes floats(std::initializer_list<float> v)
{
    // Copies the floats in the machine's own byte order, the raw form that is read back unchanged.
    Bytes b(v.size() * 4);
    std::memcpy(b.data(), v.begin(), b.size());
    return b;
}

Bytes leFloats(std::initializer_list<float> v)
{
    // WAV floats are always little-endian, so each float's bits are written through add32.
    Bytes b;
    for (float x : v) {
        std::uint32_t u = 0;
        std::memcpy(&u, &x, 4);
        add32(b, u);
    }
    return b;
}

} // namespace

// Integer samples are divided by 2 to the power of bits minus one: 16-bit 0x4000 gives 16384/32768
// = 0.5 and 0x8000 gives -1.0, 24-bit 0xC00000 gives -0.5, and 32-bit 0xC0000000 also gives -0.5.
// Raw floats report a rate of 0.0 and one channel, and values beyond ±1 such as 1.5 are kept. In
// the last case the 5 data bytes hold one whole stereo frame of 4 bytes plus one byte, which is
// dropped.
TEST(HostAudioIn, RawFloatsAndEachWavForm)
{
    struct Case {
        const char* what;
        std::string name;
        Bytes bytes;
        int channels;
        double rate;
        std::vector<float> samples;
    };
    Fmt stereo16;
    stereo16.channels = 2;
    Fmt mono24;
    mono24.bits = 24;
    Fmt int32;
    int32.bits = 32;
    int32.rate = 44100;
    Fmt float32;
    float32.tag = 3;
    float32.bits = 32;
    Fmt extensible = float32;
    extensible.extensible = true;
    const std::vector<Case> cases = {
        { "raw floats, whatever the name", "in.f32", floats({ 0.5f, -0.25f, 1.5f }), 1, 0.0, { 0.5f, -0.25f, 1.5f } },
        { "no bytes: no sound", "in.f32", {}, 1, 0.0, {} },
        { "16-bit stereo", "a.wav", wav(stereo16, { 0x00, 0x40, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00 }), 2, 48000.0,
          { 0.5f, -1.0f, 32767.0f / 32768.0f, 0.0f } },
        { "24-bit, sign kept", "a.WAV", wav(mono24, { 0x00, 0x00, 0xC0, 0x00, 0x00, 0x40 }), 1, 48000.0,
          { -0.5f, 0.5f } },
        { "32-bit integers", "noext", wav(int32, { 0x00, 0x00, 0x00, 0xC0 }), 1, 44100.0, { -0.5f } },
        { "32-bit floats", "b.wav", wav(float32, leFloats({ 0.75f, -2.0f })), 1, 48000.0, { 0.75f, -2.0f } },
        { "extensible floats", "b.wav", wav(extensible, leFloats({ 0.125f })), 1, 48000.0, { 0.125f } },
        // A writer that could not go back leaves the length too large; a
        // frame cut short at the end is dropped.
        { "data to the end of the file", "c.wav", wav(stereo16, { 0x00, 0x40, 0x00, 0x40, 0x01 }, 0xFFFFFFFF), 2,
          48000.0, { 0.5f, 0.5f } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qhost::AudioIn a;
        std::string error;
        ASSERT_TRUE(qhost::parseAudioIn(c.bytes.data(), c.bytes.size(), c.name, a, error)) << error;
        EXPECT_EQ(a.channels, c.channels);
        EXPECT_EQ(a.sampleRate, c.rate);
        EXPECT_EQ(a.samples, c.samples);
        // frames() is the sample count divided by the channels, so the stereo cases hold half as
        // many frames as samples.
        EXPECT_EQ(a.frames(), c.samples.size() / static_cast<std::size_t>(c.channels));
    }
}

TEST(HostAudioIn, WhatItRefusesItNamesWithTheFile)
{
    Fmt three;
    three.channels = 3;
    Fmt eight;
    eight.bits = 8;
    Fmt float64;
    float64.tag = 3;
    float64.bits = 64;
    Fmt adpcm;
    adpcm.tag = 2;
    Fmt slow;
    slow.rate = 100;
    // Offset 32 is the frame-size field (12 bytes of RIFF header, 8 of chunk header, then 12 bytes
    // of tag, channels, rate and byte rate); mono 16-bit needs 2, so 3 is refused.
    Bytes misaligned = wav(Fmt {}, { 0, 0 });
    misaligned[32] = 3;  // the frame size
    Bytes noData = wav(Fmt {}, {});
    // Dropping the last 8 bytes removes the empty data chunk's id and length, leaving no data
    // chunk.
    noData.resize(noData.size() - 8);
    Bytes dataFirst;
    addId(dataFirst, "RIFF");
    add32(dataFirst, 0);
    addId(dataFirst, "WAVE");
    addId(dataFirst, "data");
    add32(dataFirst, 0);
    Bytes shortFormat = wav(Fmt {}, {});
    // 24 bytes keep the RIFF header, the format chunk's id and length and only 4 of its 16
    // promised bytes.
    shortFormat.resize(24);
    const std::vector<std::pair<Bytes, std::string>> cases = {
        { Bytes { 1, 2, 3 }, "holds 3 bytes, not a whole number of 32-bit floats" },
        { Bytes { 'R', 'I', 'F', 'F' }, "it has no RIFF/WAVE header" },
        { wav(three, {}), "it has 3 channels, not 1 or 2" },
        { wav(eight, {}), "8-bit integers are not read" },
        { wav(float64, {}), "64-bit floats are not read" },
        { wav(adpcm, {}), "neither integers nor floats (format 2)" },
        { wav(slow, {}), "sample rate 100 Hz is outside 1000 to 1000000" },
        { misaligned, "frame size 3 does not match" },
        { noData, "it holds no data chunk" },
        { dataFirst, "its data come before its format" },
        { shortFormat, "its format chunk is cut short" },
    };
    for (const auto& [bytes, reason] : cases) {
        SCOPED_TRACE(reason);
        qhost::AudioIn a;
        // Preset to 2 so the final check can show that a refused file changes nothing in a.
        a.channels = 2;
        std::string error;
        // Named .wav: a WAV file is expected even without its header.
        const std::string name = bytes.size() == 3 ? "in.f32" : "in.wav";
        EXPECT_FALSE(qhost::parseAudioIn(bytes.data(), bytes.size(), name, a, error));
        EXPECT_NE(error.find("'" + name + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(a.channels, 2) << "a refused file leaves what was there";
    }
}

// Raw floats are frames of the instance's input channels, as --audio-out
// writes an instance's buffer; a WAV file keeps the channels it declares.
TEST(HostAudioIn, RawFloatsTakeTheInstancesInputChannels)
{
    // Six floats split into frames by the input channel count: 1 gives 6 frames, 2 gives 3 and 3
    // gives 2, while 4 does not divide 6 and 0 channels is refused.
    const Bytes six = floats({ 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f });
    const struct {
        int channels;
        bool ok;
        std::size_t frames;
    } cases[] = { { 1, true, 6 }, { 2, true, 3 }, { 3, true, 2 }, { 4, false, 0 }, { 0, false, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        qhost::AudioIn a;
        std::string error;
        ASSERT_TRUE(qhost::parseAudioIn(six.data(), six.size(), "in.f32", a, error)) << error;
        EXPECT_EQ(qhost::frameRawInput(a, c.channels, "in.f32", error), c.ok);
        if (c.ok) {
            EXPECT_EQ(a.channels, c.channels);
            EXPECT_EQ(a.frames(), c.frames);
        } else {
            EXPECT_EQ(error, "audio file 'in.f32' holds 6 floats, not whole frames of the instance's "
                                 + std::to_string(c.channels) + " input channels");
            EXPECT_EQ(a.frames(), 6u) << "a refusal leaves the file as read";
        }
    }
    // A WAV file's own channel count wins: the mono file stays at one channel for an instance with
    // two inputs, and 0x4000 and 0xC000 give two frames.
    Fmt mono;
    const Bytes file = wav(mono, { 0x00, 0x40, 0x00, 0xC0 });
    qhost::AudioIn a;
    std::string error;
    ASSERT_TRUE(qhost::parseAudioIn(file.data(), file.size(), "in.wav", a, error)) << error;
    EXPECT_TRUE(qhost::frameRawInput(a, 2, "in.wav", error));
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.frames(), 2u);
}

TEST(HostAudioIn, TheOptionTakesAFile)
{
    qhost::Options o;
    std::string error;
    // --audio-in takes a file name as its value, and an empty one is refused with exactly the
    // message below.
    ASSERT_TRUE(qhost::parseCommandLine({ "--audio-in", "sung.wav", "b.vst3" }, o, error)) << error;
    EXPECT_EQ(o.audioIn, "sung.wav");
    EXPECT_FALSE(qhost::parseCommandLine({ "--audio-in=", "b.vst3" }, o, error));
    EXPECT_EQ(error, "--audio-in wants a file name");
}
