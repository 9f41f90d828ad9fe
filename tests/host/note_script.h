#pragma once
// What the host tests of notes and pads share: the events they hand
// quorvel_host, the chord they strike, what they read back of the notes each
// instance sent, and what they hear of the instrument's sound.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "common/audio_analysis.h"
#include "host_paths.h"
#include "run_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace note_script {

namespace fs = std::filesystem;

// A note-on that no note-off followed on its channel (1 to 16) and key.
struct Unended
{
    int channel = 0;
    int key = 0;
    long block = 0;  // where the note-on left
};

// Each three-byte event an instance sent, in order, with its block.
template <class F> void For_each_sent(const std::string& out, int instance, F&& f)
{
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        int i = 0;
        long b = 0;
        unsigned s = 0, d1 = 0, d2 = 0;
        if (std::sscanf(l.c_str(), "out %d/%ld+%*d: %x %x %x", &i, &b, &s, &d1, &d2) == 5 && i == instance)
            f(b, s, d1, d2);
    }
}

// Per channel and key, in the order the instance sent them: each note-on must
// be followed by a note-off (a note-on of velocity 0 is one) before the next
// note-on of that key; a note-off with no note on is left aside.
inline std::vector<Unended> Unended_notes(const std::string& out, int instance = 0)
{
    std::map<std::pair<int, int>, std::vector<long>> open;
    For_each_sent(out, instance, [&](long b, unsigned s, unsigned d1, unsigned d2) {
        const std::pair<int, int> at { static_cast<int>(s & 0x0F) + 1, static_cast<int>(d1) };
        auto& ons = open[at];
        if ((s & 0xF0) == 0x90 && d2 > 0)
            ons.push_back(b);
        else if (((s & 0xF0) == 0x80 || (s & 0xF0) == 0x90) && !ons.empty())
            ons.erase(ons.begin());
    });
    std::vector<Unended> left;
    for (const auto& [at, ons] : open)
        for (long b : ons)
            left.push_back({ at.first, at.second, b });
    return left;
}

inline std::string Described(const std::vector<Unended>& left)
{
    std::string s;
    for (const Unended& u : left)
        s += (s.empty() ? "" : ", ") + std::string("channel ") + std::to_string(u.channel) + " key "
           + std::to_string(u.key) + " (on in block " + std::to_string(u.block) + ")";
    return s.empty() ? "none" : s;
}

// The notes the instance sent and what the host did, for a failure's message.
inline std::string Note_lines(const std::string& out, int instance = 0)
{
    std::string lines;
    std::istringstream in(out);
    const std::string from = "out " + std::to_string(instance) + "/";
    for (std::string l; std::getline(in, l);) {
        const auto bytes = l.find(": ");
        const bool note = l.rfind(from, 0) == 0 && bytes != std::string::npos
                       && (l.compare(bytes + 2, 1, "8") == 0 || l.compare(bytes + 2, 1, "9") == 0);
        if (note || l.rfind("bypass ", 0) == 0 || l.rfind("state ", 0) == 0 || l.rfind("sent ", 0) == 0)
            lines += l + "\n";
    }
    return lines;
}

inline constexpr double script_rate = 48000.0;
inline constexpr int script_block = 512;
inline constexpr int script_channels = 2;
// The instrument's sound dies away within this many blocks (1.6 s; a chord
// released falls under -80 dB after some 1.3 s) of its last key's release;
// then this many more are heard, silent.
inline constexpr long script_die_away = 150, script_heard = 20;
inline constexpr float script_silent = 1.0e-4f;  // -80 dB

