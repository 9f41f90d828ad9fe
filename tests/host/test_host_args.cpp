/*
 * Checks qhost::parseCommandLine by handing it argument lists and comparing either the Options it
 * fills or the error it gives with what each case expects. Two helpers wrap the call: parsed
 * expects success and returns the Options, refused expects failure and returns the error text, so
 * most tests are tables of arguments and outcomes walked by a loop. Alongside the parser it checks
 * blocksToProcess, splitMessages, toHex and beginsWithDigits directly. Each parse starts from a
 * fresh Options, so no state passes from one case to the next.
 */
#include <gtest/gtest.h>

#include "HostArgs.h"

using qhost::Event;
using qhost::Options;
using Raw_bytes = std::vector<std::uint8_t>;

namespace {

// EXPECT_TRUE does not stop the test, so a refused parse is recorded with the parser's error and
// the caller still gets the Options as the parser left them.
Options parsed(std::vector<std::string> args)
{
    Options o;
    std::string error;
    EXPECT_TRUE(qhost::parseCommandLine(args, o, error)) << error;
    return o;
}

// Returns the error exactly as the parser wrote it, so callers can search it or compare it whole;
// a parse that wrongly succeeds is recorded as a failure and returns whatever error holds.
std::string refused(std::vector<std::string> args)
{
    Options o;
    std::string error;
    EXPECT_FALSE(qhost::parseCommandLine(args, o, error));
    return error;
}

} // namespace

// Trailing arguments after the bundle are events, each checked as instance, block, sample and
// bytes. The address forms traced here: "I/" picks an instance, a number before ':' picks a block,
// "+S" a sample within it, so "2/7+5:" gives instance 2, block 7, sample 5. Bytes may be spaced,
// packed or comma-separated, and hex case does not matter ("9f" gives 0x9F).
TEST(HostArgs, EventAddressesAndByteSpellings)
{
    struct Case
    {
        std::vector<std::string> args;
        std::vector<Event> expected;
    };
    const std::vector<Case> cases = {
        { { "b.vst3", "90 43 64" }, { { 0, 0, 0, { 0x90, 0x43, 0x64 } } } },
        { { "b.vst3", "904364" }, { { 0, 0, 0, { 0x90, 0x43, 0x64 } } } },
        { { "b.vst3", "90,43,64" }, { { 0, 0, 0, { 0x90, 0x43, 0x64 } } } },
        { { "b.vst3", "2:80 43 00" }, { { 0, 2, 0, { 0x80, 0x43, 0x00 } } } },
        { { "--instances", "3", "b.vst3", "2/7+5:9f 7f 7f" }, { { 2, 7, 5, { 0x9F, 0x7F, 0x7F } } } },
        { { "--instances=2", "b.vst3", "1/c0 05" }, { { 1, 0, 0, { 0xC0, 0x05 } } } },
        { { "--instances", "2", "b.vst3", "all/3:F8" }, { { qhost::allInstances, 3, 0, { 0xF8 } } } },
        // Unquoted bytes arrive one per argument and still make one message.
        { { "b.vst3", "90", "43", "64", "1:80", "43", "00" },
          { { 0, 0, 0, { 0x90, 0x43, 0x64 } }, { 0, 1, 0, { 0x80, 0x43, 0x00 } } } },
        // Several messages in one argument become one event each, in order.
        { { "b.vst3", "B0 07 64 C0 05 F0 7D 01 02 F7 E0 00 40" },
          { { 0, 0, 0, { 0xB0, 0x07, 0x64 } }, { 0, 0, 0, { 0xC0, 0x05 } },
            { 0, 0, 0, { 0xF0, 0x7D, 0x01, 0x02, 0xF7 } }, { 0, 0, 0, { 0xE0, 0x00, 0x40 } } } },
    };
    // Every expectation is tagged with the last argument, which is the event text, so a failing
    // case can be told apart in the output.
    for (const auto& c : cases) {
        const Options o = parsed(c.args);
        // ASSERT_EQ stops the test here when the counts differ, so the loop below never indexes
        // past the end of o.events.
        ASSERT_EQ(o.events.size(), c.expected.size()) << c.args.back();
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(o.events[i].instance, c.expected[i].instance) << c.args.back();
            EXPECT_EQ(o.events[i].block, c.expected[i].block) << c.args.back();
            EXPECT_EQ(o.events[i].sample, c.expected[i].sample) << c.args.back();
            EXPECT_EQ(o.events[i].bytes, c.expected[i].bytes) << c.args.back();
        }
    }
}

