// A standard MIDI file plays through the bundle in the order it holds its
// events: a note of no length (its note-on and note-off at one tick) starts
// and ends, and no note is left sounding.

#include <gtest/gtest.h>

#include "run_tool.h"

#include <map>
#include <sstream>
#include <utility>

namespace {

// The bytes of an "out I/B+S: XX XX XX" line.
std::vector<int> Bytes_of(const std::string& line)
{
    std::vector<int> b;
    std::istringstream in(line.substr(line.find(": ") + 2));
    for (std::string tok; in >> tok;)
        b.push_back(std::stoi(tok, nullptr, 16));
    return b;
}

} // namespace

TEST(HostFileOrder, ANoteOfNoLengthStartsAndEndsInTheFilesOrder)
{
    const std::string file = std::string(QUORVEL_SOURCE_DIR) + "/tests/host/data/zero_length_note.mid";
    const ToolResult r = runTool(QUORVEL_HOST_EXE, { "--block", "64", "--midi-file", file, QUORVEL_DURIVU_BUNDLE });
    ASSERT_EQ(r.status, 0) << r.err;

    // Output channel and key of every note the bundle sends, in its order.
    std::map<std::pair<int, int>, int> sounding;
    std::vector<std::string> order;
    for (const auto& line : r.outLines()) {
        if (line.rfind("out ", 0) != 0)
            continue;
        const std::vector<int> b = Bytes_of(line);
        if (b.size() != 3 || (b[0] & 0xE0) != 0x80)
            continue;
        const auto note = std::make_pair(b[0] & 0x0F, b[1]);
        const bool on = (b[0] & 0xF0) == 0x90 && b[2] > 0;
        order.push_back((on ? "on " : "off ") + std::to_string(b[1]));
        if (on)
            ++sounding[note];
        else
            EXPECT_GT(sounding[note]--, 0) << "a note-off before its note-on: " << line << "\n" << r.out;
    }
    EXPECT_EQ(order, (std::vector<std::string> { "on 60", "off 60", "on 64", "off 64" })) << r.out;
    for (const auto& [note, n] : sounding)
        EXPECT_EQ(n, 0) << "left sounding: channel " << note.first << " key " << note.second;
}
