#pragma once

// Command line of quorvel_host. Kept free of JUCE so that its parsing can be
// tested without loading anything.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qhost {

// An event addressed to every instance rather than to one.
constexpr int allInstances = -1;

struct Event
{
    int instance = 0;       // index, or allInstances
    long block = 0;         // index of the block it is played in
    int sample = 0;         // offset inside that block
    std::vector<std::uint8_t> bytes;  // exactly one MIDI message
};

// A host parameter set to a value (in the parameter's own units: a choice's
// index, 0/1, or the integer) before a block is processed.
struct ParamSet
{
    int instance = 0;       // index, or allInstances
    long block = 0;
    std::string name;
    double value = 0;
};

// A state file for one instance.
struct StateFile
{
    int instance = 0;
    std::string file;
    // The plug-in's own state (what its component writes), not the host's
    // wrapping of it that --save-state writes.
    bool pluginOwn = false;
    // Loaded or saved before this block, while the instance plays, as a host
    // recalls or saves a project; unset: before the first block (a load) or
    // after the last (a save).
    std::optional<long> block;
};

// A burst of host automation: from before a block on, a thread of the
// host's own (not its message thread) sets a parameter to random values of
// its range, one every `periodUs`, for `seconds`, while the blocks play.
struct Automation
{
    int instance = 0;
    std::string name;
    long block = 0;
    double seconds = 0;
    long periodUs = 100;
};

// Before a block, the message loop runs until the plug-in's own state, as
// the instance saves it, holds an attribute of that value (at most
// `seconds`): what the plug-in's message thread does in its own time.
struct StateWait
{
    int instance = 0;
    std::string name;
    std::string value;
    long block = 0;
    double seconds = 60.0;
};

// The host's bypass of an instance (the parameter the plug-in marks as its
// bypass, not one found by its name) switched on or off before a block.
struct BypassSet
{
    int instance = 0;       // index, or allInstances
    long block = 0;
    bool on = false;
};

// Before a block, blocks without events of their own play on at the pace of
// the sample rate, the message loop running between them, until the
// instance sends an event whose bytes begin with these hex digits (at most
// `seconds`): what the plug-in queues on its message thread in its own time
// (a timer's tick) comes out so, and the blocks after it follow at once.
struct OutWait
{
    int instance = 0;
    std::string digits;     // upper-case hex digits, no blanks; may end in half a byte
    long block = 0;
    double seconds = 60.0;
};

// An instance's audio output written to a file.
struct AudioOut
{
    int instance = 0;
    std::string file;
};

// A parameter read back as the host holds it, before a block.
struct ParamRead
{
    int instance = 0;
    std::string name;
    long block = 0;
};

struct Options
{
    std::string bundle;
    int instances = 1;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::optional<long> blocks;      // unset: one past the last event's block
    std::vector<std::string> midiFiles;
    int fileInstance = 0;            // index, or allInstances
    std::vector<AudioOut> audioOuts; // at most one per instance
    std::string audioIn;             // empty: instance 0's input hears silence
    bool infoOnly = false;
    // The editor of instance 0 in a window, open this long (seconds) while the
    // blocks play; unset: no editor.
    std::optional<double> editorSeconds;
    int reopen = 0;                  // further openings after the first one
    std::string screenshot;          // PNG of the editor's window, first opening
    std::vector<std::pair<long, std::string>> screenshotsAt; // before a block
    // Real-time pauses (seconds) before a block, with no block processed.
    std::vector<std::pair<long, double>> pauses;
    // Before a block, the message loop runs until the file exists (at most
    // maxWaitSeconds): another program works the editor in the meantime.
    std::vector<std::pair<long, std::string>> waitFiles;
    std::vector<StateWait> stateWaits;
    std::vector<OutWait> outWaits;
    // Before each of these blocks, the message loop runs until every burst of
    // automation begun before it has ended.
    std::vector<long> burstWaits;
    // Blocks paced by the clock, one block's duration apart, with the message
    // loop running in between, as a host playing to an audio device.
    bool realtime = false;
    // With realtime, the blocks come this many times as fast as the sample
    // rate asks: the plug-ins' timers come as many times fewer per block, as
    // when a plug-in's timer has slowed as much.
    double speed = 1.0;
    // The blocks processed on a thread of their own, as a host's audio
    // thread, while this thread runs the message loop.
    bool audioThread = false;
    // The instances get a play head of the host's that plays from sample 0,
    // a block further with each block processed; without it they get none.
    bool transport = false;
    // How long each processBlock call takes, summed up after the last block.
    bool blockTimes = false;
    // This program's own output goes to this file; the plug-ins' output stays
    // on standard output. Empty: standard output.
    std::string report;
    // Before each block, the blocks end once this file exists (the blocks
    // asked for still bound them): another program says it has seen enough.
    std::string endFile;
    bool listParams = false;         // print every instance 0 parameter
    std::vector<ParamSet> params;
    std::vector<BypassSet> bypasses;
    std::vector<StateFile> loadStates; // loaded before the first block, or before their own
    std::vector<StateFile> saveStates; // saved after the last block, or before their own
    std::vector<Automation> automations;
    std::vector<ParamRead> paramReads;
    bool help = false;
    std::vector<Event> events;       // from the command line, in argument order
};

constexpr int maxInstances = 64;
constexpr long maxBlocks = 10'000'000;
constexpr double maxWaitSeconds = 600.0;

// Parses argv[1..]. On failure returns false and a one-line reason in `error`.
bool parseCommandLine(const std::vector<std::string>& args, Options& out, std::string& error);

// Splits a run of bytes into MIDI messages by their status bytes. Refuses data
// without a status byte, unknown status bytes, truncated messages and
// unterminated system-exclusive messages.
bool splitMessages(const std::vector<std::uint8_t>& bytes,
                   std::vector<std::vector<std::uint8_t>>& out, std::string& error);

// Whether a message's bytes, written as hex digits, begin with `digits`
// (upper-case, no blanks): "9" matches a note-on of any channel, "913C" one
// of key 60 on the second channel.
bool beginsWithDigits(const std::uint8_t* data, std::size_t size, const std::string& digits);

// Two-digit upper-case hex bytes separated by one blank: "90 43 64".
std::string toHex(const std::uint8_t* data, std::size_t size);

// The number of blocks to process: the explicit count, or one past the last event
// and enough to play the whole audio input (at most maxBlocks).
long blocksToProcess(const Options& options, long lastEventBlock, std::size_t inputFrames = 0);

const char* usage();

} // namespace qhost