// Defaults with only a bundle: one instance, 48000 Hz, blocks of 512 and no --blocks. Without
// --blocks, blocksToProcess gives one more than the value passed (-1 gives 1, 9 gives 10); with
// --blocks 5 below, the option wins over the 0 passed.
TEST(HostArgs, OptionsAndDefaults)
{
    Options o = parsed({ "b.vst3" });
    EXPECT_EQ(o.bundle, "b.vst3");
    EXPECT_EQ(o.instances, 1);
    EXPECT_EQ(o.sampleRate, 48000.0);
    EXPECT_EQ(o.blockSize, 512);
    EXPECT_FALSE(o.blocks.has_value());
    EXPECT_EQ(qhost::blocksToProcess(o, -1), 1);
    EXPECT_EQ(qhost::blocksToProcess(o, 9), 10);

    // Values come either as the next argument or after '='; "--" ends the options, so "--odd.vst3"
    // after it is taken as the bundle and not refused as unknown.
    o = parsed({ "--rate", "44100", "--block=64", "--blocks", "5", "--instances", "2", "--midi-file", "a.mid",
                 "--file-instance", "all", "--info", "--", "--odd.vst3" });
    EXPECT_EQ(o.bundle, "--odd.vst3");
    EXPECT_EQ(o.sampleRate, 44100.0);
    EXPECT_EQ(o.blockSize, 64);
    EXPECT_EQ(qhost::blocksToProcess(o, 0), 5);
    EXPECT_EQ(o.midiFiles, std::vector<std::string> { "a.mid" });
    EXPECT_EQ(o.fileInstance, qhost::allInstances);
    EXPECT_TRUE(o.infoOnly);

    // The speed factor defaults to 1.0 and is accepted only together with --realtime, as the
    // refusals below show.
    EXPECT_EQ(o.speed, 1.0);
    EXPECT_EQ(parsed({ "--realtime", "--speed", "10", "b.vst3" }).speed, 10.0);

    // --help parses without a bundle, while an empty list is refused for having none.
    EXPECT_TRUE(parsed({ "--help" }).help);
}

