// The octaves of the plots follow the built-in synthesizer's sound as a host
// drives it with no editor open, and a restored state keeps its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <juce_core/juce_core.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/own_display.h"
#include "common/scratch_folder.h"
#include "host_paths.h"
#include "run_tool.h"
#include "saved_state.h"

namespace {

// The instance's own state inside the host's state file, as XML text: the
// host keeps it as a JUCE memory block in text form.
std::string Instance_state(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const auto open = text.find("<IComponent>"), close = text.find("</IComponent>");
    if (open == std::string::npos || close == std::string::npos)
        return {};
    const auto begin = open + std::string("<IComponent>").size();
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(juce::String(text.substr(begin, close - begin))))
        return {};
    // Its XML text follows a short binary header.
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

std::string Octaves(const std::string& state)
{
    std::string out;
    for (const char* name : { "Tunplot_o_min", "Tunplot_o_max", "Netplot_o_min", "Netplot_o_max" }) {
        const std::string key = std::string(name) + "=\"";
        const auto at = state.find(key);
        out += std::string(name) + "=" + (at == std::string::npos ? "?" : state.substr(at + key.size(), state.find('"', at + key.size()) - at - key.size())) + " ";
    }
    return out;
}

} // namespace

TEST(HostOctaves, TheHostsSoundSetsThePlotsOctavesAndARestoredStateKeepsItsOwn)
{
    const Scratch_folder scratch(std::filesystem::temp_directory_path(), "quorvel_host_octaves");
    const auto& dir = scratch.path();
    const auto fresh = dir / "fresh.state", flute = dir / "flute.state", again = dir / "again.state";

    const ToolResult a = runTool(host, { "--save-state", fresh.string(), durivu });
    const ToolResult b = runTool(host, { "--param", "EdSyn_choix_PC=74", "--save-state", flute.string(), durivu });
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The default sound's octaves (sinus, 2 to 9), as its editor would show them.
    EXPECT_EQ(Octaves(Instance_state(fresh)), "Tunplot_o_min=2 Tunplot_o_max=9 Netplot_o_min=2 Netplot_o_max=9 ");
    // The flutes' octaves, on both plots.
    EXPECT_EQ(Octaves(Instance_state(flute)), "Tunplot_o_min=4 Tunplot_o_max=8 Netplot_o_min=4 Netplot_o_max=8 ");

    // A restored state re-selects its sound (121) and keeps its octaves.
    const ToolResult c = runTool(host, { "--load-state", fresh.string(), "--save-state", again.string(), durivu });
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(Octaves(Instance_state(again)), Octaves(Instance_state(fresh)));
}

// A project whose plots show octaves 6 to 9 and 9 to 10, loaded into a host
// that opened the editor, saved 4..9 and 8..10: each two-value slider took its
// minimum held under its old maximum and wrote it back. Every pair of a
// project, above what the sliders are built with, comes back from an editor
// opened, closed and opened again. (The lattice's extents along 3, 5 and 7
// are left out: each paint of the lattice plot sets them to what it drew.)
TEST(HostOctaves, EveryRangeOfAProjectComesBackFromItsEditorOpenedAndReopened)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    // An X server of its own: nothing else's windows take the editor's place.
    Private_display display;
    ASSERT_TRUE(display.ok()) << "no X server of the test's own";
    const Scratch_folder scratch(std::filesystem::temp_directory_path(), "quorvel_host_pairs");
    const auto& dir = scratch.path();
    const std::pair<const char*, int> pairs[] = {
        { "Tuning_shift_key_min", 8 }, { "Tuning_shift_key_max", 15 }, { "Tunplot_o_min", 6 },
        { "Tunplot_o_max", 9 },        { "Netplot_o_min", 9 },         { "Netplot_o_max", 10 },
    };
    const auto own = dir / "pairs.xml";
    {
        std::ofstream out(own);
        out << "<Params";
        for (const auto& [name, value] : pairs)
            out << ' ' << name << "=\"" << value << '"';
        out << "/>";
    }
    for (const auto& [name, bundle] : { std::pair { "effect", durivu }, std::pair { "instrument", synth } }) {
        SCOPED_TRACE(name);
        const auto saved = dir / (std::string(name) + ".state");
        const ToolResult r = runTool(host, { "--load-plugin-state", own.string(), "--editor", "1", "--reopen", "1",
                                             "--save-state", saved.string(), bundle },
                                     true);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto state = ownState(saved);
        ASSERT_NE(state, nullptr);
        for (const auto& [attribute, value] : pairs)
            EXPECT_EQ(state->getIntAttribute(attribute, -100), value) << attribute;
    }
}
