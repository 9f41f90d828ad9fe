// The network link as users run it: host programs, each with one instance of
// the MIDI-effect bundle and its editor open, connected through the relay on
// this machine by the state they restore (connection on, their identifiers
// set). In the first session A plays; B listens; C listens with its mute
// option on; a fourth host without an editor restores the same switch; the
// relay dies while they all still play. In the second the relay dies in the
// middle of a note and comes back. In the third a peer of the test's own
// sends what would change the local player's notes. In the fourth two hosts
// share an output identifier and one is killed in the middle of a chord. In
// the fifth the relay comes only after the hosts restored the connection. In
// the sixth, in each bundle, projects recalled with the editor open switch
// the connection on, then off again.
#include <gtest/gtest.h>

#include "common/display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "editor_view.h"
#include "host_paths.h"
#include "net/raw_client.h"
#include "net/relay_process.h"
#include "relay_port_turn.h"
#include "run_tool.h"
#include "x_expose.h"
#include "x_session.h"

namespace fs = std::filesystem;

namespace {

// A host program whose standard output and errors go to files.
struct Host_process
{
    std::string name;
    fs::path out, err;
    pid_t pid = -1;
    int status = -1;

    bool start(const fs::path& dir, std::vector<std::string> args)
    {
        out = dir / (name + ".out");
        err = dir / (name + ".err");
        args.insert(args.begin(), host);
        std::vector<char*> argv = Argv_of(args);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool ok = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        if (!ok)
            pid = -1;
        return ok;
    }
    bool running()
    {
        if (pid <= 0)
            return false;
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) != pid)
            return true;
        status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
        pid = -1;
        return false;
    }
    // Waits for the end, at most `seconds`; then the host is killed.
    void finish(double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
            status = -2;
        }
    }
    ~Host_process() { finish(0); }
    static std::string read(const fs::path& f)
    {
        std::ifstream in(f);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string output() const { return read(out); }
    std::string errors() const { return read(err); }
};

void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// The plug-in's own state of one musician: the connection on, its
// identifiers (0..9 are shown 1..10; 11 is "all"), the manager's trace on so
// that it prints the users it hears.
std::string Musician_state(int id_output, bool mute)
{
    return "<Params Tuning_opt_external_connect=\"1\" Tuning_id_input=\"11\" Tuning_id_output=\""
         + std::to_string(id_output) + "\" Tuning_opt_mute_EC=\"" + (mute ? "1" : "0")
         + "\" Manager_verbose=\"1\"/>\n";
}

using Bytes = std::vector<int>;

// "out 0/B+S: HEX" lines, per block.
std::map<long, std::vector<Bytes>> Blocks_out(const std::string& text)
{
    std::map<long, std::vector<Bytes>> blocks;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("out 0/", 0) != 0)
            continue;
        Bytes bytes;
        for (std::size_t at = l.find(": ") + 2; at + 1 < l.size(); at += 3)
            bytes.push_back(std::stoi(l.substr(at, 2), nullptr, 16));
        blocks[std::stol(l.substr(6))].push_back(bytes);
    }
    return blocks;
}

bool Is_note_on(const Bytes& m, int key = -1)
{
    return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0 && (key < 0 || m[1] == key);
}
bool Is_note_off(const Bytes& m, int key)
{
    return m.size() == 3 && m[1] == key && ((m[0] & 0xF0) == 0x80 || ((m[0] & 0xF0) == 0x90 && m[2] == 0));
}
int Bend_of(const Bytes& m) { return m.size() == 3 && (m[0] & 0xF0) == 0xE0 ? m[1] + 128 * m[2] : -1; }

struct Heard
{
    int note_ons = 0;            // of the key
    int retuned_note_ons = 0;    // with a bend away from the centre on its channel earlier in its block
    int note_offs = 0;
    int bends_off_centre = 0;
};

Heard Listen(const std::string& text, int key)
{
    Heard h;
    for (const auto& [block, messages] : Blocks_out(text)) {
        std::map<int, int> bend;  // channel -> last bend of the block
        for (const Bytes& m : messages) {
            if (const int b = Bend_of(m); b >= 0) {
                bend[m[0] & 0x0F] = b;
                h.bends_off_centre += b != 0x2000;
            }
            if (Is_note_on(m, key)) {
                ++h.note_ons;
                const auto it = bend.find(m[0] & 0x0F);
                h.retuned_note_ons += it != bend.end() && it->second != 0x2000;
            }
            h.note_offs += Is_note_off(m, key);
        }
    }
    return h;
}