// Each case pairs arguments with a piece of text that must appear anywhere in the error, so the
// reason may be wrapped in more of the message.
TEST(HostArgs, RefusesBadArgumentsWithTheReason)
{
    // Instances range from 1 to 64 (0 and 65 are refused) and count from 0, so "1/" is refused
    // with one instance. With --blocks 2 an event at block 2 is past them, and sample 512 is
    // refused in a block of 512. The byte checks cover odd digit counts, data without a status
    // byte, short messages, a status byte inside another message, a system exclusive message
    // without F7 (even with a status byte inside it), and F7 or F4 at the start.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        { {}, "no bundle" },
        { { "--instances", "2" }, "no bundle" },
        { { "b.vst3", "--bogus" }, "unknown option '--bogus'" },
        { { "b.vst3", "-x" }, "unknown option '-x'" },
        { { "b.vst3", "--instances" }, "needs a value" },
        { { "b.vst3", "--instances", "0" }, "--instances" },
        { { "b.vst3", "--instances", "65" }, "--instances" },
        { { "b.vst3", "--block", "-4" }, "--block" },
        { { "b.vst3", "--rate", "48k" }, "--rate" },
        { { "b.vst3", "--blocks", "0" }, "--blocks" },
        { { "b.vst3", "--info=1" }, "takes no value" },
        { { "b.vst3", "--speed", "10" }, "--speed needs --realtime" },
        { { "b.vst3", "--realtime", "--speed", "0" }, "--speed wants a factor" },
        { { "b.vst3", "--realtime", "--speed", "fast" }, "--speed wants a factor" },
        { { "b.vst3", "--file-instance", "1" }, "--file-instance 1" },
        { { "b.vst3", "1/90 40 40" }, "addressed to instance 1" },
        { { "b.vst3", "x/90 40 40" }, "bad instance" },
        { { "b.vst3", "-1:90 40 40" }, "bad block" },
        { { "b.vst3", "1+512:90 40 40" }, "outside a block of 512" },
        { { "b.vst3", "--blocks", "2", "2:90 40 40" }, "past the 2 blocks" },
        { { "b.vst3", "90 4G 40" }, "not hexadecimal" },
        { { "b.vst3", "90 4 40" }, "odd number" },
        { { "b.vst3", "3:" }, "empty" },
        { { "b.vst3", "43 64" }, "data byte 43 without a status byte" },
        { { "b.vst3", "90 43" }, "cut short" },
        { { "b.vst3", "90 43 90 40 40" }, "status byte among its data" },
        { { "b.vst3", "F0 7D 01" }, "without its closing F7" },
        { { "b.vst3", "F0 7D 90 F7" }, "without its closing F7" },
        { { "b.vst3", "F7" }, "cannot begin" },
        { { "b.vst3", "F4" }, "cannot begin" },
    };
    // The failure message parses the same arguments again to show the whole error text.
    for (const auto& [args, reason] : cases)
        EXPECT_NE(refused(args).find(reason), std::string::npos)
            << "args ending '" << (args.empty() ? "" : args.back()) << "' gave: " << refused(args);
}

// A stream of system messages is split by each status byte's own length: F8 and FE stand alone, F1
// and F3 take one data byte, F2 two, and F0 runs up to its F7.
TEST(HostArgs, SplitsSystemMessagesByTheirLength)
{
    std::vector<Raw_bytes> out;
    std::string error;
    ASSERT_TRUE(qhost::splitMessages({ 0xF8, 0xF1, 0x10, 0xF2, 0x01, 0x02, 0xF3, 0x04, 0xFE, 0xF0, 0xF7 }, out, error))
        << error;
    const std::vector<Raw_bytes> expected = { { 0xF8 }, { 0xF1, 0x10 }, { 0xF2, 0x01, 0x02 }, { 0xF3, 0x04 },
                                          { 0xFE }, { 0xF0, 0xF7 } };
    EXPECT_EQ(out, expected);
    // toHex writes uppercase digits, one byte apart from the next by a space.
    EXPECT_EQ(qhost::toHex(expected[2].data(), 3), "F2 01 02");
}

