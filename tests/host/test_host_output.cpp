// What the plug-in prints never holds the host's audio thread: the host's
// standard output is a pipe filled to the brim that nobody reads while a
// dense stream plays whose notes are refused and reported (a channel mode
// that tunes nothing) and whose note-offs find no note, so that lines pile up
// on both streams. Every block ends in its time; once the pipe is read, what
// was held comes out, with the count of what was not.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_paths.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

std::string Read_file(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fills the pipe until a write would wait, then lets writes wait again.
void Brim(int fd)
{
    fcntl(fd, F_SETFL, O_NONBLOCK);
    const std::vector<char> block(4096, '.');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    fcntl(fd, F_SETFL, 0);
}

// Reads what the pipe has now (for at most `ms`), appended to `into`; false at its end.
bool Read_some(int fd, std::string& into, int ms)
{
    pollfd p = { fd, POLLIN, 0 };
    if (poll(&p, 1, ms) <= 0)
        return true;
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0)
        return false;
    into.append(buf, static_cast<size_t>(n));
    return true;
}

// Waits for the program's end, at most `seconds`; then it is killed. Its exit
// status, or a line that says it did not end.
std::string Ended(pid_t pid, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "the host did not end within " + std::to_string(seconds) + " s and was killed";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "ended by a signal";
}

// Runs the host program with both its streams into one file (`file`), then
// into one pipe, and checks what each carried; the program must end well.
void Run_into_one_file_and_one_pipe(const std::vector<std::string>& args, const fs::path& file,
                                    const std::function<void(const std::string&)>& check)
{
    {
        SCOPED_TRACE("one file");
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const pid_t pid = startTool(host, args, fd, fd, {});
        close(fd);
        ASSERT_GT(pid, 0);
        const std::string ended = Ended(pid, 120);
        const std::string text = Read_file(file);
        ASSERT_EQ(ended, "exit 0") << text;
        check(text);
    }
    {
        SCOPED_TRACE("one pipe");
        int both[2];
        ASSERT_EQ(pipe(both), 0);
        const pid_t pid = startTool(host, args, both[1], both[1], { both[0] });
        close(both[1]);
        ASSERT_GT(pid, 0);
        std::string text;
        const auto read_by = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < read_by && Read_some(both[0], text, 1000)) {
        }
        close(both[0]);
        const std::string ended = Ended(pid, 10);
        ASSERT_EQ(ended, "exit 0") << text;
        check(text);
    }
}

double Number_after(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? -1.0 : std::stod(text.substr(at + key.size()));
}

} // namespace

TEST(HostOutput, AFullStandardOutputNobodyReadsHoldsNoBlock)
{
    const fs::path dir = artefacts() / "full_stdout";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path report = dir / "report.txt", errors = dir / "stderr.txt", go = dir / "go";

    // 5 s of 64-frame blocks at 48 kHz. On even blocks, channels 0 and 1 are
    // put in a mode that tunes nothing before a note-on (refused, on standard
    // error); on odd blocks their note-offs find nothing (two lines each on
    // standard output).
    const long blocks = 3750;
    std::vector<std::string> args = { "--realtime", "--rate", "48000", "--block", "64", "--blocks",
                                      std::to_string(blocks), "--block-times", "--report", report.string(),
                                      "--wait-file", std::to_string(blocks) + ":" + go.string(), durivu };
    char event[32];
    for (long b = 0; b + 1 < blocks; b += 2)
        for (int ch = 0; ch < 2; ++ch) {
            std::snprintf(event, sizeof event, "%ld:B%d 0E 05", b, ch);
            args.push_back(event);
            std::snprintf(event, sizeof event, "%ld:9%d 3C 64", b, ch);
            args.push_back(event);
            std::snprintf(event, sizeof event, "%ld:8%d 3C 00", b + 1, ch);
            args.push_back(event);
        }

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    Brim(out[1]);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(err, 0);
    const pid_t pid = startTool(host, args, out[1], err, { out[0] });
    close(out[1]);
    close(err);
    ASSERT_GT(pid, 0);

    // Nobody reads until every block is played and timed.
    std::string text;
    const auto played_by = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (text.find("block times:") == std::string::npos && std::chrono::steady_clock::now() < played_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        text = Read_file(report);
    }
    const bool played = text.find("block times:") != std::string::npos;

    // Then the pipe is read: the brim, what the writer held, and the count of
    // what found the queue full. The host ends once told to.
    std::string printed;
    const auto told_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (played && printed.find("messages dropped\n") == std::string::npos
           && std::chrono::steady_clock::now() < told_by)
        Read_some(out[0], printed, 100);
    std::ofstream(go).put('\n');
    const auto end_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end_by && Read_some(out[0], printed, 100)) {
    }
    close(out[0]);
    if (!played)
        kill(pid, SIGKILL);
    const std::string ended = Ended(pid, 10);

    ASSERT_TRUE(played) << "the blocks did not end: the host is held by its standard output\n" << text;
    EXPECT_EQ(ended, "exit 0") << Read_file(errors);
    text = Read_file(report);
    EXPECT_NE(text.find("processed " + std::to_string(blocks) + " blocks of 64 samples"), std::string::npos) << text;
    EXPECT_NE(text.find("block times: " + std::to_string(blocks) + " calls"), std::string::npos) << text;
    // A block held by the full pipe would wait until it is read, seconds
    // later; one preempted on a busy machine waits some milliseconds. How
    // fast the blocks are is for the benchmarks.
    const double longest = Number_after(text, "longest ");
    EXPECT_GT(longest, 0.0) << text;
    EXPECT_LT(longest, 200000.0) << text;

    const std::string brim_removed = printed.substr(printed.find_first_not_of('.'));
    EXPECT_EQ(brim_removed.rfind("Error: note off not found in the list, ch_in=0  key_in=60\n", 0), 0u)
        << brim_removed.substr(0, 200);
    const size_t dropped = brim_removed.find(" messages dropped\n");
    ASSERT_NE(dropped, std::string::npos) << brim_removed.substr(0, 200);
    const size_t line = brim_removed.rfind('\n', dropped) + 1;
    EXPECT_GT(std::stol(brim_removed.substr(line)), 0);
    EXPECT_NE(Read_file(errors).find("*** Error in Tuning::If_note_on(): key_out=-1 out of range for ch_in=1 key_in=60, "
                                     "note refused.\n"),
              std::string::npos);
}

