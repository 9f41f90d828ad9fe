// A sound chosen the two ways a host can choose it, through the MIDI-effect
// bundle: a restored state (the plug-in's own, and the host's saved one) and
// the program parameter. What a synthesizer behind the effect must receive:
// bank select, program change and the controllers on all sixteen channels,
// each a well-formed message, before the notes of their block.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/scratch_folder.h"
#include "host_paths.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

using Message_bytes = std::vector<int>;

// "out 0/B+S: HEX" lines of instance 0, per block in order.
std::map<long, std::vector<Message_bytes>> blocksOut(const ToolResult& r)
{
    std::map<long, std::vector<Message_bytes>> blocks;
    for (const auto& l : r.outLines()) {
        if (l.rfind("out 0/", 0) != 0)
            continue;
        const long block = std::stol(l.substr(6));
        Message_bytes bytes;
        for (std::size_t at = l.find(": ") + 2; at + 1 < l.size(); at += 3)
            bytes.push_back(std::stoi(l.substr(at, 2), nullptr, 16));
        blocks[block].push_back(bytes);
    }
    return blocks;
}

// The length a message with this status byte has (channel messages only).
std::size_t channelMessageLength(int status)
{
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

bool isNoteOn(const Message_bytes& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0; }

// Checks one block that carries a selection: per channel, bank select MSB,
// LSB, then the program, then the seven controllers, all before the block's
// first note; returns the program numbers (0-based) it found.
std::set<int> checkSelection(const std::vector<Message_bytes>& block, int msb, int lsb)
{
    std::set<int> programs;
    bool noteSeen = false;
    std::map<int, std::vector<int>> perChannel;  // the selection's bytes in order, per channel
    std::map<int, std::set<int>> controllers;
    for (const Message_bytes& m : block) {
        EXPECT_FALSE(m.empty());
        if (m.empty())
            continue;
        EXPECT_GE(m[0], 0x80);
        EXPECT_LT(m[0], 0xF0) << "only channel messages expected";
        EXPECT_EQ(m.size(), channelMessageLength(m[0])) << "status " << m[0];
        for (std::size_t i = 1; i < m.size(); ++i)
            EXPECT_LT(m[i], 0x80) << "data byte with its top bit set";
        if (isNoteOn(m))
            noteSeen = true;
        const int ch = m[0] & 0x0F;
        const bool bank = (m[0] & 0xF0) == 0xB0 && m.size() == 3 && (m[1] == 0x00 || m[1] == 0x20);
        const bool program = (m[0] & 0xF0) == 0xC0;
        const bool sound = (m[0] & 0xF0) == 0xB0 && m.size() == 3
                        && std::set<int> { 7, 91, 93, 92, 76, 77, 78 }.count(m[1]) == 1;
        if (bank || program || sound)
            EXPECT_FALSE(noteSeen) << "a selection message after a note of its block";
        if (bank) {
            perChannel[ch].push_back(m[1]);
            perChannel[ch].push_back(m[2]);
        }
        if (program) {
            perChannel[ch].push_back(0xC0);
            perChannel[ch].push_back(m[1]);
            programs.insert(m[1]);
        }
        if (sound)
            controllers[ch].insert(m[1]);
    }
    EXPECT_TRUE(noteSeen) << "the block's note is missing";
    EXPECT_EQ(perChannel.size(), 16u);
    for (const auto& [ch, seq] : perChannel) {
        EXPECT_EQ(seq.size(), 6u) << "channel " << ch;
        if (seq.size() != 6)
            continue;
        EXPECT_EQ(seq[0], 0x00);
        EXPECT_EQ(seq[1], msb) << "channel " << ch;
        EXPECT_EQ(seq[2], 0x20);
        EXPECT_EQ(seq[3], lsb) << "channel " << ch;
        EXPECT_EQ(seq[4], 0xC0) << "the program comes after its bank select";
    }
    EXPECT_EQ(controllers.size(), 16u);
    for (const auto& [ch, set] : controllers)
        EXPECT_EQ(set.size(), 7u) << "channel " << ch;
    return programs;
}

bool hasProgramChange(const std::vector<Message_bytes>& block)
{
    for (const Message_bytes& m : block)
        if (!m.empty() && (m[0] & 0xF0) == 0xC0)
            return true;
    return false;
}

} // namespace