// With no editor options, editorSeconds is unset, reopen is 0 and the screenshot, pauses and waits
// are empty.
TEST(HostArgs, EditorScreenshotAndPauses)
{
    const Options none = parsed({ "b.vst3" });
    EXPECT_FALSE(none.editorSeconds);
    EXPECT_EQ(none.reopen, 0);
    EXPECT_TRUE(none.screenshot.empty());
    EXPECT_TRUE(none.pauses.empty());

    // Pauses and file waits keep command-line order, each as a block with seconds or with a file
    // name.
    const Options o = parsed({ "--editor", "2.5", "--reopen=3", "--screenshot", "shot.png", "--pause", "10:4",
                               "--pause", "0:0.5", "--wait-file", "2:dir/go:now", "b.vst3" });
    ASSERT_TRUE(o.editorSeconds);
    EXPECT_DOUBLE_EQ(*o.editorSeconds, 2.5);
    EXPECT_EQ(o.reopen, 3);
    EXPECT_EQ(o.screenshot, "shot.png");
    const std::vector<std::pair<long, double>> pauses = { { 10, 4.0 }, { 0, 0.5 } };
    EXPECT_EQ(o.pauses, pauses);
    // The file name is everything after the first colon.
    const std::vector<std::pair<long, std::string>> waits = { { 2, "dir/go:now" } };
    EXPECT_EQ(o.waitFiles, waits);

    // --screenshot and --reopen are refused without --editor, and "--screenshot --info" is refused
    // rather than taking "--info" as the file name. A pause of 601 seconds is refused, as are a
    // file wait with an empty name or a negative block.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        { { "--screenshot", "s.png", "b.vst3" }, "--screenshot needs --editor" },
        { { "--reopen", "1", "b.vst3" }, "--reopen needs --editor" },
        { { "--editor", "-1", "b.vst3" }, "--editor wants seconds" },
        { { "--editor", "2", "--screenshot", "--info", "b.vst3" }, "--screenshot wants a file name" },
        { { "--pause", "10", "b.vst3" }, "--pause wants BLOCK:SECONDS" },
        { { "--pause", "10:x", "b.vst3" }, "--pause wants BLOCK:SECONDS" },
        { { "--pause", "10:601", "b.vst3" }, "--pause wants BLOCK:SECONDS" },
        { { "--wait-file", "go", "b.vst3" }, "--wait-file wants BLOCK:FILE" },
        { { "--wait-file", "2:", "b.vst3" }, "--wait-file wants BLOCK:FILE" },
        { { "--wait-file", "-1:go", "b.vst3" }, "--wait-file wants BLOCK:FILE" },
    };
    // rfind(reason, 0) == 0 holds only when the error begins with the reason, a stricter check
    // than the search used in the refusal test above.
    for (const auto& [args, reason] : bad)
        EXPECT_EQ(refused(args).rfind(reason, 0), 0u) << reason;
}

// Both kinds of state restore in command-line order (a plug-in's own state
// after a host state overrides it), saves apart; a state for an instance that
// does not exist is refused.
TEST(HostArgs, StateFilesKeepTheirKindAndOrder)
{
    // Both load options fill one list, loadStates, told apart by pluginOwn; "1:b.state" goes to a
    // separate list, saveStates, and is a host state.
    const Options o = parsed({ "--instances", "2", "--load-state", "a.state", "--load-plugin-state", "1:own.xml",
                               "--save-state", "1:b.state", "--load-plugin-state=c:d.xml", "--realtime", "b.vst3" });
    ASSERT_EQ(o.loadStates.size(), 3u);
    EXPECT_EQ(o.loadStates[0].file, "a.state");
    EXPECT_FALSE(o.loadStates[0].pluginOwn);
    EXPECT_EQ(o.loadStates[1].instance, 1);
    EXPECT_EQ(o.loadStates[1].file, "own.xml");
    EXPECT_TRUE(o.loadStates[1].pluginOwn);
    // Only a number before the colon names an instance.
    EXPECT_EQ(o.loadStates[2].instance, 0);
    EXPECT_EQ(o.loadStates[2].file, "c:d.xml");
    ASSERT_EQ(o.saveStates.size(), 1u);
    EXPECT_FALSE(o.saveStates[0].pluginOwn);
    EXPECT_TRUE(o.realtime);
    EXPECT_FALSE(parsed({ "b.vst3" }).realtime);

    // A plug-in state for instance 1 is refused when there is one instance, an empty file after
    // the colon is refused, and --realtime is a switch that takes no value.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        { { "--load-plugin-state", "1:x.xml", "b.vst3" }, "state file 'x.xml': instance 1" },
        { { "--load-plugin-state", "2:", "b.vst3" }, "--load-plugin-state wants [I:]FILE" },
        { { "--realtime=1", "b.vst3" }, "option --realtime takes no value" },
    };
    for (const auto& [args, reason] : bad)
        EXPECT_EQ(refused(args).rfind(reason, 0), 0u) << refused(args);
}

