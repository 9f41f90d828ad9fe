// State and parameters as a host drives them: set through the bundle's
// parameters, saved to a file, loaded into a new instance with no editor.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/own_display.h"
#include "common/repeated.h"
#include "hub/state_rows.h"
#include "common/scratch_folder.h"
#include "host_paths.h"
#include "relay_port_turn.h"
#include "pages/page_rows.h"
#include "run_tool.h"
#include "saved_state.h"

namespace {

std::vector<std::string> outLines(const ToolResult& r)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = r.out.find('\n', from)) != std::string::npos; from = at + 1)
        if (r.out.compare(from, 4, "out ") == 0)
            lines.push_back(r.out.substr(from, at - from));
    return lines;
}

// The run's line on instance 0: its events, and an instrument's audio peak.
std::string instanceSummary(const ToolResult& t)
{
    const std::size_t at = t.out.find("\ninstance 0: ");
    return at == std::string::npos ? std::string() : t.out.substr(at + 1, t.out.find('\n', at + 1) - at - 1);
}

const std::vector<std::string> chord { "1:90 43 64", "2:90 47 64", "3:90 4A 64", "4:80 43 00" };

// No pause before the chord: a host that sets a parameter or restores a state
// before it plays hears it from the first block, however loaded the machine.
std::vector<std::string> with(std::vector<std::string> front)
{
    front.push_back(durivu);
    front.insert(front.end(), chord.begin(), chord.end());
    return front;
}

} // namespace

TEST(HostState, ListsTheSixParametersWithTheirRangesAndDefaults)
{
    const ToolResult r = runTool(host, { "--info", "--params", durivu });
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : { "param 0: 0 Tuning_temperament = Adaptative (Adaptative..",
                              "param 0: 1 Tuning_leader = On (Off..On, default On)",
                              "param 0: 2 Tuning_i_dim = 2357,11,13 (Total quorvel..2357,11,13,17, default 2357,11,13)",
                              "param 0: 3 Tuning_N_keys = 12 keys/oct. (12 keys/oct...4,7,12,keys/oct., default 12 keys/oct.)",
                              "param 0: 4 EdSyn_choix_PC = 121 (1..127, default 121)",
                              "param 0: 5 Midi_choix_PC = 1 (0..127, default 1)" })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// The temperament parameter changes the bends of the next block with no editor
// open; a state saved from that instance, loaded into a fresh one, makes it
// re-tune exactly as the first.
TEST(HostState, TheTemperamentParameterAndARestoredStateRetuneWithoutAnEditor)
{
    const Scratch_folder scratch(std::filesystem::temp_directory_path(), "quorvel_host_state");
    const auto& dir = scratch.path();
    const std::string state = (dir / "a.state").string();

    const ToolResult plain = runTool(host, with({}));
    const ToolResult a = runTool(host, with({ "--param", "Tuning_temperament=5", "--param", "Tuning_i_dim=2",
                                              "--param", "Tuning_N_keys=1", "--save-state", state }));
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(outLines(plain), outLines(a)) << "the parameters changed nothing";
    EXPECT_NE(a.out.find("param 0/0: Tuning_temperament = "), std::string::npos) << a.out;

    const ToolResult b = runTool(host, with({ "--load-state", state }));
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(outLines(a), outLines(b));

    // Between blocks too: the change shows from the block after it, with no
    // time given to the plug-in's message thread but what a host gives it.
    const ToolResult late = runTool(host, with({ "--param", "Tuning_temperament=5@2" }));
    ASSERT_EQ(late.status, 0) << late.err;
    const auto pl = outLines(plain), ll = outLines(late);
    auto block = [](const std::vector<std::string>& lines, int b) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind("out 0/" + std::to_string(b) + "+", 0) == 0)
                out.push_back(l);
        return out;
    };
    EXPECT_EQ(block(pl, 1), block(ll, 1));
    EXPECT_NE(block(pl, 2), block(ll, 2));

    // A file that is not a state is refused, and nothing plays.
    const std::string junk = (dir / "junk.state").string();
    { std::FILE* f = std::fopen(junk.c_str(), "wb"); std::fputs("<Other a=\"1\"/>", f); std::fclose(f); }
    const ToolResult j = runTool(host, with({ "--load-state", junk }));
    EXPECT_EQ(j.status, 2) << j.err;
    EXPECT_TRUE(outLines(j).empty());
}