int Note_ons(const std::string& text)
{
    int n = 0;
    for (const auto& [block, messages] : Blocks_out(text))
        for (const Bytes& m : messages)
            n += Is_note_on(m);
    return n;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The client's reader says it saw the relay go: closed, or reset.
bool Relay_gone(const std::string& errors)
{
    return Contains(errors, "qvnet_recv: read: connection closed")
        || Contains(errors, "qvnet_recv: read: Connection reset by peer");
}

// Whether the host printed that it heard a musician of that output identifier (as shown).
bool Hears(const std::string& text, int shown_id)
{
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("Manager: user heard: ", 0) == 0 && Contains(l, ", id_out:" + std::to_string(shown_id) + ","))
            return true;
    return false;
}

// The relay on the port the plug-in connects to: a program outside the
// suite may hold it for a while.
std::unique_ptr<Relay_process> Relay_on_plugin_port()
{
    std::unique_ptr<Relay_process> relay;
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);;) {
        relay = std::make_unique<Relay_process>(std::vector<std::string> { "--port", "55555" });
        if (relay->running() || std::chrono::steady_clock::now() > give_up)
            break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    return relay;
}

// Polled every 50 ms: the conditions read the sessions' whole output.
bool Wait_for(const std::function<bool()>& done, double seconds)
{
    return Wait_until(done, static_cast<int>(seconds * 1000), 50);
}

void Touch(const fs::path& file) { std::ofstream(file) << "go\n"; }

bool Both_say(const Host_process& a, const Host_process& b, const std::string& line)
{
    return Contains(a.output(), line) && Contains(b.output(), line);
}

// A musician's host: in real time, the editor open, the state restored from
// dir/NAME.xml; `options` go before the bundle, the messages after it.
std::vector<std::string> Musician_args(const fs::path& dir, const std::string& name, long blocks,
                                       const std::vector<std::string>& options = {})
{
    std::vector<std::string> args { "--realtime", "--blocks", std::to_string(blocks), "--editor", "0",
                                    "--load-plugin-state", (dir / (name + ".xml")).string() };
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(durivu);
    return args;
}

// A short E every 40 blocks in [from, to).
void Add_note_every_40_blocks(std::vector<std::string>& args, long from, long to)
{
    for (long b = from; b < to; b += 40) {
        args.push_back(std::to_string(b) + ":90 40 64");
        args.push_back(std::to_string(b + 20) + ":80 40 00");
    }
}

// The (channel, key) of the first note-on in text, (-1, -1) when none.
std::pair<int, int> First_note_on(const std::string& text)
{
    for (const auto& [block, messages] : Blocks_out(text))
        for (const Bytes& m : messages)
            if (Is_note_on(m))
                return { m[0] & 0x0F, m[1] };
    return { -1, -1 };
}

bool Has_note_off(const std::string& text, std::pair<int, int> note)
{
    for (const auto& [block, messages] : Blocks_out(text))
        for (const Bytes& m : messages)
            if (Is_note_off(m, note.second) && (m[0] & 0x0F) == note.first)
                return true;
    return false;
}

// The messages of the blocks from `first` on, one line each, with their block.
std::string Blocks_from(const std::string& text, long first)
{
    std::string out;
    for (const auto& [block, messages] : Blocks_out(text)) {
        if (block < first)
            continue;
        for (const Bytes& m : messages) {
            out += std::to_string(block) + ":";
            for (int b : m)
                out += " " + std::to_string(b);
            out += "\n";
        }
    }
    return out;
}

// Every session runs hosts with their editors open, and keeps what they
// printed in a folder of artefacts of its own, emptied first.
class HostLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Have_display())
            GTEST_SKIP() << "the connection opens from the editor: run under xvfb-run -a";
        ASSERT_TRUE(Take_the_relay_ports_turn()) << "another run of the suite kept the relay's port";
    }
    static fs::path Fresh_artefacts(const char* name)
    {
        const fs::path dir = fs::path(QUORVEL_BINARY_DIR) / "artefacts" / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        return dir;
    }
};

} // namespace