// What happens while the instances play: states loaded and saved before a
// block, the editor pictured, bursts of automation and parameters read back.
TEST(HostArgs, ActionsBeforeABlock)
{
    // A trailing "@BLOCK" schedules a state load, a state save or a screenshot before that block.
    // --automate reads "[I/]NAME@BLOCK:SECONDS[:PERIOD]", --read-param "[I/]NAME@BLOCK" and
    // --wait-state "[I/]NAME=VALUE@BLOCK[:SECONDS]".
    const Options o = parsed({ "--instances", "2", "--editor", "1", "--load-plugin-state", "1:own.xml@40",
                               "--save-state", "b@2.state", "--save-state", "c.state@41", "--screenshot", "s.png@5",
                               "--automate", "1/Tuning_i_dim@10:0.3", "--automate", "Tuning_temperament@12:1.5:2000",
                               "--read-param", "all/Tuning_i_dim@50", "--audio-thread", "--wait-bursts", "11",
                               "--wait-state", "1/Pitch_pos=30@93", "--wait-state", "Tuning_x=a=b@c@7:2.5",
                               "b.vst3" });
    EXPECT_TRUE(o.audioThread);
    EXPECT_FALSE(parsed({ "b.vst3" }).audioThread);
    ASSERT_EQ(o.loadStates.size(), 1u);
    EXPECT_EQ(o.loadStates[0].instance, 1);
    EXPECT_EQ(o.loadStates[0].file, "own.xml");
    EXPECT_EQ(o.loadStates[0].block, 40);
    EXPECT_TRUE(o.loadStates[0].pluginOwn);
    ASSERT_EQ(o.saveStates.size(), 2u);
    // Only digits at the very end name a block.
    EXPECT_EQ(o.saveStates[0].file, "b@2.state");
    EXPECT_FALSE(o.saveStates[0].block);
    EXPECT_EQ(o.saveStates[1].file, "c.state");
    EXPECT_EQ(o.saveStates[1].block, 41);
    const std::vector<std::pair<long, std::string>> shots = { { 5, "s.png" } };
    // A screenshot given with a block goes to screenshotsAt and leaves the single screenshot name
    // empty.
    EXPECT_EQ(o.screenshotsAt, shots);
    EXPECT_TRUE(o.screenshot.empty());
    ASSERT_EQ(o.automations.size(), 2u);
    EXPECT_EQ(o.automations[0].instance, 1);
    EXPECT_EQ(o.automations[0].name, "Tuning_i_dim");
    EXPECT_EQ(o.automations[0].block, 10);
    EXPECT_DOUBLE_EQ(o.automations[0].seconds, 0.3);
    // Without a third field periodUs is 100; the second automation gives 2000 explicitly.
    EXPECT_EQ(o.automations[0].periodUs, 100);
    EXPECT_EQ(o.automations[1].instance, 0);
    EXPECT_EQ(o.automations[1].periodUs, 2000);
    ASSERT_EQ(o.paramReads.size(), 1u);
    EXPECT_EQ(o.paramReads[0].instance, qhost::allInstances);
    EXPECT_EQ(o.paramReads[0].name, "Tuning_i_dim");
    EXPECT_EQ(o.paramReads[0].block, 50);
    EXPECT_EQ(o.burstWaits, std::vector<long> { 11 });
    ASSERT_EQ(o.stateWaits.size(), 2u);
    EXPECT_EQ(o.stateWaits[0].instance, 1);
    EXPECT_EQ(o.stateWaits[0].name, "Pitch_pos");
    EXPECT_EQ(o.stateWaits[0].value, "30");
    EXPECT_EQ(o.stateWaits[0].block, 93);
    // With no ":SECONDS", a state wait gets 60 seconds.
    EXPECT_DOUBLE_EQ(o.stateWaits[0].seconds, 60.0);
    // The name ends at the first '=', the value at the last '@'.
    EXPECT_EQ(o.stateWaits[1].instance, 0);
    EXPECT_EQ(o.stateWaits[1].name, "Tuning_x");
    EXPECT_EQ(o.stateWaits[1].value, "a=b@c");
    EXPECT_EQ(o.stateWaits[1].block, 7);
    EXPECT_DOUBLE_EQ(o.stateWaits[1].seconds, 2.5);

    // --automate needs both a block and seconds, and a third field of 5 is refused. State waits of
    // 0 or 601 seconds are refused, and a state wait addressed to all instances is refused even
    // when there are two. An instance out of range is named in the error for --automate, --param
    // and --wait-state alike.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        { { "--automate", "Tuning_i_dim", "b.vst3" }, "--automate wants [I/]NAME@BLOCK:SECONDS" },
        { { "--automate", "Tuning_i_dim@10", "b.vst3" }, "--automate wants [I/]NAME@BLOCK:SECONDS" },
        { { "--automate", "Tuning_i_dim@10:x", "b.vst3" }, "--automate wants [I/]NAME@BLOCK:SECONDS" },
        { { "--automate", "Tuning_i_dim@10:1:5", "b.vst3" }, "--automate wants [I/]NAME@BLOCK:SECONDS" },
        { { "--automate", "3/Tuning_i_dim@1:1", "b.vst3" }, "--automate: instance 3" },
        { { "--read-param", "Tuning_i_dim", "b.vst3" }, "--read-param wants [I/]NAME@BLOCK" },
        { { "--param", "2/Tuning_i_dim=1", "b.vst3" }, "--param: instance 2" },
        { { "--screenshot", "s.png@3", "b.vst3" }, "--screenshot needs --editor" },
        { { "--wait-state", "Pitch_pos=30", "b.vst3" }, "--wait-state wants [I/]NAME=VALUE@BLOCK[:SECONDS]" },
        { { "--wait-state", "=30@2", "b.vst3" }, "--wait-state wants [I/]NAME=VALUE@BLOCK[:SECONDS]" },
        { { "--wait-state", "Pitch_pos@2", "b.vst3" }, "--wait-state wants [I/]NAME=VALUE@BLOCK[:SECONDS]" },
        { { "--wait-state", "Pitch_pos=30@2:0", "b.vst3" }, "--wait-state wants [I/]NAME=VALUE@BLOCK[:SECONDS]" },
        { { "--wait-state", "Pitch_pos=30@2:601", "b.vst3" }, "--wait-state wants [I/]NAME=VALUE@BLOCK[:SECONDS]" },
        { { "--wait-state", "1/Pitch_pos=30@2", "b.vst3" }, "--wait-state: instance 1" },
        { { "--instances", "2", "--wait-state", "all/Pitch_pos=30@2", "b.vst3" }, "--wait-state: one instance" },
        { { "--wait-bursts", "x", "b.vst3" }, "--wait-bursts wants a block" },
    };
    // Each error must begin with its reason.
    for (const auto& [args, reason] : bad)
        EXPECT_EQ(refused(args).rfind(reason, 0), 0u) << refused(args);
}