namespace {

namespace fs = std::filesystem;


// What the host reads back of the six parameters after the restore.
std::vector<std::string> parameterLines(const ToolResult& r)
{
    std::vector<std::string> lines;
    for (const std::string& l : r.outLines())
        if (l.rfind("param 0: ", 0) == 0 && l.size() > 9 && l[9] >= '0' && l[9] <= '5' && l[10] == ' ')
            lines.push_back(l.substr(0, l.find(" (")));
    return lines;
}

} // namespace

// A project reloaded is the project that was saved. Every attribute of the
// state is set apart from its default (the sound numbers among them match no
// row of their tables), or every one at its default; one host saves it, a
// fresh one restores it as it opens the instance, plays five seconds of
// blocks in real time (the manager's fifty ticks, the twentieth among them),
// with or without the editor open, and saves again: the same bytes, and the
// host reads back the six parameters as the state holds them. One attribute
// differs, by design: the defaults hold the built-in synthesizer switched on,
// as a MIDI effect saves it in its first two seconds; the effect plays no
// synthesizer, and its twentieth tick after the restore switches it off, as
// in a fresh instance, so that its page does not offer one.
//
// With an editor open, what it paints writes some attributes: the two plot
// panels of its first page put their places into their windows' rectangles
// (a plot detached opens where its panel was), and every paint of the
// lattice plot makes its extent the box of what it drew. The changed state
// holds such values: the panels' places and the box its own settings draw.
// The defaults are not reloaded with an editor: their panels' places are not
// those of the first page.
TEST(HostState, AReloadedProjectSavesBackTheSameBytesAfterFiveSecondsOfPlay)
{
    // The changed project has the connection on, with the editor open: it
    // keeps off another test's relay, which would hear it and be heard.
    ASSERT_TRUE(Take_the_relay_ports_turn()) << "another run of the suite kept the relay's port";
    const fs::path dir = fs::path(QUORVEL_BINARY_DIR) / "artefacts" / "host_reload";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path data = fs::path(QUORVEL_SOURCE_DIR) / "tests" / "data" / "state";

    struct State
    {
        const char* name;
        bool withEditor;
        std::vector<std::string> parameters;
    };
    const std::vector<State> states = {
        { "all_changed", true,
          { "param 0: 0 Tuning_temperament = Charme", "param 0: 1 Tuning_leader = Off",
            "param 0: 2 Tuning_i_dim = 2357", "param 0: 3 Tuning_N_keys = 6 keys/oct.",
            "param 0: 4 EdSyn_choix_PC = 50", "param 0: 5 Midi_choix_PC = 60" } },
        { "defaults", false,
          { "param 0: 0 Tuning_temperament = Adaptative", "param 0: 1 Tuning_leader = On",
            "param 0: 2 Tuning_i_dim = 2357,11,13", "param 0: 3 Tuning_N_keys = 12 keys/oct.",
            "param 0: 4 EdSyn_choix_PC = 121", "param 0: 5 Midi_choix_PC = 1" } },
    };
    {
        // The changed file changes every attribute, each to a value its widget can show.
        const auto changed = juce::parseXML(juce::File((data / "all_changed.xml").string()));
        const auto defaults = juce::parseXML(juce::File((data / "defaults.xml").string()));
        ASSERT_NE(changed, nullptr);
        ASSERT_NE(defaults, nullptr);
        ASSERT_EQ(changed->getNumAttributes(), 214);
        ASSERT_EQ(defaults->getNumAttributes(), 214);
        for (int i = 0; i < 214; ++i) {
            EXPECT_EQ(changed->getAttributeName(i), defaults->getAttributeName(i));
            EXPECT_NE(changed->getAttributeValue(i), defaults->getAttributeValue(i)) << changed->getAttributeName(i);
        }
    }
    const bool display = Have_display();

    struct Run
    {
        std::string label;
        fs::path first, second;
        const State* state;
        bool effect = false;
        std::future<ToolResult> result;
    };
    std::vector<Run> runs;
    for (const auto& [bundleName, bundle] : { std::pair { "effect", durivu }, std::pair { "instrument", synth } })
        for (const State& st : states) {
            // Set and saved once.
            const fs::path first = dir / (std::string(bundleName) + "_" + st.name + ".state");
            const ToolResult saved = runTool(host, { "--load-plugin-state", (data / (std::string(st.name) + ".xml")).string(),
                                                     "--blocks", "1", "--save-state", first.string(), bundle });
            ASSERT_EQ(saved.status, 0) << saved.err;
            for (const bool editor : { false, true }) {
                if (editor && (!display || !st.withEditor))
                    continue;
                Run run;
                run.label = std::string(bundleName) + ", " + st.name + (editor ? ", editor open" : ", no editor");
                run.first = first;
                run.second = dir / (std::string(bundleName) + "_" + st.name + (editor ? "_editor" : "") + "_again.state");
                run.state = &st;
                run.effect = bundle == durivu;
                // 470 blocks of 512 samples at 48 kHz: five seconds.
                std::vector<std::string> args { "--load-state", first.string(), "--params", "--realtime", "--blocks", "470",
                                                "--save-state", run.second.string() };
                if (editor)
                    args.insert(args.end(), { "--editor", "5" });
                // The effect's twentieth tick comes in the five seconds on a
                // machine that is not starved; where it comes later, the save
                // waits for what it does rather than catch the switch before it.
                if (run.effect && std::string(st.name) == "defaults")
                    args.insert(args.end(), { "--wait-state", "Tuning_opt_ondrix=0@469" });
                args.push_back(bundle);
                run.result = std::async(std::launch::async, [args, editor] { return runTool(host, args, editor); });
                runs.push_back(std::move(run));
            }
        }
    if (!display)
        std::cout << "no display: the runs with an editor need xvfb-run -a\n";

    for (Run& run : runs) {
        SCOPED_TRACE(run.label);
        const ToolResult r = run.result.get();
        ASSERT_EQ(r.status, 0) << r.err;
        const auto want = ownState(run.first), got = ownState(run.second);
        ASSERT_NE(want, nullptr);
        ASSERT_NE(got, nullptr);
        const bool synthesizer_off = run.effect && std::string(run.state->name) == "defaults";
        EXPECT_EQ(differences(*want, *got), synthesizer_off ? "Tuning_opt_ondrix: 1 became 0\n" : "");
        if (!synthesizer_off)
            EXPECT_TRUE(fileBytes(run.first) == fileBytes(run.second)) << "the saved states differ";
        EXPECT_EQ(parameterLines(r), run.state->parameters);
        // What was loaded from the plug-in's own file is what the first save holds.
        const auto file = juce::parseXML(juce::File((data / (std::string(run.state->name) + ".xml")).string()));
        ASSERT_NE(file, nullptr);
        if (std::string(run.state->name) == "all_changed")
            EXPECT_EQ(differences(*file, *want), "");
    }
}