TEST_F(HostLink, ANotePlayedIntoOneHostComesOutOfTheOthersAndTheyOutliveTheRelay)
{
    const fs::path dir = Fresh_artefacts("host_link");
    auto relay = Relay_on_plugin_port();
    ASSERT_TRUE(relay->running()) << "no relay on port 55555";

    // 48 kHz blocks of 512: 94 blocks a second. A plays a chord of C and E
    // every second from 2.5 s on; the connection opens two seconds after each
    // editor does and the others may open theirs later. The three play until
    // told to end, 15 s at most.
    const long blocks = 1400;
    const fs::path end = dir / "end";
    const std::vector<std::string> until_told { "--end-file", end.string() };
    std::vector<std::string> a_args = Musician_args(dir, "a", blocks, until_told);
    const long first_chord = 235, chord_every = 94, chord_length = 20;
    for (long b = first_chord; b + chord_length < blocks; b += chord_every)
        for (const char* m : { ":90 3C 64", ":90 40 64" })
            a_args.push_back(std::to_string(b) + m);
    for (long b = first_chord + chord_length; b < blocks; b += chord_every)
        for (const char* m : { ":80 3C 00", ":80 40 00" })
            a_args.push_back(std::to_string(b) + m);
    Write(dir / "a.xml", Musician_state(0, false));
    Write(dir / "b.xml", Musician_state(1, false));
    Write(dir / "c.xml", Musician_state(2, true));
    Write(dir / "d.xml", Musician_state(3, false));

    Host_process a { "a" }, b { "b" }, c { "c" }, d { "d" };
    ASSERT_TRUE(a.start(dir, a_args));
    ASSERT_TRUE(b.start(dir, Musician_args(dir, "b", blocks, until_told)));
    ASSERT_TRUE(c.start(dir, Musician_args(dir, "c", blocks, until_told)));
    ASSERT_TRUE(d.start(dir, { "--realtime", "--blocks", "400", "--load-plugin-state", (dir / "d.xml").string(), durivu }));

    // The relay goes once every road has been seen, while all three play.
    auto seen = [&] {
        const std::string ao = a.output(), bo = b.output(), co = c.output();
        return Hears(ao, 2) && Hears(bo, 1) && Hears(co, 1) && Listen(bo, 0x40).note_ons > 0
            && Listen(co, 0x40).note_offs > 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen() && a.running() && b.running() && c.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool all_playing = a.running() && b.running() && c.running();
    relay->Kill();
    EXPECT_TRUE(all_playing) << "a host ended before the relay went";
    // They play on without it: each has lost the link and tried the relay
    // again in vain, a second later, before it is told to end.
    for (Host_process* h : { &a, &b, &c })
        EXPECT_TRUE(Wait_for([&] { return Contains(h->output(), "EC link lost, reconnecting in 2 s.\n"); }, 20))
            << h->name << " did not try the relay again after it went: " << h->output();
    Touch(end);

    for (Host_process* h : { &a, &b, &c, &d })
        h->finish(120);
    const std::string ao = a.output(), bo = b.output(), co = c.output(), dout = d.output();
    for (Host_process* h : { &a, &b, &c }) {
        SCOPED_TRACE(h->name);
        EXPECT_EQ(h->status, 0) << h->errors();
        const std::string o = h->output();
        EXPECT_TRUE(Contains(o, "EC connected.\n"));
        EXPECT_TRUE(Contains(o, "\nprocessed ")) << "did not play to the end";
        // The reader saw the relay go, and the host played on. A relay killed
        // with bytes on their way to it ends its connections with a reset
        // rather than a close.
        EXPECT_TRUE(Relay_gone(h->errors())) << h->errors();
    }

    // A's notes come out of A once each: nothing of them comes back. What it
    // played is what lies before the block at which it was told to end.
    const std::size_t processed = ao.find("\nprocessed ");
    ASSERT_NE(processed, std::string::npos) << ao;
    const long played_blocks = std::stol(ao.substr(processed + 11));
    int played = 0, ended = 0;
    for (long at = first_chord; at + chord_length < blocks && at < played_blocks; at += chord_every) {
        played += 2;
        ended += at + chord_length < played_blocks ? 2 : 0;
    }
    EXPECT_GT(played, 0);
    EXPECT_EQ(Note_ons(ao), played);
    EXPECT_TRUE(Contains(ao, "instance 0: " + std::to_string(played + ended) + " events in")) << ao;

    // B plays what A played, re-tuned: E above C gets a bend of its own.
    const Heard in_b = Listen(bo, 0x40);
    EXPECT_GT(in_b.note_ons, 0);
    EXPECT_EQ(in_b.retuned_note_ons, in_b.note_ons);
    EXPECT_TRUE(Contains(bo, "instance 0: 0 events in"));

    // C mutes the notes it hears: no note-on at all, but the bends and the
    // note-offs come through.
    const Heard in_c = Listen(co, 0x40);
    EXPECT_EQ(Note_ons(co), 0);
    EXPECT_GT(in_c.note_offs, 0);
    EXPECT_GT(in_c.bends_off_centre, 0);

    // Each hears the other's announcement.
    EXPECT_TRUE(Hears(ao, 2)) << "A did not hear B";
    EXPECT_TRUE(Hears(bo, 1)) << "B did not hear A";
    EXPECT_TRUE(Hears(co, 1)) << "C did not hear A";

    // With no editor, a restored switch opens nothing.
    EXPECT_EQ(d.status, 0) << d.errors();
    EXPECT_FALSE(Contains(dout, "we will try to connect")) << dout;
    EXPECT_FALSE(Hears(ao, 4)) << "the host without an editor was heard";
}

TEST_F(HostLink, ANoteHeardEndsWhenTheRelayDiesAndTheLinkComesBack)
{
    const fs::path dir = Fresh_artefacts("host_link_back");
    auto relay = Relay_on_plugin_port();
    ASSERT_TRUE(relay->running()) << "no relay on port 55555";

    // A holds a note from block 300 (once both are connected) until the relay
    // has died and come back (it waits before block 400, its message loop and
    // link running, until told); then it ends it and plays notes, until told
    // to end.
    Write(dir / "a.xml", Musician_state(0, false));
    Write(dir / "b.xml", Musician_state(1, false));
    std::vector<std::string> a_args = Musician_args(dir, "a", 1500,
                                                    { "--wait-file", "300:" + (dir / "a_note").string(),
                                                      "--wait-file", "400:" + (dir / "a_again").string(),
                                                      "--end-file", (dir / "a_end").string() });
    a_args.insert(a_args.end(), { "300:90 3C 64", "400:80 3C 00" });
    Add_note_every_40_blocks(a_args, 440, 1480);
    Host_process a { "a" }, b { "b" };
    ASSERT_TRUE(a.start(dir, a_args));
    ASSERT_TRUE(b.start(dir, Musician_args(dir, "b", 4000)));
    ASSERT_TRUE(Wait_for([&] { return Both_say(a, b, "EC connected.\n"); }, 60)) << a.output() << b.output();
    // Through the relay, B hears A's announcement: what A plays now reaches B.
    ASSERT_TRUE(Wait_for([&] { return Hears(b.output(), 1); }, 20)) << b.output();
    Touch(dir / "a_note");

    // B plays A's note; the relay dies before A's note-off.
    ASSERT_TRUE(Wait_for([&] { return First_note_on(b.output()).first >= 0; }, 20)) << b.output();
    const std::pair<int, int> heard = First_note_on(b.output());
    relay->Kill();
    EXPECT_TRUE(Wait_for([&] { return Has_note_off(b.output(), heard); }, 5))
        << "B still plays the note it heard: " << b.output();
    EXPECT_TRUE(Wait_for([&] { return Both_say(a, b, "EC link lost, reconnecting in "); }, 5));

    // The relay comes back: both are connected again within 10 seconds, and
    // A's next notes reach B.
    relay = Relay_on_plugin_port();
    ASSERT_TRUE(relay->running());
    const auto back = std::chrono::steady_clock::now();
    EXPECT_TRUE(Wait_for([&] { return Both_say(a, b, "EC reconnected.\n"); }, 10)) << a.output() << b.output();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
    EXPECT_LT(took, 10.0);
    // A plays a note every 40 blocks from then on: the first that passes is
    // the evidence.
    const size_t b_before = b.output().size();
    Touch(dir / "a_again");
    EXPECT_TRUE(Wait_for([&] { return Listen(b.output().substr(b_before), 0x40).note_ons > 0; }, 15))
        << "nothing of A reached B after the relay came back";

    Touch(dir / "a_end");
    a.finish(60);
    b.finish(0);
    EXPECT_EQ(a.status, 0) << a.errors();
    EXPECT_TRUE(Relay_gone(a.errors())) << a.errors();
    EXPECT_TRUE(Contains(b.errors(), "qvnet_main: connected"));
}

TEST_F(HostLink, WhatAPeerSendsLeavesTheLocalNoteAsItWas)
{
    const fs::path dir = Fresh_artefacts("host_link_crosstalk");
    auto relay = Relay_on_plugin_port();
    ASSERT_TRUE(relay->running()) << "no relay on port 55555";

    // B plays a note twice, each time after a peer sent what the test sends;
    // R plays the same notes without any link.
    Write(dir / "b.xml", Musician_state(1, false));
    const std::vector<std::string> notes { "300:90 40 64", "320:80 40 00", "400:90 40 64", "420:80 40 00" };
    std::vector<std::string> b_args = Musician_args(dir, "b", 450,
                                                    { "--wait-file", "300:" + (dir / "x1").string(),
                                                      "--wait-file", "400:" + (dir / "x2").string() });
    std::vector<std::string> r_args { "--realtime", "--blocks", "450", durivu };
    b_args.insert(b_args.end(), notes.begin(), notes.end());
    r_args.insert(r_args.end(), notes.begin(), notes.end());
    Host_process b { "b" }, r { "r" };
    ASSERT_TRUE(b.start(dir, b_args));
    ASSERT_TRUE(r.start(dir, r_args));
    ASSERT_TRUE(Wait_for([&] { return Contains(b.output(), "EC connected.\n"); }, 60)) << b.output();

    // The test's own peer: output identifier 6 (shown), as the frame's type.
    const int peer = Greeted_client("55555");
    ASSERT_GE(peer, 0);
    // Each send is followed by a frame announcing `name`: B's reader takes the
    // frames in order, so once B's manager prints the name the records before
    // it wait in B for its next block.
    auto send = [&](const std::vector<unsigned char>& records, const std::string& name) {
        ASSERT_TRUE(Send_all(peer, Frame(5, records)));
        std::vector<unsigned char> announcement { 1, static_cast<unsigned char>(name.size()) };
        announcement.insert(announcement.end(), name.begin(), name.end());
        ASSERT_TRUE(Send_all(peer, Frame(5, announcement)));
        ASSERT_TRUE(Wait_for([&] { return Contains(b.output(), "Manager: user heard: " + name + "\n"); }, 20))
            << b.output();
    };
    // The coordinate mode's controllers: channel 1 and key 16 for the next note.
    send({ 0, 3, 0xB0, 0x0E, 0x03, 0, 3, 0xB0, 0x0F, 0x00, 0, 3, 0xB0, 0x23, 0x10 }, "crosstalk 1");
    Touch(dir / "x1");
    ASSERT_TRUE(Wait_for([&] { return Contains(b.output(), "out 0/320+"); }, 20)) << b.output();
    // The coordinates' system exclusive, 63 octaves up.
    send({ 0, 13, 0xF0, 0x7E, 0x01, 0x00, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xF7 }, "crosstalk 2");
    Touch(dir / "x2");
    b.finish(60);
    r.finish(60);
    close(peer);

    EXPECT_EQ(b.status, 0) << b.errors();
    EXPECT_EQ(r.status, 0) << r.errors();
    const std::string want = Blocks_from(r.output(), 300), got = Blocks_from(b.output(), 300);
    EXPECT_NE(want.find("300: 144 64 100"), std::string::npos) << want;
    EXPECT_EQ(got, want);
    Write(dir / "b_notes.txt", got);
    Write(dir / "r_notes.txt", want);
}

TEST_F(HostLink, AKilledHostsNotesEndInTheListenerWhileAnotherOfItsIdentifierPlaysOn)
{
    const fs::path dir = Fresh_artefacts("host_link_killed");
    auto relay = Relay_on_plugin_port();
    ASSERT_TRUE(relay->running()) << "no relay on port 55555";

    // A and A2 are left at output identifier 0 (shown 1), L listens with 1
    // (shown 2). Once told, A plays a chord of C and E and A2 a G, all held
    // to the end; then A is killed. Told again, A2 plays a C an octave up.
    Write(dir / "a.xml", Musician_state(0, false));
    Write(dir / "a2.xml", Musician_state(0, false));
    Write(dir / "l.xml", Musician_state(1, false));
    std::vector<std::string> a_args = Musician_args(dir, "a", 6000, { "--wait-file", "300:" + (dir / "go").string() });
    a_args.insert(a_args.end(), { "300:90 3C 64", "300:90 40 64" });
    std::vector<std::string> a2_args = Musician_args(dir, "a2", 6000, { "--wait-file", "300:" + (dir / "go").string(),
                                                                        "--wait-file", "301:" + (dir / "again").string() });
    a2_args.insert(a2_args.end(), { "300:90 43 64", "301:90 48 64" });
    Host_process a { "a" }, a2 { "a2" }, l { "l" };
    ASSERT_TRUE(a.start(dir, a_args));
    ASSERT_TRUE(a2.start(dir, a2_args));
    ASSERT_TRUE(l.start(dir, Musician_args(dir, "l", 6000)));
    ASSERT_TRUE(Wait_for([&] {
        return Both_say(a, a2, "EC connected.\n") && Contains(l.output(), "EC connected.\n") && Hears(l.output(), 1);
    }, 60)) << a.output() << a2.output() << l.output();
    Touch(dir / "go");
    auto sounds = [&](int key) { return Listen(l.output(), key).note_ons > 0; };
    ASSERT_TRUE(Wait_for([&] { return sounds(0x3C) && sounds(0x40) && sounds(0x43); }, 20)) << l.output();

    kill(a.pid, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    const bool ended = Wait_for([&] { return Listen(l.output(), 0x3C).note_offs > 0 && Listen(l.output(), 0x40).note_offs > 0; }, 10);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_TRUE(ended) << "A's chord hangs in L: " << l.output();
    // At the relay's word that A's connection closed, not after the three
    // announcement periods (8 to 12 s) of a peer no longer heard.
    EXPECT_LT(took, 4.0) << "A's chord ended in L only after " << took << " s";
    // A2's note sounds on. The relay passes on A2's next note after its word
    // that A's connection closed: once L plays that note, whatever L made of
    // the word is in its output before it.
    Touch(dir / "again");
    EXPECT_TRUE(Wait_for([&] { return sounds(0x48); }, 20)) << "A2's next note did not reach L: " << l.output();
    EXPECT_EQ(Listen(l.output(), 0x43).note_offs, 0) << l.output();
    EXPECT_TRUE(a2.running() && l.running());
    Write(dir / "l_notes.txt", Blocks_from(l.output(), 0));

    a.finish(0);
    a2.finish(0);
    l.finish(0);
}

namespace {

// Whether nothing listens on the relay's loopback port now.
bool Plugin_port_free()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    // As the relay binds: a connection of an earlier session still closing is no listener.
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(55555);
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return free;
}

} // namespace

TEST_F(HostLink, ARestoredConnectionWhoseRelayIsNotThereYetConnectsWhenItComes)
{
    const fs::path dir = Fresh_artefacts("host_link_later");
    // A relay outside the suite may hold the port for a while.
    ASSERT_TRUE(Wait_for(Plugin_port_free, 120)) << "port 55555 stays taken";

    // Both restore the connection switched on while no relay runs; A plays a
    // note every 40 blocks once told to.
    Write(dir / "a.xml", Musician_state(0, false));
    Write(dir / "b.xml", Musician_state(1, false));
    std::vector<std::string> a_args
        = Musician_args(dir, "a", 3000, { "--wait-file", "600:" + (dir / "a_go").string() });
    Add_note_every_40_blocks(a_args, 600, 2900);
    Host_process a { "a" }, b { "b" };
    ASSERT_TRUE(a.start(dir, a_args));
    ASSERT_TRUE(b.start(dir, Musician_args(dir, "b", 6000)));
    ASSERT_TRUE(Wait_for(
        [&] { return Both_say(a, b, "EC not connected, error.\n") || Both_say(a, b, "EC connected.\n"); }, 60))
        << a.output() << b.output();
    if (Contains(a.output(), "EC connected.\n") || Contains(b.output(), "EC connected.\n"))
        GTEST_SKIP() << "a relay outside the suite took the port meanwhile";
    // The failed opening is a lost link: the switch stays on and they try again.
    EXPECT_TRUE(Wait_for([&] { return Both_say(a, b, "EC link lost, reconnecting in 1 s.\n"); }, 5))
        << a.output() << b.output();
    EXPECT_TRUE(Wait_for([&] { return Both_say(a, b, "EC link lost, reconnecting in 2 s.\n"); }, 5))
        << a.output() << b.output();

    auto relay = Relay_on_plugin_port();
    ASSERT_TRUE(relay->running()) << "no relay on port 55555";
    EXPECT_TRUE(Wait_for([&] { return Both_say(a, b, "EC reconnected.\n"); }, 10)) << a.output() << b.output();
    Touch(dir / "a_go");
    EXPECT_TRUE(Wait_for([&] { return Listen(b.output(), 0x40).note_ons > 0; }, 15))
        << "nothing of A reached B: " << b.output();

    a.finish(0);
    b.finish(0);
    relay->Kill();
}

namespace link_recall {

struct Bundle {
    const char* name;
    bool effect;
};

void PrintTo(const Bundle& b, std::ostream* out)
{
    *out << b.name;
}

// A project with the connection switched on or off; the identifiers are the
// same in both, so that their boxes differ only by being enabled or not.
std::string Project(bool on)
{
    return std::string("<Params Tuning_opt_external_connect=\"") + (on ? "1" : "0")
         + "\" Tuning_id_input=\"11\" Tuning_id_output=\"2\"/>\n";
}

// The "Input Id" box, the caption of "Output Id" and its box, as a part of a
// picture of the editor (imagemagick's geometry), and their page.
bool Ids_area(std::string& geometry, int& page)
{
    int in[4] = {}, out[4] = {}, out_page = -1;
    if (!host_view::widget_bounds("Tuning_id_input", page, in)
        || !host_view::widget_bounds("Tuning_id_output", out_page, out) || out_page != page || out[1] != in[1])
        return false;
    geometry = std::to_string(out[0] + out[2] - in[0]) + "x" + std::to_string(in[3]) + "+" + std::to_string(in[0]) + "+"
             + std::to_string(in[1]);
    return true;
}

// The tabs clicked in turn, each once the one before it shows, then the
// pointer away, where nothing lights under it.
void Show_page(const host_view::Screen_window& view, const std::vector<host_view::Point>& tabs, const fs::path& dir)
{
    for (std::size_t i = 0; i < tabs.size(); ++i)
        EXPECT_TRUE(host_view::click_until_changed(view, tabs[i], dir / ("tab_" + std::to_string(i) + ".png")))
            << "the tab changed nothing";
    host_view::pointer_away(view);
}

// The Id boxes as the editor `view` shows them now, after one paint of the
// whole window, once it holds still: DIR/NAME.png, cut as DIR/NAME_ids.png.
fs::path Ids_shown(const host_view::Screen_window& view, const fs::path& dir, const std::string& name,
                   const std::string& area)
{
    const fs::path picture = dir / (name + ".png");
    EXPECT_TRUE(repaint_whole_window(view.id)) << "no display to repaint the editor on";
    EXPECT_TRUE(host_view::settled_picture(view, picture)) << name << ": the editor did not hold still";
    return host_view::crop(picture, area, dir / (name + "_ids.png"));
}

// The Id boxes pictured again until they look as in `like` (`same`) or
// otherwise, `seconds` at most: what the manager's tick does shows in its
// own time. The last picture.
fs::path Ids_until(const host_view::Screen_window& view, const fs::path& dir, const std::string& name,
                   const std::string& area, const fs::path& like, bool same, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    fs::path shown;
    do
        shown = Ids_shown(view, dir, name, area);
    while ((host_view::pixels_unlike(like, shown) == 0) != same && std::chrono::steady_clock::now() < end);
    return shown;
}

} // namespace link_recall

class HostLinkRecall : public testing::TestWithParam<link_recall::Bundle>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Take_the_relay_ports_turn()) << "another run of the suite kept the relay's port";
    }
};

