#pragma once
// A processor played block by block in this process, as a host would.

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/capture.h"
#include "plugin/PluginProcessor.h"
#include "tuning/tuning.h"

using Bytes = std::vector<unsigned char>;
using Messages = std::vector<Bytes>;

inline constexpr int test_rate = 48000;
inline constexpr int test_block = 64;

inline std::unique_ptr<Processor> New_processor()
{
    auto p = std::make_unique<Processor>();
    p->setRateAndBufferSizeDetails(test_rate, test_block);
    p->prepareToPlay(test_rate, test_block);
    return p;
}

// One block: the messages as host events, one per event; returns what leaves.
// `bypassed`: as a host calls it while its Bypass is on.
inline Messages Play(Processor& p, const Messages& in, juce::AudioBuffer<float>* audio = nullptr, bool bypassed = false)
{
    juce::AudioBuffer<float> own(2, test_block);
    own.clear();
    juce::AudioBuffer<float>& buffer = audio != nullptr ? *audio : own;
    juce::MidiBuffer midi;
    for (const Bytes& m : in)
        midi.addEvent(m.data(), static_cast<int>(m.size()), 0);
    if (bypassed)
        p.processBlockBypassed(buffer, midi);
    else
        p.processBlock(buffer, midi);
    Messages out;
    for (const auto meta : midi)
        out.emplace_back(meta.data, meta.data + meta.numBytes);
    return out;
}

inline std::string Hex(const Messages& ms)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (const Bytes& m : ms) {
        if (!s.empty())
            s += ", ";
        for (size_t i = 0; i < m.size(); ++i) {
            if (i > 0)
                s += ' ';
            s += d[m[i] >> 4];
            s += d[m[i] & 15];
        }
    }
    return s;
}

// Parses "90 43 64, 80 43 00" into messages.
inline Messages Parse(const std::string& text)
{
    Messages out(1);
    std::istringstream in(text);
    std::string tok;
    while (in >> tok) {
        bool end = false;
        if (!tok.empty() && tok.back() == ',') {
            tok.pop_back();
            end = true;
        }
        if (!tok.empty())
            out.back().push_back(static_cast<unsigned char>(std::stoi(tok, nullptr, 16)));
        if (end)
            out.emplace_back();
    }
    if (out.back().empty())
        out.pop_back();
    return out;
}

// Juce's globals for the lifetime of each test.
class Processor_test : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce_init;
};