// An integer outside a parameter's range is refused with the range, before
// anything plays; a choice's index likewise.
TEST(HostState, AParameterValueOutsideItsRangeIsRefusedWithTheRange)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "Midi_choix_PC=200", "--param: Midi_choix_PC takes 0..127, not 200" },
        { "EdSyn_choix_PC=0", "--param: EdSyn_choix_PC takes 1..127, not 0" },
        { "Tuning_i_dim=6", "--param: Tuning_i_dim takes 0..5, not 6" },
        { "Tuning_leader=-1", "--param: Tuning_leader takes 0..1, not -1" },
    };
    for (const auto& [param, reason] : cases) {
        const ToolResult r = runTool(host, { "--param", param, durivu, "1:90 43 64" });
        EXPECT_EQ(r.status, 2) << param;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("out 0/"), std::string::npos) << "played after a refused value";
    }
    const ToolResult ok = runTool(host, { "--param", "Midi_choix_PC=127", "--param", "Tuning_i_dim=5", durivu, "1:90 43 64" });
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("param 0/0: Midi_choix_PC = 127"), std::string::npos) << ok.out;
}

// Whatever is asked for before a block the run never reaches is refused before
// anything plays, a parameter as much as a read or a save: a run that ended
// without it must not pass for one that had it. A parameter may still be set
// for the block after the last (right before the save).
TEST(HostState, WhatIsAskedForPastTheLastBlockIsRefused)
{
    const struct
    {
        std::vector<std::string> args;
        std::string refusal;  // empty: it plays
    } cases[] = {
        { { "--param", "Tuning_i_dim=2@4" }, "--param Tuning_i_dim@4: past the 3 blocks to play" },
        { { "--param", "all/Tuning_i_dim=2@40" }, "--param Tuning_i_dim@40: past the 3 blocks to play" },
        { { "--read-param", "Tuning_i_dim@3" }, "past the 3 blocks to play" },
        { { "--wait-state", "Tuning_opt_ondrix=0@4" }, "--wait-state Tuning_opt_ondrix@4: past the 3 blocks to play" },
        { { "--param", "Tuning_i_dim=2@3" }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), { "--blocks", "3", durivu, "1:90 43 64" });
        const ToolResult r = runTool(host, args);
        if (c.refusal.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("param 0/3: Tuning_i_dim = 2"), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("out 0/"), std::string::npos) << "played what was asked for in vain";
    }
}

