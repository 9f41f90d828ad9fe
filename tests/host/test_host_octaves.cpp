// The octaves of the plots follow the built-in synthesizer's sound as a host
// drives it with no editor open, and a restored state keeps its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <juce_core/juce_core.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host_paths.h"
#include "run_tool.h"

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
    const auto dir = std::filesystem::temp_directory_path() / ("quorvel_host_octaves_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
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
    std::filesystem::remove_all(dir);
}