// The outside synthesizer with the most sounds, restored at bank 87/64 and
// program 5, then program 7 by the host's parameter before block 2. With no
// synthesizer chosen (the default) the parameter alone selects nothing. A
// state the host saved after both restores the last choice.
TEST(HostSound, AChosenSoundLeavesOnEveryChannelBeforeTheNotes)
{
    const Scratch_folder scratch(host_scratch(), "sound");
    const fs::path& dir = scratch.path();
    const std::string own = (dir / "integra.xml").string();
    std::ofstream(own) << "<Params Midi_choix_synthe=\"3\" Midi_choix_MSB=\"87\" Midi_choix_LSB=\"64\" "
                          "Midi_choix_PC=\"5\"/>\n";
    const std::string saved = (dir / "saved.state").string();
    const std::vector<std::string> notes { "0:90 43 64", "1:80 43 00", "2:90 45 64", "3:80 45 00" };

    struct Case
    {
        const char* what;
        std::vector<std::string> options;
        std::map<long, int> programs;  // block -> the program chosen in it (0-based)
    };
    const std::vector<Case> cases = {
        { "parameter alone", { "--param", "Midi_choix_PC=7@2" }, {} },
        { "own state", { "--load-plugin-state", own }, { { 0, 4 } } },
        { "own state and parameter", { "--load-plugin-state", own, "--param", "Midi_choix_PC=7@2", "--save-state", saved },
          { { 0, 4 }, { 2, 6 } } },
        // Runs after the case that wrote it.
        { "host's saved state", { "--load-state", saved }, { { 0, 6 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.options;
        args.push_back(durivu);
        args.insert(args.end(), notes.begin(), notes.end());
        const ToolResult r = runTool(host, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto blocks = blocksOut(r);
        for (long b = 0; b < 4; ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            const auto found = blocks.find(b);
            const std::vector<Message_bytes> none;
            const std::vector<Message_bytes>& block = found != blocks.end() ? found->second : none;
            const auto want = c.programs.find(b);
            if (want == c.programs.end()) {
                EXPECT_FALSE(hasProgramChange(block));
                continue;
            }
            EXPECT_EQ(checkSelection(block, 87, 64), std::set<int> { want->second });
        }
    }
}

// A restored selection whose numbers match no row (bank 93/1 holds 50
// programs, not 60) is the user's: sent as it is before the first note, saved
// back as it was loaded, and a program of that bank chosen afterwards by the
// host's parameter sends its sound.
TEST(HostSound, ARestoredSoundOfNoRowIsSentAsItIsAndAProgramChosenAfterItSends)
{
    const Scratch_folder scratch(host_scratch(), "norow");
    const fs::path& dir = scratch.path();
    const std::string own = (dir / "norow.xml").string();
    const char* selection = "Midi_choix_synthe=\"3\" Midi_choix_bank=\"2\" Midi_choix_category=\"3\" "
                            "Midi_choix_name=\"4\" Midi_choix_MSB=\"93\" Midi_choix_LSB=\"1\" Midi_choix_PC=\"60\"";
    std::ofstream(own) << "<Params " << selection << "/>\n";
    const std::string saved = (dir / "saved.state").string();
    const ToolResult kept = runTool(host, { "--load-plugin-state", own, "--save-state", saved, durivu, "0:90 43 64" });
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(checkSelection(blocksOut(kept)[0], 93, 1), std::set<int> { 59 });
    const ToolResult again = runTool(host, { "--load-state", saved, "--param", "Midi_choix_PC=1@2", durivu, "0:90 43 64",
                                             "1:80 43 00", "2:90 45 64" });
    ASSERT_EQ(again.status, 0) << again.err;
    auto blocks = blocksOut(again);
    EXPECT_EQ(checkSelection(blocks[0], 93, 1), std::set<int> { 59 });
    EXPECT_FALSE(hasProgramChange(blocks[1]));
    EXPECT_EQ(checkSelection(blocks[2], 93, 1), std::set<int> { 0 });
}

// A plug-in state the host cannot hand over stops it before anything plays.
TEST(HostSound, APluginStateThatCannotBeHandedOverIsRefusedWithTheReason)
{
    const Scratch_folder scratch(host_scratch(), "own");
    const fs::path& dir = scratch.path();
    std::ofstream(dir / "broken.xml") << "  <Params Midi_choix_synthe=\"3\"><b></Params>";
    const std::vector<std::pair<std::string, std::string>> cases = {
        { (dir / "broken.xml").string(), "is not well-formed XML" },
        { (dir / "missing.xml").string(), "cannot read plug-in state file" },
    };
    for (const auto& [file, reason] : cases) {
        const ToolResult r = runTool(host, { "--load-plugin-state", file, durivu, "90 43 64" });
        EXPECT_EQ(r.status, 2) << file;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("out 0/"), std::string::npos) << "played after a refused state";
    }
}