// A wait for what the plug-in does in its own time ends once its state holds
// it, or within its bound in a failure that names what it waited for and what
// the state held, and nothing more is played; an end file ends the blocks
// where it appears.
TEST(HostState, AWaitOnThePluginsStateEndsWhenItHoldsOrSaysWhatItFound)
{
    const struct
    {
        std::string wait;
        std::string said;  // on standard output when it holds, else on standard error
    } cases[] = {
        // The effect's twentieth tick switches its built-in synthesizer off.
        { "Tuning_opt_ondrix=0@2:60", "state 0/2: Tuning_opt_ondrix holds 0\n" },
        { "Tuning_opt_ondrix=7@2:0.5", "--wait-state before block 2: instance 0's Tuning_opt_ondrix did not become 7 "
                                       "within 0.5 s (last: 1)" },
        { "No_such_thing=1@2:0.5", "instance 0's No_such_thing did not become 1 within 0.5 s (last: no attribute "
                                   "No_such_thing)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        const ToolResult r = runTool(host, { "--wait-state", c.wait, "--blocks", "3", durivu, "2:90 43 64" });
        const bool holds = c.said.rfind("state ", 0) == 0;
        EXPECT_EQ(r.status, holds ? 0 : 1) << r.err;
        EXPECT_NE((holds ? r.out : r.err).find(c.said), std::string::npos) << r.out << r.err;
        // The note of block 2 comes after the wait, or not at all.
        EXPECT_EQ(r.out.find("out 0/2+0: 9") != std::string::npos, holds) << r.out;
        EXPECT_EQ(r.out.find("processed 3 blocks") != std::string::npos, holds) << r.out;
    }

    const fs::path end = artefacts() / "host_end_file";
    std::ofstream(end).put('\n');
    const ToolResult ended = runTool(host, { "--end-file", end.string(), "--blocks", "3", durivu, "90 43 64" });
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(ended.out.find("processed 0 blocks"), std::string::npos) << ended.out;
    EXPECT_EQ(ended.out.find("out 0/"), std::string::npos) << ended.out;
    fs::remove(end);
}

// JUCE's VST3 hosting drops, without a word, a state that is not its own
// wrapping of a plug-in's (binary XML with an IComponent element), and the
// plug-in side an empty one: the host program refuses such a file and says
// why, instead of reporting it loaded when the plug-in never saw it.
TEST(HostState, AStateFileTheHostingWouldDropIsRefusedNotReportedLoaded)
{
    const Scratch_folder scratch(std::filesystem::temp_directory_path(), "quorvel_host_dropped");
    const auto& dir = scratch.path();
    auto binaryXml = [](const juce::XmlElement& xml) {
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary(xml, b);
        return std::string(static_cast<const char*>(b.getData()), b.getSize());
    };
    auto binaryText = [](const std::string& text) {
        std::string b("VC2!", 4);
        const auto n = static_cast<std::uint32_t>(text.size() + 1);
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>(n >> (8 * i)));
        return b + text + '\0';
    };
    juce::XmlElement noComponent("VST3PluginState");
    juce::XmlElement textlessComponent("VST3PluginState");
    textlessComponent.createNewChildElement("IComponent");
    // JUCE's base64 form of no bytes: their count, a dot and nothing.
    juce::XmlElement emptyComponent("VST3PluginState");
    emptyComponent.createNewChildElement("IComponent")->addTextElement("0.");
    const std::string dropped = "is not a host's state";
    const struct
    {
        const char* name;
        std::string bytes;
        const char* option;
        std::string reason;
    } cases[] = {
        { "empty.state", "", "--load-state", dropped },
        { "garbage.state", "not a state at all, just words", "--load-state", dropped },
        // JUCE's binary XML header alone: its mark and a length.
        { "eight.state", std::string("VC2!\x10\x00\x00\x00", 8), "--load-state", dropped },
        { "no_component.state", binaryXml(noComponent), "--load-state", dropped },
        { "textless_component.state", binaryXml(textlessComponent), "--load-state", dropped },
        { "empty_component.state", binaryXml(emptyComponent), "--load-state", "holds an empty plug-in state" },
        { "empty.xml", "", "--load-plugin-state", "is empty: nothing to load" },
        // JUCE's reader would recurse through it here, before any plug-in.
        { "deep.state", binaryText("<VST3PluginState>" + Repeated("<a>", 40000)), "--load-state",
          "nests its XML deeper than a host's state" },
        { "hidden_deep.state", binaryText("<VST3PluginState x=\"\xC2\" y=\">" + Repeated("<a>", 40000)), "--load-state",
          "nests its XML deeper than a host's state" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / c.name).string();
        std::ofstream(file, std::ios::binary) << c.bytes;
        const ToolResult r = runTool(host, { c.option, file, durivu, "1:90 43 64" });
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("'" + file + "' " + c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("loaded"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("out 0/"), std::string::npos) << "played after a refused state";
    }
    // Refused while the blocks play, before block 2 of 4: the run stops there,
    // and says it played two blocks.
    const ToolResult late = runTool(host, { "--load-state", (dir / "garbage.state").string() + "@2", durivu,
                                            "1:90 43 64", "3:80 43 00" });
    EXPECT_EQ(late.status, 2);
    EXPECT_NE(late.out.find("out 0/1+0: "), std::string::npos) << late.out;
    EXPECT_NE(late.out.find("processed 2 blocks of "), std::string::npos) << late.out;
}

// A project whose plug-in state nests 40,000 levels deep (about 700 KB, under
// the plug-in's own limit of a size) is refused by either bundle with its
// message, as any state it cannot take; the instance keeps its settings and
// plays the notes after it as a fresh one does.
TEST(HostState, AStateNestedFortyThousandDeepIsRefusedAndTheInstancePlaysOn)
{
    const Scratch_folder scratch(std::filesystem::temp_directory_path(), "quorvel_host_deep");
    const auto& dir = scratch.path();
    const std::string deep = (dir / "deep.xml").string(), hidden = (dir / "hidden.xml").string();
    std::ofstream(deep) << "<Params Tuning_temperament=\"5\">" + Repeated("<Params>", 40000) + Repeated("</Params>", 40001);
    // Its levels hidden behind a quote that a broken UTF-8 sequence takes with it.
    std::ofstream(hidden) << "<Params Tuning_name_server_IP=\"\xC2\" Tuning_temperament=\">" + Repeated("<Params>", 40000);
    const struct
    {
        const std::string& file;
        const char* message;
    } states[] = {
        { deep, "Error (in parameters): the host's state nests its elements deeper than 16 levels; nothing restored\n" },
        { hidden, "Error (in parameters): the host's state is not text in UTF-8; nothing restored\n" },
    };
    for (const std::string& bundle : { durivu, synth }) {
        for (const auto& state : states) {
            SCOPED_TRACE(bundle + " " + state.file);
            const std::vector<std::string> notes { bundle, "1:90 43 64", "2:90 47 64", "3:80 43 00" };
            std::vector<std::string> args { "--load-plugin-state", state.file };
            args.insert(args.end(), notes.begin(), notes.end());
            const ToolResult r = runTool(host, args);
            const ToolResult plain = runTool(host, notes);
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(plain.status, 0) << plain.err;
            EXPECT_NE(r.out.find(state.message), std::string::npos) << r.out;
            // The effect's events, and the instrument's sound (its audio peak).
            EXPECT_EQ(outLines(r), outLines(plain));
            EXPECT_FALSE(instanceSummary(plain).empty()) << plain.out;
            EXPECT_EQ(instanceSummary(r), instanceSummary(plain));
        }
    }
}

// The host program turned a plug-in state file into what the hosting hands
// the plug-in by writing the tree it had read through JUCE's one-line
// writer, which dies on text before an element with children, or before an
// element whose attributes run past a line. Such files reach the plug-in as
// they are, and the plug-in reads them as it reads any state: here, the
// lowest output channel they hold, and nothing of the elements it does not
// know.
TEST(HostState, APluginStateWithTextBeforeAnElementIsLoadedAsThePluginReadsIt)
{
    const Scratch_folder scratch(std::filesystem::temp_directory_path(), "quorvel_host_text_first");
    const auto& dir = scratch.path();
    const std::string plain = (dir / "plain.xml").string();
    std::ofstream(plain) << "<Params Tuning_ch_out_min=\"5\"/>";
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        { "children.xml", "<Params Tuning_ch_out_min=\"5\">x<a><b/></a></Params>" },
        { "attributes.xml", "<Params Tuning_ch_out_min=\"5\">x<a aaaaaaaaaaaaaaaaaaaa=\"1\" "
                            "bbbbbbbbbbbbbbbbbbbbbbbbb=\"2\" ccccccccccccccccccccccc=\"3\" dddddddddd=\"4\"/></Params>" },
    };
    for (const std::string& bundle : { durivu, synth }) {
        const std::vector<std::string> notes { bundle, "1:90 43 64", "2:90 47 64", "3:80 43 00" };
        auto run = [&](const std::string& state) {
            std::vector<std::string> args { "--load-plugin-state", state };
            args.insert(args.end(), notes.begin(), notes.end());
            return runTool(host, args);
        };
        const ToolResult want = run(plain);
        ASSERT_EQ(want.status, 0) << want.err;
        // The effect plays on channel 6 and up, not on the default 1.
        if (bundle == durivu)
            EXPECT_NE(want.out.find("out 0/1+0: 95 43 64"), std::string::npos) << want.out;
        for (const auto& c : cases) {
            SCOPED_TRACE(bundle + " " + c.name);
            const std::string file = (dir / c.name).string();
            std::ofstream(file) << c.text;
            const ToolResult r = run(file);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("plug-in state 0: loaded " + file), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Error (in parameters)"), std::string::npos) << r.out;
            EXPECT_EQ(outLines(r), outLines(want));
            EXPECT_EQ(instanceSummary(r), instanceSummary(want));
        }
    }
}

