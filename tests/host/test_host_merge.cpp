// A project recalled while a note sounds, a moment after that note moved the
// lattice's reference, as a host recalls one between two blocks: the note
// keeps its point, and the notes played after it are tuned against it as
// they would be with no recall.

#include <gtest/gtest.h>

#include "host_paths.h"
#include "run_tool.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The events the instance sent, block and bytes.
std::vector<std::string> sent(const std::string& out)
{
    std::vector<std::string> events;
    for (const std::string& l : ToolResult { 0, out, {} }.outLines())
        if (l.rfind("out 0/", 0) == 0)
            events.push_back(l);
    return events;
}

} // namespace

TEST(HostMerge, AProjectRecalledRightAfterANoteMovedTheReferenceLeavesTheNextNoteAsItWas)
{
    const fs::path dir = artefacts() / "merge_recall";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path project = dir / "project.state";
    // E sounds; a second of the manager's ticks; E ends and G sounds, which
    // moves the reference to G; the project saved before the first block is
    // recalled before the next block, with no message loop in between, so
    // before the next tick; D sounds while G does.
    const std::vector<std::string> notes { durivu, "1:90 40 64", "2:80 40 00", "2:90 43 64",
                                           "4:90 3E 64", "6:80 3E 00", "6:80 43 00" };
    auto play = [&](bool recall) {
        std::vector<std::string> args { "--pause", "2:1", "--save-state", project.string() + "@0" };
        if (recall) {
            args.push_back("--load-state");
            args.push_back(project.string() + "@3");
        }
        args.insert(args.end(), notes.begin(), notes.end());
        return runTool(host, args);
    };
    const ToolResult plain = play(false);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const ToolResult recalled = play(true);
    ASSERT_EQ(recalled.status, 0) << recalled.err;
    ASSERT_NE(recalled.out.find("state 0/3: loaded "), std::string::npos) << recalled.out;

    const std::vector<std::string> expected = sent(plain.out);
    ASSERT_NE(std::find(expected.begin(), expected.end(), "out 0/4+0: 91 3E 64"), expected.end()) << plain.out;
    // Every event as without the recall, D's lattice coordinates and bend
    // among them: D lies where the tuning puts it against G at its point.
    EXPECT_EQ(sent(recalled.out), expected) << "with the recall:\n" << recalled.out << "\nwithout:\n" << plain.out;
}