// The highest sample of the last `frames` frames of what --audio-out wrote.
inline float Peak_of_last(const fs::path& file, std::size_t frames)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    for (float x; in.read(reinterpret_cast<char*>(&x), sizeof x);)
        samples.push_back(x);
    const std::size_t n = std::min(samples.size(), frames * script_channels);
    float peak = 0.0f;
    for (std::size_t i = samples.size() - n; i < samples.size(); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// The keys near whose pitches the left channel peaks, strongest first, over
// the `frames` frames that end `before_end` frames before the file's end: the
// host sees no MIDI of the instrument's, so a failure names what it hears.
inline std::string Keys_heard(const fs::path& file, std::size_t frames, std::size_t before_end = 0)
{
    const std::vector<double> left = readChannel(file.string(), script_channels, 0);
    if (left.size() < frames + before_end)
        return "none";
    std::vector<double> level;
    for (int k = 0; k <= 127; ++k)
        level.push_back(windowedMagnitude(left, left.size() - before_end - frames, frames,
                                          440.0 * std::pow(2.0, (k - 69) / 12.0), script_rate));
    const double top = *std::max_element(level.begin(), level.end());
    std::vector<std::pair<double, int>> peaks;
    for (int k = 1; k < 127; ++k)
        if (level[k] >= level[k - 1] && level[k] > level[k + 1] && level[k] > top / 10)
            peaks.emplace_back(-level[k], k);
    std::sort(peaks.begin(), peaks.end());
    std::string keys;
    for (const auto& [minus, k] : peaks)
        keys += (keys.empty() ? "" : ", ") + std::to_string(k);
    return keys.empty() ? "none" : keys;
}

// A copy of a host's saved state with attributes of the plug-in's own state
// set, wrapped again as JUCE's hosting wraps it; false, saying why, when the
// state or one of the attributes is not there.
inline std::string Write_changed_state(const fs::path& from, const std::vector<std::pair<std::string, std::string>>& set,
                                const fs::path& to)
{
    juce::MemoryBlock data;
    if (!juce::File(from.string()).loadFileAsData(data))
        return "cannot read " + from.string();
    const auto wrapped = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
    juce::XmlElement* component = wrapped != nullptr ? wrapped->getChildByName("IComponent") : nullptr;
    if (component == nullptr)
        return from.string() + " is not a host's state";
    juce::MemoryBlock own;
    own.fromBase64Encoding(component->getAllSubText());
    const auto state = juce::AudioProcessor::getXmlFromBinary(own.getData(), static_cast<int>(own.getSize()));
    if (state == nullptr)
        return from.string() + " holds no state of the plug-in's own";
    for (const auto& [name, value] : set) {
        if (!state->hasAttribute(name))
            return from.string() + " has no " + name;
        state->setAttribute(juce::Identifier(name), juce::String(value));
    }
    juce::MemoryBlock changed, out;
    juce::AudioProcessor::copyXmlToBinary(*state, changed);
    component->deleteAllTextElements();
    component->addTextElement(changed.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary(*wrapped, out);
    if (!juce::File(to.string()).replaceWithData(out.getData(), out.getSize()))
        return "cannot write " + to.string();
    return {};
}

struct Bundle
{
    const char* name;
    const std::string& path;
    bool instrument;
};

inline const Bundle bundles[] = { { "effect", durivu, false }, { "instrument", synth, true } };

inline const int chord[] = { 60, 64, 67, 72 };

inline std::string Event(long b, int status, int d1, int d2)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02X %02X %02X", b, status, d1, d2);
    return text;
}

// An event for instance `instance` ("all" for -1) at sample `sample` of block `b`.
inline std::string Event_at(int instance, long b, int sample, int status, int d1, int d2)
{
    char text[48];
    std::snprintf(text, sizeof text, "%s/%ld+%d:%02X %02X %02X", instance < 0 ? "all" : std::to_string(instance).c_str(),
                  b, sample, status, d1, d2);
    return text;
}

// The keys that Keys_heard names.
inline std::set<int> Key_set(const std::string& keys)
{
    std::set<int> set;
    std::istringstream in(keys);
    for (std::string k; std::getline(in, k, ',');)
        if (k.find_first_of("0123456789") != std::string::npos)
            set.insert(std::atoi(k.c_str()));
    return set;
}

// What a fresh instance of the bundle saves, as a host saves a project.
inline fs::path Base_state(const Bundle& b, const fs::path& dir)
{
    const fs::path base = dir / (std::string(b.name) + "_base.state");
    const ToolResult r = runTool(host, { "--save-state", base.string(), b.path });
    EXPECT_EQ(r.status, 0) << r.err;
    return base;
}

// The input key of each note-on and note-off the effect sent: the controller
// 35 of the coordinates that go before it on its channel names it.
struct Sent_note
{
    long block = 0;
    int key_in = 0;
    bool on = false;
};

inline std::vector<Sent_note> Sent_notes(const std::string& out, int instance = 0)
{
    std::vector<Sent_note> notes;
    int key_in[16];
    std::fill(std::begin(key_in), std::end(key_in), -1);
    For_each_sent(out, instance, [&](long b, unsigned s, unsigned d1, unsigned d2) {
        const int kind = static_cast<int>(s & 0xF0), ch = static_cast<int>(s & 0x0F);
        if (kind == 0xB0 && d1 == 35)
            key_in[ch] = static_cast<int>(d2);
        else if (kind == 0x90 || kind == 0x80)
            notes.push_back({ b, key_in[ch], kind == 0x90 && d2 > 0 });
    });
    return notes;
}


} // namespace note_script