// A restored program of the built-in synthesizer that its host parameter
// cannot show (128, past the parameter's 127) stays the instance's program
// when the editor opens: the state saved after the opening holds the sound
// selection as loaded, the same as an instance that never opened its editor.
TEST(HostState, AProgramTheHostParameterCannotShowSurvivesTheEditorOpening)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    const fs::path dir = artefacts() / "host_program_128";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path own = dir / "program_128.xml";
    {
        std::FILE* f = std::fopen(own.string().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("<Params EdSyn_choix_category=\"1\" EdSyn_choix_name=\"2\" EdSyn_choix_PC=\"128\"/>", f);
        std::fclose(f);
    }
    const char* const sound[] = { "EdSyn_choix_category", "EdSyn_choix_name", "EdSyn_choix_PC" };
    for (const auto& [bundleName, bundle] : { std::pair { "effect", durivu }, std::pair { "instrument", synth } }) {
        SCOPED_TRACE(bundleName);
        const fs::path closed = dir / (std::string(bundleName) + "_no_editor.state");
        const fs::path opened = dir / (std::string(bundleName) + "_editor.state");
        const ToolResult a = runTool(host, { "--load-plugin-state", own.string(), "--blocks", "2", "--save-state",
                                             closed.string(), bundle });
        const ToolResult b = runTool(host, { "--load-plugin-state", own.string(), "--editor", "1", "--blocks", "2",
                                             "--save-state", opened.string(), bundle },
                                     true);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const auto want = ownState(closed), got = ownState(opened);
        ASSERT_NE(want, nullptr);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(want->getIntAttribute("EdSyn_choix_PC"), 128);
        for (const char* name : sound)
            EXPECT_EQ(got->getStringAttribute(name), want->getStringAttribute(name)) << name;
    }
}

