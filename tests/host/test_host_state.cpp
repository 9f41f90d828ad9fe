// State and parameters as a host drives them: set through the bundle's
// parameters, saved to a file, loaded into a new instance with no editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host_paths.h"
#include "run_tool.h"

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
    const auto dir = std::filesystem::temp_directory_path() / ("quorvel_host_state_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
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

    // Between blocks too: the change shows from the block after it.
    const ToolResult late = runTool(host, with({ "--param", "Tuning_temperament=5@2", "--pause", "3:1" }));
    ASSERT_EQ(late.status, 0) << late.err;
    const auto pl = outLines(plain), ll = outLines(late);
    std::vector<std::string> firstPlain, firstLate;
    for (const auto& l : pl) if (l.rfind("out 0/1+", 0) == 0) firstPlain.push_back(l);
    for (const auto& l : ll) if (l.rfind("out 0/1+", 0) == 0) firstLate.push_back(l);
    EXPECT_EQ(firstPlain, firstLate);
    EXPECT_NE(pl, ll);

    // A file that is not a state changes nothing.
    const std::string junk = (dir / "junk.state").string();
    { std::FILE* f = std::fopen(junk.c_str(), "wb"); std::fputs("<Other a=\"1\"/>", f); std::fclose(f); }
    const ToolResult j = runTool(host, with({ "--load-state", junk }));
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(outLines(plain), outLines(j));
    std::filesystem::remove_all(dir);
}