// The host program's own lines and the plug-in's share the descriptors: each
// leaves in one write, so that neither lands inside the other. Seventeen notes
// at once take the effect's sixteen output channels and one more, which it
// refuses with a line on standard error; with both streams into one file, and
// into one pipe, every event the host reports is one whole line of its own,
// and so is every refusal.
TEST(HostOutput, TheHostsLinesAndThePluginsLeaveWhole)
{
    const fs::path dir = artefacts() / "whole_lines";
    fs::create_directories(dir);
    const int rounds = 20;
    std::vector<std::string> args = { durivu };
    char event[32];
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 17; ++k) {
            std::snprintf(event, sizeof event, "%d:90 %02X 64", 2 * r, 40 + k);
            args.push_back(event);
            std::snprintf(event, sizeof event, "%d:80 %02X 00", 2 * r + 1, 40 + k);
            args.push_back(event);
        }
    const std::regex out_line("out 0/[0-9]+\\+[0-9]+: [0-9A-F]{2}( [0-9A-F]{2})*");
    const std::string refusal = "*** Error in Tuning::If_note_on(): all channels out";

    auto check = [&](const std::string& text) {
        std::istringstream in(text);
        long whole = 0, refused = 0;
        for (std::string line; std::getline(in, line);) {
            if (std::regex_match(line, out_line))
                ++whole;
            else if (line.rfind("out ", 0) == 0)
                ADD_FAILURE() << "a cut line: " << line;
            if (line.rfind(refusal, 0) == 0)
                ++refused;
            else if (line.find(refusal) != std::string::npos)
                ADD_FAILURE() << "a refusal inside a line: " << line;
        }
        // "processed ... N events in, M events out"
        const size_t processed = text.rfind("\nprocessed ");
        ASSERT_NE(processed, std::string::npos) << text.substr(text.size() > 300 ? text.size() - 300 : 0);
        const long reported = std::stol(text.substr(text.find(" events in, ", processed) + 12));
        EXPECT_GT(reported, 0);
        EXPECT_EQ(whole, reported);
        EXPECT_EQ(refused, rounds);
    };

    Run_into_one_file_and_one_pipe(args, dir / "both.txt", check);
}

// A plug-in line longer than a few hundred bytes beside the host program's
// lines: a state whose element has a 600-byte name, which the plug-in refuses
// with a line that names it, loaded again and again, each load followed at
// once by the host's "plug-in state 0: loaded" line. With both streams into
// one file, and into one pipe, every refusal is one whole line, the name
// intact, and every line of the host's is a line of its own.
TEST(HostOutput, ALongPluginLineBesideTheHostsLinesLeavesWhole)
{
    const fs::path dir = artefacts() / "long_line";
    fs::create_directories(dir);
    std::string name = "N";
    for (std::size_t k = 0; name.size() < 600; ++k)
        name += "abcdefghijklmnopqrstuvwxyz0123456789"[k % 36];
    const fs::path state = dir / "long_name.xml";
    std::ofstream(state) << "<" << name << "/>\n";

    const int runs = 10, loads = 60;
    std::vector<std::string> args;
    for (int k = 0; k < loads; ++k) {
        args.push_back("--load-plugin-state");
        args.push_back(state.string());
    }
    args.push_back(durivu);
    const std::string refusal = "Error (in parameters): the state's element is \"" + name
                              + "\", not \"Params\"; nothing restored";
    const std::string loaded = "plug-in state 0: loaded " + state.string();

    auto check = [&](const std::string& text) {
        std::istringstream in(text);
        long refused = 0, told = 0, mixed = 0;
        std::string example;
        for (std::string line; std::getline(in, line);) {
            const bool refusal_part = line.find("Error (in parameters)") != std::string::npos
                                   || line.find(name.substr(0, 40)) != std::string::npos
                                   || line.find(name.substr(name.size() - 40)) != std::string::npos;
            const bool told_part = line.find("plug-in state 0: loaded") != std::string::npos;
            refused += line == refusal;
            told += line == loaded;
            if ((refusal_part || told_part) && line != refusal && line != loaded && mixed++ == 0)
                example = line;
        }
        EXPECT_EQ(mixed, 0) << "lines cut or mixed, such as this one of " << example.size() << " bytes:\n" << example;
        EXPECT_EQ(refused, loads);
        EXPECT_EQ(told, loads);
    };

    // Each load races the writer of the plug-in's lines with the host's own
    // line: rounds of them, for a line cut in pieces to show.
    for (int r = 0; r < runs; ++r) {
        SCOPED_TRACE("run " + std::to_string(r));
        ASSERT_NO_FATAL_FAILURE(Run_into_one_file_and_one_pipe(args, dir / "both.txt", check));
    }
}
