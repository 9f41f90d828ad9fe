// The remote-control map as a host plays it through the MIDI-effect bundle with
// no editor: a restored state switches scanning on, the hold pad and a chord
// pad act on the instance, and neither message leaves it; the chord pads save
// a chord that the lattice carried far from its origin and sound it again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/scoped_env.h"
#include "common/scratch_folder.h"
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

// A state of the home `dir` with remote-control scanning switched on.
void Write_scan_state(const std::filesystem::path& dir, const std::filesystem::path& scan)
{
    const auto base = dir / "base.state";
    const ToolResult saved = runTool(host, { "--save-state", base.string(), durivu });
    ASSERT_EQ(saved.status, 0) << saved.err;
    std::string state = Read(base);
    ASSERT_TRUE(Change_state(state, "Tuning_opt_scan_midicontrol=\"0\"", "Tuning_opt_scan_midicontrol=\"1\""));
    std::ofstream(scan, std::ios::binary) << state;
}

// What sounds after each block, from the output lines: per output channel the
// key of its note and the bend sent before it.
using Sounding = std::map<int, std::pair<int, int>>;
std::vector<Sounding> Sounding_by_block(const ToolResult& r, int blocks)
{
    std::vector<Sounding> after(static_cast<size_t>(blocks));
    Sounding now;
    std::map<int, int> bend;
    int block = 0;
    for (const std::string& l : Out_lines(r, "out 0/")) {
        int b = 0;
        unsigned s = 0, d1 = 0, d2 = 0;
        if (std::sscanf(l.c_str(), "out 0/%d+%*d: %x %x %x", &b, &s, &d1, &d2) != 4)
            continue;
        for (; block < b && block < blocks; ++block)
            after[static_cast<size_t>(block)] = now;
        const int ch = static_cast<int>(s & 0x0F);
        if ((s & 0xF0) == 0xE0)
            bend[ch] = static_cast<int>(d1 + 128 * d2);
        else if ((s & 0xF0) == 0x90 && d2 > 0)
            now[ch] = { static_cast<int>(d1), bend[ch] };
        else if ((s & 0xF0) == 0x80 || (s & 0xF0) == 0x90)
            now.erase(ch);
    }
    for (; block < blocks; ++block)
        after[static_cast<size_t>(block)] = now;
    return after;
}

std::vector<std::pair<int, int>> Keys_and_bends(const Sounding& s)
{
    std::vector<std::pair<int, int>> v;
    for (const auto& [ch, note] : s)
        v.push_back(note);
    std::sort(v.begin(), v.end());
    return v;
}