// A host that sets the six parameters and saves its project at once (no
// message loop runs in between, and the plug-in's own message thread has had
// no time) saves the same state as a host that let the plug-in apply them first.
TEST(HostState, ASaveRightAfterTheParametersChangeHoldsThem)
{
    const fs::path dir = artefacts() / "host_save_at_once";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<std::pair<std::string, int>> six = { { "Tuning_temperament", 3 }, { "Tuning_leader", 0 },
                                                           { "Tuning_i_dim", 2 },       { "Tuning_N_keys", 1 },
                                                           { "EdSyn_choix_PC", 74 },    { "Midi_choix_PC", 60 } };
    for (const auto& [bundleName, bundle] : { std::pair { "effect", durivu }, std::pair { "instrument", synth } }) {
        SCOPED_TRACE(bundleName);
        const fs::path given_time = dir / (std::string(bundleName) + "_given_time.state");
        const fs::path at_once = dir / (std::string(bundleName) + "_at_once.state");
        std::vector<std::string> first { "--blocks", "2" }, last { "--blocks", "2" };
        for (const auto& [name, value] : six) {
            first.insert(first.end(), { "--param", name + "=" + std::to_string(value) + "@0" });
            last.insert(last.end(), { "--param", name + "=" + std::to_string(value) + "@2" });
        }
        first.insert(first.end(), { "--save-state", given_time.string(), bundle });
        last.insert(last.end(), { "--save-state", at_once.string(), bundle });
        const ToolResult a = runTool(host, first);
        const ToolResult b = runTool(host, last);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_NE(b.out.find("param 0/2: EdSyn_choix_PC = 74"), std::string::npos) << b.out;
        const auto want = ownState(given_time), got = ownState(at_once);
        ASSERT_NE(want, nullptr);
        ASSERT_NE(got, nullptr);
        for (const auto& [name, value] : six)
            EXPECT_EQ(got->getIntAttribute(name, -1), value) << name;
        EXPECT_EQ(differences(*want, *got), "");
    }
}