// The block timing is a switch, the report and the end of the blocks files of their own.
TEST(HostArgs, BlockTimesAndReport)
{
    // An empty --end-file or --report is refused; EXPECT_EQ here shows those errors carry nothing
    // beyond the reason.
    EXPECT_EQ(parsed({ "--end-file", "stop", "b.vst3" }).endFile, "stop");
    EXPECT_EQ(parsed({ "b.vst3" }).endFile, "");
    EXPECT_EQ(refused({ "--end-file=", "b.vst3" }), "--end-file wants a file name");
    const Options o = parsed({ "--block-times", "--report", "run.txt", "b.vst3" });
    EXPECT_TRUE(o.blockTimes);
    EXPECT_EQ(o.report, "run.txt");
    EXPECT_FALSE(parsed({ "b.vst3" }).blockTimes);
    EXPECT_EQ(parsed({ "b.vst3" }).report, "");
    EXPECT_EQ(refused({ "--block-times=1", "b.vst3" }), "option --block-times takes no value");
    EXPECT_EQ(refused({ "--report=", "b.vst3" }), "--report wants a file name");
}

// The host's bypass by its flag, and the wait for what an instance sends in
// its own time: their spellings, their defaults and what is refused.
TEST(HostArgs, BypassAndWaitForAnEventSent)
{
    // "1@10" turns bypass on for instance 0 before block 10, "all/0@20" turns it off for every
    // instance before block 20, and "1/1" has no block, so it takes block 0. --wait-out keeps its
    // hex digits uppercase without spaces ("b0 02" becomes "B002"), accepts an odd count such as
    // "9", and waits 60 seconds unless told otherwise.
    const Options o = parsed({ "--instances", "2", "--bypass", "1@10", "--bypass", "all/0@20", "--bypass=1/1",
                               "--wait-out", "9@11", "--wait-out", "1/b0 02@12:2.5", "b.vst3" });
    ASSERT_EQ(o.bypasses.size(), 3u);
    EXPECT_EQ(o.bypasses[0].instance, 0);
    EXPECT_EQ(o.bypasses[0].block, 10);
    EXPECT_TRUE(o.bypasses[0].on);
    EXPECT_EQ(o.bypasses[1].instance, qhost::allInstances);
    EXPECT_EQ(o.bypasses[1].block, 20);
    EXPECT_FALSE(o.bypasses[1].on);
    EXPECT_EQ(o.bypasses[2].instance, 1);
    EXPECT_EQ(o.bypasses[2].block, 0);
    EXPECT_TRUE(o.bypasses[2].on);
    ASSERT_EQ(o.outWaits.size(), 2u);
    EXPECT_EQ(o.outWaits[0].instance, 0);
    EXPECT_EQ(o.outWaits[0].digits, "9");
    EXPECT_EQ(o.outWaits[0].block, 11);
    EXPECT_DOUBLE_EQ(o.outWaits[0].seconds, 60.0);
    EXPECT_EQ(o.outWaits[1].instance, 1);
    EXPECT_EQ(o.outWaits[1].digits, "B002");
    EXPECT_EQ(o.outWaits[1].block, 12);
    EXPECT_DOUBLE_EQ(o.outWaits[1].seconds, 2.5);
    EXPECT_TRUE(parsed({ "b.vst3" }).bypasses.empty());
    EXPECT_TRUE(parsed({ "b.vst3" }).outWaits.empty());

    // The bypass value must be 0 or 1, and a bad block or instance is named as such. --wait-out
    // needs "@BLOCK", hex digits only, seconds above 0 and below 601, and one instance, not all.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        { { "--bypass", "on@3", "b.vst3" }, "--bypass wants [I/]0|1[@BLOCK]" },
        { { "--bypass", "2@3", "b.vst3" }, "--bypass wants [I/]0|1[@BLOCK]" },
        { { "--bypass", "@3", "b.vst3" }, "--bypass wants [I/]0|1[@BLOCK]" },
        { { "--bypass", "1@x", "b.vst3" }, "--bypass: bad block" },
        { { "--bypass", "x/1", "b.vst3" }, "--bypass: bad instance" },
        { { "--bypass", "1/1", "b.vst3" }, "--bypass: instance 1" },
        { { "--wait-out", "9", "b.vst3" }, "--wait-out wants [I/]HEX@BLOCK[:SECONDS]" },
        { { "--wait-out", "@3", "b.vst3" }, "--wait-out wants [I/]HEX@BLOCK[:SECONDS]" },
        { { "--wait-out", "9G@3", "b.vst3" }, "--wait-out wants [I/]HEX@BLOCK[:SECONDS]" },
        { { "--wait-out", "9@3:0", "b.vst3" }, "--wait-out wants [I/]HEX@BLOCK[:SECONDS]" },
        { { "--wait-out", "9@3:601", "b.vst3" }, "--wait-out wants [I/]HEX@BLOCK[:SECONDS]" },
        { { "--wait-out", "1/9@3", "b.vst3" }, "--wait-out: instance 1" },
        { { "--instances", "2", "--wait-out", "all/9@3", "b.vst3" }, "--wait-out: one instance" },
    };
    for (const auto& [args, reason] : bad)
        EXPECT_EQ(refused(args).rfind(reason, 0), 0u) << refused(args);
}

