#pragma once
// Helpers of the sound-selection tests: a stand-in editor whose widget calls
// are recorded, the messages an engine queued, and their text.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugin/processor_fixture.h"
#include "sound/edsyn.h"
#include "sound/sound_choice.h"
#include "sound/sound_links.h"

// Records what the engines ask of the editor's widgets and of the pitch plot
// while it lives; the hooks it replaces come back after it.
class Editor_log
{
public:
    Editor_log()
    {
        saved = sound_links;
        current() = this;
        sound_links.refresh_widget = [](Com&, const char* b) { current()->refreshed.push_back(b); };
        sound_links.enable_widget = [](Com&, const char* b, bool on) { current()->enabled[b] = on; };
        sound_links.set_plot_octaves = [](EdSyn&, int lo, int hi) { current()->octaves.push_back({ lo, hi }); };
    }
    ~Editor_log()
    {
        sound_links = saved;
        current() = nullptr;
    }
    Editor_log(const Editor_log&) = delete;
    Editor_log& operator=(const Editor_log&) = delete;

    // A hub pointer for the engines to test against null; the hooks above
    // never reach through it.
    static Com* editor()
    {
        static char stand_in;
        return reinterpret_cast<Com*>(&stand_in);
    }

    std::vector<std::string> refreshed;
    std::map<std::string, bool> enabled;
    std::vector<std::pair<int, int>> octaves;

    void clear()
    {
        refreshed.clear();
        enabled.clear();
        octaves.clear();
    }

private:
    Sound_links saved;
    static Editor_log*& current()
    {
        static Editor_log* p = nullptr;
        return p;
    }
};

// Takes what the engine queued, as the block processing does.
inline Messages Take(Sound_choice& e)
{
    std::lock_guard<std::mutex> lock(e.mtx_L_midi_messages);
    Messages out = std::move(e.L_midi_messages);
    e.L_midi_messages.clear();
    return out;
}

// A status byte first, data bytes after it, and the length its status asks.
inline bool Well_formed(const Bytes& m)
{
    if (m.empty() || m[0] < 0x80 || m[0] >= 0xF0)
        return false;
    const size_t want = (m[0] & 0xF0) == 0xC0 || (m[0] & 0xF0) == 0xD0 ? 2 : 3;
    if (m.size() != want)
        return false;
    for (size_t i = 1; i < m.size(); ++i)
        if (m[i] >= 0x80)
            return false;
    return true;
}

// The messages of one sound as the Parts give them: bank select and program
// change on each channel, then the controllers (number, value) on each channel.
inline Messages Sound_messages(int MSB, int LSB, int PC, const std::vector<std::pair<int, int>>& controllers)
{
    Messages out;
    for (int ch = 0; ch < 16; ++ch) {
        const auto s = static_cast<unsigned char>(0xB0 + ch);
        out.push_back({ s, 0, static_cast<unsigned char>(MSB) });
        out.push_back({ s, 32, static_cast<unsigned char>(LSB) });
        out.push_back({ static_cast<unsigned char>(0xC0 + ch), static_cast<unsigned char>(PC - 1) });
    }
    for (int ch = 0; ch < 16; ++ch)
        for (auto [cc, v] : controllers)
            out.push_back({ static_cast<unsigned char>(0xB0 + ch), static_cast<unsigned char>(cc),
                            static_cast<unsigned char>(v) });
    return out;
}

// Controllers sent with every sound, with the engines' default values.
inline const std::vector<std::pair<int, int>> midi_controllers { { 7, 80 }, { 91, 100 }, { 93, 127 }, { 92, 0 },
                                                                 { 76, 0 }, { 77, 0 },   { 78, 0 } };
inline const std::vector<std::pair<int, int>> edsyn_controllers { { 7, 127 }, { 91, 100 }, { 93, 127 }, { 92, 0 } };