namespace {

// A project whose every number slider holds what the slider cannot show (past
// an end, or between two steps where its number has steps finer than the
// slider's) and every real number box more digits than the box shows, each
// inside the bounds a restore keeps: attribute and value.
std::vector<std::pair<std::string, std::string>> unshowableValues()
{
    std::vector<std::pair<std::string, std::string>> values;
    for (int n = 0; n < quorvel_pages::n_pages; ++n)
        for (const quorvel_pages::Row& row : quorvel_pages::page_info(n).rows) {
            const State_row* r = row.binding != nullptr ? Find_state_row(row.binding) : nullptr;
            if (r == nullptr || r->count != nullptr || r->choice || r->measured || r->type == State_type::s)
                continue;
            const bool whole = r->type == State_type::i || r->type == State_type::ai;
            const auto inside = [r](double v) { return v >= r->lo && v <= r->hi; };
            const auto text = [whole](double v) {
                return whole ? juce::String(static_cast<int>(v)).toStdString() : juce::String(v, 7).toStdString();
            };
            if (row.kind == quorvel_pages::Kind::Text && row.number == quorvel_pages::Number::real) {
                const double v = std::clamp(0.1234567, r->lo, r->hi);
                if (v == 0.1234567)
                    values.emplace_back(row.binding, text(v));
            } else if (row.kind == quorvel_pages::Kind::Slider) {
                const double below = row.min - (whole ? 1.0 : row.step / 3.0), above = row.max + (whole ? 1.0 : row.step / 3.0);
                const double between = row.min + row.step * 1.25;
                if (inside(below))
                    values.emplace_back(row.binding, text(below));
                else if (inside(above))
                    values.emplace_back(row.binding, text(above));
                else if (!whole && row.step > 0.0 && between < row.max && inside(between))
                    values.emplace_back(row.binding, text(between));
            } else if (row.kind == quorvel_pages::Kind::Slider2) {
                // The maximum's attribute is the minimum's with "max" for "min".
                std::string high = row.binding;
                if (high.size() < 3 || high.compare(high.size() - 3, 3, "min") != 0)
                    continue;
                high.replace(high.size() - 3, 3, "max");
                const State_row* r2 = Find_state_row(high);
                if (r2 != nullptr && inside(row.min - 1.0) && row.max + 1.0 <= r2->hi) {
                    values.emplace_back(row.binding, text(row.min - 1.0));
                    values.emplace_back(high, text(row.max + 1.0));
                }
            }
        }
    return values;
}

} // namespace

