// The remote-control map as a host plays it through the MIDI-effect bundle with
// no editor: a restored state switches scanning on, the hold pad and a chord
// pad act on the instance, and neither message leaves it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/scoped_env.h"
#include "host_paths.h"
#include "run_tool.h"

namespace {

std::string Read(const std::filesystem::path& f)
{
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Out_lines(const ToolResult& r, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (const std::string& l : r.outLines())
        if (l.rfind(prefix, 0) == 0)
            lines.push_back(l);
    return lines;
}

// The host keeps an instance's state in its own wrapping: the instance's block
// travels as text, 6 bits a character, least significant bit first.
const std::string digits = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

std::string Unwrap(const std::string& text, std::size_t bytes)
{
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto v = digits.find(text[i]);
        for (std::size_t b = 0; b < 6 && v != std::string::npos; ++b)
            if (const std::size_t bit = i * 6 + b; bit < bytes * 8 && ((v >> b) & 1) != 0)
                data[bit / 8] = static_cast<char>(data[bit / 8] | (1 << (bit % 8)));
    }
    return data;
}

std::string Wrap(const std::string& data)
{
    std::string text((data.size() * 8 + 5) / 6, '.');
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t v = 0;
        for (std::size_t b = 0; b < 6; ++b)
            if (const std::size_t bit = i * 6 + b; bit < data.size() * 8 && ((data[bit / 8] >> (bit % 8)) & 1) != 0)
                v |= std::size_t { 1 } << b;
        text[i] = digits[v];
    }
    return text;
}

// The host's state file with one attribute of the instance's state changed to
// a value of the same length.
bool Change_state(std::string& file, const std::string& from, const std::string& to)
{
    const auto open = file.find("<IComponent>"), close = file.find("</IComponent>");
    if (open == std::string::npos || close == std::string::npos)
        return false;
    const auto begin = open + std::string("<IComponent>").size();
    const auto dot = file.find('.', begin);
    if (dot == std::string::npos || dot > close)
        return false;
    const std::size_t bytes = std::stoul(file.substr(begin, dot - begin));
    std::string data = Unwrap(file.substr(dot + 1, close - dot - 1), bytes);
    const auto at = data.find(from);
    if (at == std::string::npos || from.size() != to.size())
        return false;
    data.replace(at, from.size(), to);
    file.replace(dot + 1, close - dot - 1, Wrap(data));
    return true;
}

} // namespace

TEST(HostRemote, PadsActThroughTheBundleAndNeverLeaveIt)
{
    const auto dir = std::filesystem::temp_directory_path() / ("quorvel_host_remote_" + std::to_string(::getpid()));
    const auto chords = dir / "quorvel" / "chords";
    std::filesystem::create_directories(chords);
    const Scoped_env home("HOME", dir.string());

    // A state of this home with scanning switched on, changed in place.
    const auto base = dir / "base.state", scan = dir / "scan.state", after = dir / "after.state";
    const ToolResult saved = runTool(host, { "--save-state", base.string(), durivu });
    ASSERT_EQ(saved.status, 0) << saved.err;
    std::string state = Read(base);
    ASSERT_TRUE(Change_state(state, "Tuning_opt_scan_midicontrol=\"0\"", "Tuning_opt_scan_midicontrol=\"1\""));
    std::ofstream(scan, std::ios::binary) << state;

    // A note, then hold and "save chords 1 and 5" on the pads, then the note's release.
    const std::vector<std::string> play = { "--pause", "2:0.5", "--pause", "4:0.5", "--pause", "99:0.5",
                                            durivu, "1:90 43 64", "3:99 2C 64", "3:99 27 64", "5:80 43 00" };
    std::vector<std::string> with_scan = { "--load-state", scan.string(), "--save-state", after.string() };
    with_scan.insert(with_scan.end(), play.begin(), play.end());
    std::vector<std::string> without = { "--load-state", base.string() };
    without.insert(without.end(), play.begin(), play.end());

    const ToolResult r = runTool(host, with_scan);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Out_lines(r, "out 0/1+").empty()) << r.out;
    EXPECT_TRUE(Out_lines(r, "out 0/3+").empty()) << "the pads left the instance:\n" << r.out;
    EXPECT_TRUE(Out_lines(r, "out 0/5+").empty()) << "the held note was released:\n" << r.out;
    std::string held = Read(after);
    EXPECT_TRUE(Change_state(held, "Tuning_hold=\"1\"", "Tuning_hold=\"1\"")) << "the hold is not in the saved state";
    for (const char* name : { "list_notes_1.chord", "list_notes_5.chord" }) {
        const std::string chord = Read(chords / name);
        EXPECT_NE(chord.find("size=1\n"), std::string::npos) << name << ":\n" << chord;
        EXPECT_NE(chord.find(" key_in=67\n"), std::string::npos) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(chords / "list_notes_2.chord"));

    // Scanning off: the same pads are notes like any other, and nothing is held.
    const ToolResult plain = runTool(host, without);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(Out_lines(plain, "out 0/3+").empty()) << plain.out;
    EXPECT_FALSE(Out_lines(plain, "out 0/5+").empty()) << "released without hold:\n" << plain.out;
    std::filesystem::remove_all(dir);
}