// The notes of a chord file: key in and absolute lattice point, sorted.
std::vector<std::pair<int, std::vector<int>>> Chord_points(const std::string& text)
{
    auto vector_after = [](std::istringstream& in) {
        std::vector<int> v;
        std::string line;
        std::getline(in, line);
        const auto at = line.find("size=");
        const int n = at == std::string::npos ? 0 : std::stoi(line.substr(at + 5));
        for (int i = 0; i < n && std::getline(in, line); ++i)
            v.push_back(std::stoi(line));
        return v;
    };
    std::istringstream in(text);
    std::vector<std::pair<int, std::vector<int>>> notes;
    std::vector<int> Ln_min;
    int key_in = -1;
    for (std::string word; in >> word;) {
        if (word.rfind("key_in=", 0) == 0)
            key_in = std::stoi(word.substr(7));
        else if (word.rfind("L_n=", 0) == 0)
            notes.emplace_back(key_in, vector_after(in));
        else if (word.rfind("Ln_min=", 0) == 0)
            Ln_min = vector_after(in);
    }
    for (auto& [key, L] : notes) {
        L.resize(std::max(L.size(), Ln_min.size()), 0);
        for (size_t k = 0; k < Ln_min.size(); ++k)
            L[k] += Ln_min[k];
        while (!L.empty() && L.back() == 0)
            L.pop_back();
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

} // namespace

TEST(HostRemote, PadsActThroughTheBundleAndNeverLeaveIt)
{
    const Scratch_folder scratch(std::filesystem::temp_directory_path(), "quorvel_host_remote");
    const auto& dir = scratch.path();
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
}

// A progression whose common tones are held moves the lattice a syntonic comma
// a cycle: after 18 cycles the chord sounds far beyond what one note-on's
// coordinates carry. "Save chord 1", "Reset notes" and "Load chord 1" on the
// pads sound it again at the keys and bends it had, at the same lattice
// points ("Save chord 2" writes them again).
TEST(HostRemote, AChordSavedFarFromTheOriginLoadsBackAsItSounded)
{
    const Scratch_folder scratch(std::filesystem::temp_directory_path(), "quorvel_host_drift");
    const auto& dir = scratch.path();
    const auto chords = dir / "quorvel" / "chords";
    std::filesystem::create_directories(chords);
    const Scoped_env home("HOME", dir.string());
    const auto scan = dir / "scan.state";
    Write_scan_state(dir, scan);
    ASSERT_FALSE(HasFatalFailure());

    // C E G, C F A, D F A, D G B, ... C E G: one chord a block, the keys
    // that stay held.
    const std::vector<std::vector<int>> cycle = { { 60, 64, 67 }, { 60, 65, 69 }, { 62, 65, 69 }, { 62, 67, 71 } };
    std::vector<std::vector<int>> progression;
    for (int c = 0; c < 18; ++c)
        progression.insert(progression.end(), cycle.begin(), cycle.end());
    progression.push_back(cycle[0]);
    std::vector<std::string> args = { "--load-state", scan.string() };
    std::vector<std::string> events;
    std::vector<int> held;
    int block = 0;
    auto event = [&](int b, int status, int key, int vel) {
        char text[32];
        std::snprintf(text, sizeof text, "%d:%02X %02X %02X", b, status, key, vel);
        events.emplace_back(text);
    };
    for (const std::vector<int>& chord : progression) {
        for (int k : held)
            if (std::find(chord.begin(), chord.end(), k) == chord.end())
                event(block, 0x80, k, 0);
        for (int k : chord)
            if (std::find(held.begin(), held.end(), k) == held.end())
                event(block, 0x90, k, 100);
        held = chord;
        ++block;
    }
    // Each pad is acted on by the manager's tick during the pause that
    // follows its block; the next block plays what it queued.
    const int save = block + 1, reset = save + 1, load = reset + 2, save_again = load + 2, blocks = save_again + 2;
    for (const auto& [b, pad] : { std::pair { save, 39 }, { reset, 51 }, { load, 36 }, { save_again, 48 } }) {
        event(b, 0x99, pad, 100);
        for (const std::string& a : { std::string("--pause"), std::to_string(b + 1) + ":0.5" })
            args.push_back(a);
    }
    args.insert(args.end(), { "--blocks", std::to_string(blocks), durivu });
    args.insert(args.end(), events.begin(), events.end());

    const ToolResult r = runTool(host, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Sounding> sounding = Sounding_by_block(r, blocks);
    const std::string saved = Read(chords / "list_notes_1.chord");
    const auto points = Chord_points(saved);
    ASSERT_FALSE(points.empty()) << saved;
    bool far = false;
    for (const auto& [key, L] : points)
        for (int x : L)
            far = far || x > 63 || x < -63;
    EXPECT_TRUE(far) << "the progression no longer carries the chord far out:\n" << saved;

    const auto before = Keys_and_bends(sounding[static_cast<size_t>(save)]);
    EXPECT_EQ(before.size(), points.size());
    EXPECT_TRUE(sounding[static_cast<size_t>(reset + 1)].empty()) << "Reset notes left notes sounding";
    EXPECT_EQ(Keys_and_bends(sounding[static_cast<size_t>(load + 1)]), before) << r.out;
    EXPECT_EQ(Chord_points(Read(chords / "list_notes_2.chord")), points) << saved << r.out;
}
