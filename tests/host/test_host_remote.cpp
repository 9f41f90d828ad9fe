// The remote-control map as a host plays it through the MIDI-effect bundle with
// no editor: a restored state switches scanning on, the hold pad and a chord
// pad act on the instance, and neither message leaves it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

const std::string host = QUORVEL_HOST_EXE;
const std::string durivu = QUORVEL_DURIVU_BUNDLE;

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

bool Has_out(const ToolResult& r, const std::string& bytes)
{
    for (const std::string& l : Out_lines(r, "out "))
        if (l.size() >= bytes.size() && l.compare(l.size() - bytes.size(), bytes.size(), bytes) == 0)
            return true;
    return false;
}

// A home folder of the test's own, which the host program inherits.
class Home {
public:
    explicit Home(const std::filesystem::path& dir)
    {
        if (const char* h = std::getenv("HOME"))
            old = h;
        setenv("HOME", dir.c_str(), 1);
    }
    ~Home()
    {
        if (old)
            setenv("HOME", old->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> old;
};

} // namespace

TEST(HostRemote, PadsActThroughTheBundleAndNeverLeaveIt)
{
    const auto dir = std::filesystem::temp_directory_path() / ("quorvel_host_remote_" + std::to_string(::getpid()));
    const auto chords = dir / "quorvel" / "chords";
    std::filesystem::create_directories(chords);
    Home home(dir);

    // A state of this home with scanning switched on, changed in place.
    const auto base = dir / "base.state", scan = dir / "scan.state", after = dir / "after.state";
    const ToolResult saved = runTool(host, { "--save-state", base.string(), durivu });
    ASSERT_EQ(saved.status, 0) << saved.err;
    std::string state = Read(base);
    const std::string off = "Tuning_opt_scan_midicontrol=\"0\"";
    const auto at = state.find(off);
    ASSERT_NE(at, std::string::npos);
    state[at + off.size() - 2] = '1';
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
    EXPECT_NE(Read(after).find("Tuning_hold=\"1\""), std::string::npos);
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
    EXPECT_TRUE(Has_out(plain, "43 7F") || !Out_lines(plain, "out 0/5+").empty()) << plain.out;
    std::filesystem::remove_all(dir);
}