// A project recalled while the editor is open (a host's preset, compare or
// undo) does with the connection what an editor opened on it does: switched
// on over a project where it was off, it connects, and "Input Id" and
// "Output Id" show enabled; switched off again, the connection closes and
// they show grey. Before, the recall only ticked the box: no connection was
// tried and the Id boxes stayed grey. The boxes are compared with those of
// an editor opened on each project; the recalls come once the editor opened
// on the first has greyed them, on its manager's twentieth tick.
TEST_P(HostLinkRecall, ARecallWithTheEditorOpenSwitchesTheConnectionAsAnOpeningDoes)
{
    using namespace link_recall;
    if (const std::string why = host_view::cannot_work_the_editor(); !why.empty())
        GTEST_SKIP() << why;
    for (const std::string& tool : { host_view::compare, host_view::convert })
        if (!fs::exists(tool))
            GTEST_SKIP() << "needs " << tool;
    const Bundle b = GetParam();
    const std::string bundle = b.effect ? durivu : synth;
    const fs::path dir = artefacts() / "host_link_recall" / b.name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string area;
    int page = 0;
    ASSERT_TRUE(Ids_area(area, page)) << "no Id boxes side by side in the page tables";
    // Found before the test's own display starts: a tab's place needs fonts only.
    const std::vector<host_view::Point> tabs = host_view::tabs_to(page);
    const fs::path on = dir / "on.xml", off = dir / "off.xml";
    Write(on, Project(true));
    Write(off, Project(false));

    auto relay = Relay_on_plugin_port();
    ASSERT_TRUE(relay->running()) << "no relay on port 55555";
    xsession::Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";

    // The Id boxes as an editor opened on the project with the switch on
    // shows them once it has connected.
    fs::path enabled;
    {
        const fs::path seen = dir / "opened_seen";
        xsession::Background opened(host, { "--editor", "1", "--load-plugin-state", on.string(), "--wait-file",
                                            "1:" + seen.string(), "--blocks", "2", bundle });
        ASSERT_TRUE(opened.started());
        ASSERT_TRUE(opened.wait_for_line("waiting for " + seen.string(), 180)) << opened.output() << opened.errors();
        host_view::Screen_window view;
        ASSERT_TRUE(host_view::plugin_view(opened.id(), 1024, 790, view)) << "no window of the editor's size";
        ASSERT_TRUE(opened.wait_until([&] { return Contains(opened.output(), "EC connected.\n"); }, 60))
            << "an editor opened on the project did not connect: " << opened.output() << opened.errors();
        Show_page(view, tabs, dir);
        enabled = Ids_shown(view, dir, "opened_on", area);
        Touch(seen);
        ASSERT_EQ(opened.finish(), 0) << opened.errors();
    }

    // The editor opened on the project with the switch off; the project with
    // it on recalled, then the one with it off again.
    const fs::path greyed_seen = dir / "greyed_seen", on_seen = dir / "on_seen", off_seen = dir / "off_seen";
    xsession::Background session(host, { "--editor", "1", "--load-plugin-state", off.string(), "--wait-file",
                                         "1:" + greyed_seen.string(), "--load-plugin-state", on.string() + "@2",
                                         "--wait-file", "3:" + on_seen.string(), "--load-plugin-state",
                                         off.string() + "@4", "--wait-file", "5:" + off_seen.string(), "--blocks", "6",
                                         bundle });
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for_line("waiting for " + greyed_seen.string(), 180)) << session.output() << session.errors();
    host_view::Screen_window view;
    ASSERT_TRUE(host_view::plugin_view(session.id(), 1024, 790, view)) << "no window of the editor's size";
    Show_page(view, tabs, dir);
    // The editor's boxes start enabled; its manager's twentieth tick greys
    // them. The recall comes after that tick, where the fault showed.
    const fs::path greyed = Ids_until(view, dir, "opened_off", area, enabled, false, 60);
    ASSERT_GT(host_view::pixels_unlike(enabled, greyed), 0) << "the Id boxes never greyed with the switch off: " << greyed;
    Touch(greyed_seen);

    ASSERT_TRUE(session.wait_for_line("waiting for " + on_seen.string(), 60)) << session.output() << session.errors();
    EXPECT_TRUE(session.wait_until([&] { return Contains(session.output(), "EC connected.\n"); }, 30))
        << "the project recalled with the switch on did not connect: " << session.output() << session.errors();
    const fs::path on_recalled = Ids_until(view, dir, "recalled_on", area, enabled, true, 30);
    EXPECT_EQ(host_view::pixels_unlike(enabled, on_recalled), 0) << "the Id boxes show otherwise than in an editor opened on the project ("
                                                << on_recalled << "), in " << host_view::where_differing(enabled, on_recalled);
    Touch(on_seen);

    ASSERT_TRUE(session.wait_for_line("waiting for " + off_seen.string(), 60)) << session.output() << session.errors();
    // The client's own word that it closes its link.
    EXPECT_TRUE(session.wait_until([&] { return Contains(session.errors(), "qvnet_done: "); }, 30))
        << "the project recalled with the switch off left the connection open: " << session.errors();
    const fs::path off_recalled = Ids_until(view, dir, "recalled_off", area, greyed, true, 30);
    EXPECT_EQ(host_view::pixels_unlike(greyed, off_recalled), 0) << "the Id boxes show otherwise than in an editor opened on the project ("
                                               << off_recalled << "), in " << host_view::where_differing(greyed, off_recalled);
    Touch(off_seen);
    ASSERT_EQ(session.finish(), 0) << session.errors();
    EXPECT_EQ(session.output().find("EC connected.\n"), session.output().rfind("EC connected.\n")) << "connected twice";
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostLinkRecall,
                         testing::Values(link_recall::Bundle { "Effect", true }, link_recall::Bundle { "Instrument", false }),
                         [](const testing::TestParamInfo<link_recall::Bundle>& info) { return std::string(info.param.name); });