// The event 93 3C 64 is spelled "933C64", and a wait matches when that spelling begins with the
// given digits, even at a half byte such as "933".
TEST(HostArgs, AnEventSentMatchesTheDigitsItBeginsWith)
{
    const std::uint8_t note[] = { 0x93, 0x3C, 0x64 };
    struct Case
    {
        const char* digits;
        bool matches;
    };
    // "933D" differs in its fourth digit, "90" in its second, and "933C6400" is longer than the
    // event's six digits, so none of them match.
    const Case cases[] = { { "9", true },      { "93", true },      { "933", true },  { "933C64", true },
                           { "8", false },     { "90", false },     { "933D", false }, { "933C6400", false },
                           { "B", false } };
    for (const Case& c : cases)
        EXPECT_EQ(qhost::beginsWithDigits(note, sizeof note, c.digits), c.matches) << c.digits;
}

// Each instance's output to a file of its own, instance 0's when no index
// comes before the file; the index read as the state files' is.
TEST(HostArgs, AudioOutOncePerInstance)
{
    using Files = std::vector<std::pair<int, std::string>>;
    // Files keep the order in which they were given, not instance order. With one instance "1:" is
    // out of range, while "64:" is refused as a bad instance. A bare file and "0:" both name
    // instance 0, so giving both is a duplicate.
    const std::vector<std::pair<std::vector<std::string>, Files>> cases = {
        { { "b.vst3" }, {} },
        { { "--audio-out", "x.f32", "b.vst3" }, { { 0, "x.f32" } } },
        { { "--instances", "2", "--audio-out", "1:x.f32", "b.vst3" }, { { 1, "x.f32" } } },
        { { "--instances", "3", "--audio-out", "a.f32", "--audio-out=2:c.f32", "--audio-out", "1:b.f32", "b.vst3" },
          { { 0, "a.f32" }, { 2, "c.f32" }, { 1, "b.f32" } } },
        // Only digits before the first colon name an instance.
        { { "--audio-out", "c:d.f32", "b.vst3" }, { { 0, "c:d.f32" } } },
        { { "--audio-out", ":d.f32", "b.vst3" }, { { 0, ":d.f32" } } },
        { { "--instances", "2", "--audio-out", "1:2:x.f32", "b.vst3" }, { { 1, "2:x.f32" } } },
    };
    for (const auto& [args, expected] : cases) {
        Files files;
        for (const auto& ao : parsed(args).audioOuts)
            files.emplace_back(ao.instance, ao.file);
        EXPECT_EQ(files, expected) << args[args.size() - 2];
    }

    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        { { "--audio-out", "1:x.f32", "b.vst3" }, "--audio-out: instance 1 is not one of the 1 instance(s)" },
        { { "--instances", "2", "--audio-out", "2:x.f32", "b.vst3" }, "--audio-out: instance 2 is not one of the 2" },
        { { "--audio-out", "64:x.f32", "b.vst3" }, "--audio-out: bad instance in '64:x.f32'" },
        { { "--instances", "2", "--audio-out", "x.f32", "--audio-out", "0:y.f32", "b.vst3" },
          "--audio-out: instance 0 is given twice" },
        { { "--instances", "2", "--audio-out", "1:x.f32", "--audio-out", "1:y.f32", "b.vst3" },
          "--audio-out: instance 1 is given twice" },
        { { "--audio-out", "1:", "b.vst3" }, "--audio-out wants [I:]FILE" },
        { { "--audio-out=", "b.vst3" }, "--audio-out wants [I:]FILE" },
    };
    for (const auto& [args, reason] : bad)
        EXPECT_EQ(refused(args).rfind(reason, 0), 0u) << refused(args);
}

// --transport is off by default and takes no value.
TEST(HostArgs, TransportIsASwitch)
{
    EXPECT_TRUE(parsed({ "--transport", "b.vst3" }).transport);
    EXPECT_FALSE(parsed({ "b.vst3" }).transport);
    EXPECT_EQ(refused({ "--transport=1", "b.vst3" }), "option --transport takes no value");
}