// Opening the editor writes nothing into the project: a state saved with the
// editor open holds what one saved without it holds, from the defaults and
// from a project of values the widgets cannot show (those of
// unshowableValues). The refreshes show what they can and write nothing back.
// Only what the editor's paints recompute may differ: the two plot panels'
// places and the box the lattice plot draws.
TEST(HostState, OpeningTheEditorChangesNoSetting)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    // Four hosts at once, two of them with an editor: on an X server of this
    // test's own, not on the display the whole suite shares.
    Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    const fs::path dir = artefacts() / "host_editor_opening";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto values = unshowableValues();
    {
        const std::set<std::string> names = [&] {
            std::set<std::string> n;
            for (const auto& v : values)
                n.insert(v.first);
            return n;
        }();
        // Those named where the fault was met are among them.
        for (const char* name : { "Pitch_I0", "Tuning_shift_key_min", "Tuning_shift_key_max", "Pitch_r" })
            EXPECT_EQ(names.count(name), 1u) << name;
        EXPECT_GE(values.size(), 30u);
    }
    const fs::path unshowable = dir / "unshowable.xml";
    {
        juce::XmlElement params("Params");
        for (const auto& [name, value] : values)
            params.setAttribute(juce::Identifier(name), juce::String(value));
        ASSERT_TRUE(params.writeTo(juce::File(unshowable.string())));
    }
    const std::set<std::string>& repainted = editorRepaints();
    struct Run
    {
        std::string label;
        fs::path closed, opened;
        bool restored;
        std::future<ToolResult> a, b;
    };
    std::vector<Run> runs;
    for (const auto& [bundleName, bundle] : { std::pair { "effect", durivu }, std::pair { "instrument", synth } })
        for (const bool restored : { false, true }) {
            Run run;
            run.label = std::string(bundleName) + (restored ? ", unshowable values" : ", defaults");
            const std::string stem = std::string(bundleName) + (restored ? "_unshowable" : "_defaults");
            run.closed = dir / (stem + "_no_editor.state");
            run.opened = dir / (stem + "_editor.state");
            run.restored = restored;
            std::vector<std::string> front;
            if (restored)
                front = { "--load-plugin-state", unshowable.string() };
            std::vector<std::string> a = front, b = front;
            a.insert(a.end(), { "--blocks", "2", "--save-state", run.closed.string(), bundle });
            b.insert(b.end(), { "--editor", "1", "--blocks", "2", "--save-state", run.opened.string(), bundle });
            run.a = std::async(std::launch::async, [a] { return runTool(host, a); });
            run.b = std::async(std::launch::async, [b] { return runTool(host, b, true); });
            runs.push_back(std::move(run));
        }
    for (Run& run : runs) {
        SCOPED_TRACE(run.label);
        const ToolResult a = run.a.get(), b = run.b.get();
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const auto closed = ownState(run.closed), opened = ownState(run.opened);
        ASSERT_NE(closed, nullptr);
        ASSERT_NE(opened, nullptr);
        // What the project holds is what was loaded, or the comparison proves nothing.
        if (run.restored)
            for (const auto& [name, value] : values)
                EXPECT_EQ(closed->getStringAttribute(juce::Identifier(name)).getDoubleValue(), std::stod(value)) << name;
        for (const std::string& name : repainted) {
            ASSERT_TRUE(closed->hasAttribute(name)) << name;
            closed->removeAttribute(juce::Identifier(name));
            opened->removeAttribute(juce::Identifier(name));
        }
        EXPECT_EQ(differences(*closed, *opened), "");
    }
}
