/*
 * Tests the text log of MIDI messages that Print_Midi_Messages appends to a Tuning's s_MM string.
 * Each dump is a header with its title, the list's size and the plugin number, then one line per
 * message with its bytes in two-digit lowercase hex and the date. Cases cover the titles, the
 * breath-controller filter, input from a juce::MidiBuffer, the cut that keeps the log near a
 * length limit, and the lock on mtx_s_MM. The last tests run a writer and a reader on two threads,
 * with s_MM_changed telling the reader when to copy through Copy_MM_log. They also check that
 * steady dumps stop reallocating the string.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <juce_audio_basics/juce_audio_basics.h>

#include "tuning/midi_log.h"
#include "tuning/tuning.h"

namespace {

using Msgs = std::vector<std::vector<unsigned char>>;

const std::string dashes = "----------------------\n\n";

// Builds the line that starts each dump, led by a dash rule and a blank line. Here size is the
// count of messages passed in, not the count of those printed.
std::string Header(const char* title, int size, int plugin) {
    return dashes + title + ", list of messages of size =" + std::to_string(size) + ",  plugin:" +
           std::to_string(plugin) + "\n";
}

}  // namespace

TEST(Midi_log, DumpTextForms) {
    Tuning t(0, 0);
    EXPECT_EQ(t.s_MM, "no message yet");
    // Each message line ends its bytes with a comma, then a tab and the date in the stream's
    // default six significant digits, so 12.3456789 prints as 12.3457.
    Print_Midi_Messages(t, Msgs{{0x90, 60, 100}}, MM_title_MM1, 0, 12.3456789);
    EXPECT_TRUE(t.s_MM_changed);
    std::string expected = "no message yet" + Header("MM1. Input. Begin of processBlock", 1, 0) + "90,3c,64,\t12.3457\n";
    EXPECT_EQ(t.s_MM, expected);

    // The second instance, a system-exclusive message, bytes below 16 with
    // their leading zero, and dates in the stream's default form.
    Print_Midi_Messages(t, Msgs{{0xF0, 0x47, 0x0A, 0xF7}, {0xB3, 2, 0}}, MM_title_MM3_trivial, 1, 0.5);
    expected += Header("MM3. Ouput. End of processblock. With opt_trivial_midi_transmit = 1", 2, 1) +
                "f0,47,0a,f7,\t0.5\nb3,02,00,\t0.5\n";
    EXPECT_EQ(t.s_MM, expected);
    // 1234567.0 needs more than six digits, so it prints in exponent form, 1.23457e+06.
    Print_Midi_Messages(t, Msgs{{0x80, 0, 0}}, MM_title_tuning1, 0, 1234567.0);
    Print_Midi_Messages(t, Msgs{{0x80, 0, 0}}, MM_title_EC, 0, 0.0);
    EXPECT_EQ(t.s_MM.substr(expected.size()),
              Header("MMtuning1: internal midi messages from tuning1", 1, 0) + "80,00,00,\t1.23457e+06\n" +
                  Header("MMEC: internal midi messages from EC_in", 1, 0) + "80,00,00,\t0\n");
}

TEST(Midi_log, BreathFilter) {
    // breath_lsb is controller 34 on channel 6. key2 is a note-on whose key is 2, the same number
    // as the breath controller.
    const std::vector<unsigned char> note_on{0x90, 0x3c, 0x64}, breath{0xB0, 2, 90}, breath_lsb{0xB5, 34, 1},
        cc3{0xB0, 3, 2}, key2{0x90, 2, 34};
    struct Case {
        const char* what;
        int filter;
        Msgs list;
        std::string body;  // "" = nothing at all added
    };
    // With the filter on, control changes to controller 2 or 34 are dropped on any channel, while
    // other controllers and notes pass. A list that prints no line leaves the log and its flag
    // untouched. A partly filtered list still reports its full size in the header.
    const std::vector<Case> cases = {
        {"only breath, filtered", 1, {breath, breath_lsb}, ""},
        {"note and breath, filtered", 1, {note_on, breath}, Header("T", 2, 0) + "90,3c,64,\t1\n"},
        {"note and breath, not filtered", 0, {note_on, breath}, Header("T", 2, 0) + "90,3c,64,\t1\nb0,02,5a,\t1\n"},
        {"other controller and a key 2 pass", 1, {cc3, key2, breath_lsb},
         Header("T", 3, 0) + "b0,03,02,\t1\n90,02,22,\t1\n"},
        {"empty list", 0, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Uses a fresh engine per case, so each case starts from the initial text and a clear
        // flag.
        Tuning t(0, 0);
        t.opt_MM_filter = c.filter;
        Print_Midi_Messages(t, c.list, "T", 0, 1.0);
        EXPECT_EQ(t.s_MM, "no message yet" + c.body);
        EXPECT_EQ(t.s_MM_changed.load(), !c.body.empty());
    }
}

TEST(Midi_log, HostBufferInBufferOrder) {
    Tuning t(0, 0);
    juce::MidiBuffer buffer;
    // An empty buffer adds nothing and leaves the flag clear.
    Print_Midi_Messages(t, buffer, MM_title_MM1, 0, 1.0);
    EXPECT_EQ(t.s_MM, "no message yet");
    EXPECT_FALSE(t.s_MM_changed);

    // One message per event: the toolkit keeps only the first of a run of bytes.
    buffer.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    buffer.addEvent(juce::MidiMessage::controllerEvent(1, 2, 90), 3);
    buffer.addEvent(juce::MidiMessage::noteOff(2, 61, (juce::uint8)0), 5);
    // The filter drops the controller-2 event, but the header still counts three. The note-off on
    // channel 2 prints as 0x81 with velocity 0.
    t.opt_MM_filter = 1;
    Print_Midi_Messages(t, buffer, MM_title_MM2, 2, 2.0);
    EXPECT_EQ(t.s_MM, "no message yet" + Header("MM2. Input. Middle of processBlock", 3, 2) +
                          "90,3c,64,\t2\n81,3d,00,\t2\n");
}

TEST(Midi_log, TrimmedPastTenThousandCharacters) {
    const Msgs one{{0x90, 60, 100}};
    const std::string dump = Header("T", 1, 0) + "90,3c,64,\t1\n";
    // A letter every 100 characters lets a cut at the wrong offset show up in the comparison.
    std::string tail(9000, 'x');
    for (size_t i = 0; i < tail.size(); i += 100)
        tail[i] = static_cast<char>('a' + (i / 100) % 26);

    Tuning t(0, 0);
    t.s_MM = std::string(1001, '#') + tail;  // 10001 characters
    // Past 10000 characters the log keeps only its last 9000 before the new dump is appended, so
    // all 1001 leading marks go.
    Print_Midi_Messages(t, one, "T", 0, 1.0);
    EXPECT_EQ(t.s_MM, tail + dump);

    t.s_MM = std::string(1000, '#') + tail;  // exactly 10000: kept whole
    Print_Midi_Messages(t, one, "T", 0, 1.0);
    EXPECT_EQ(t.s_MM, std::string(1000, '#') + tail + dump);

    // A dump is appended whole, however long; the next one cuts the log.
    Msgs many(1000, std::vector<unsigned char>{0xB0, 7, 100});
    t.s_MM = "start";
    Print_Midi_Messages(t, many, "T", 0, 1.0);
    const size_t long_size = t.s_MM.size();
    EXPECT_GT(long_size, 10000u);
    Print_Midi_Messages(t, one, "T", 0, 1.0);
    // The cut happens before appending, so the long dump is reduced to its last 9000 characters
    // and the new dump follows them.
    EXPECT_EQ(t.s_MM.size(), 9000 + dump.size());
    EXPECT_EQ(t.s_MM.substr(9000), dump);
}

TEST(Midi_log, BusyLogLosesTheDumpWithoutWaiting) {
    Tuning t(0, 0);
    std::promise<void> locked, release;
    // This thread holds the log's mutex until released, and release is only signalled after
    // Print_Midi_Messages returns. The call must therefore give up on the lock instead of
    // blocking, or the test would hang.
    std::thread holder([&] {
        std::lock_guard<std::mutex> lock(t.mtx_s_MM);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    Print_Midi_Messages(t, Msgs{{0x90, 60, 100}}, "T", 0, 1.0);
    release.set_value();
    holder.join();
    // The dump was lost and the flag stays clear.
    EXPECT_EQ(t.s_MM, "no message yet");
    EXPECT_FALSE(t.s_MM_changed);
}

// The audio thread appends while the message thread copies the text.
TEST(Midi_log, CopyWhileWritingThreads) {
    Tuning t(0, 0);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; i < 2000; ++i)
            Print_Midi_Messages(t, Msgs{{0x90, 60, 100}, {0x80, 60, 0}}, MM_title_MM1, 0, i * 0.01);
        done = true;
    });
    while (!done) {
        // Copies only after taking the flag, as a reader of changes would. Every copy must stay
        // within the limit plus room for one dump of two messages.
        if (t.s_MM_changed.exchange(false)) {
            const std::string s = Copy_MM_log(t);
            EXPECT_LE(s.size(), MM_log_limit + 200);
        }
    }
    audio.join();
    // Dumps that met the copy's lock were dropped; the log is still whole.
    Print_Midi_Messages(t, Msgs{{0x90, 61, 1}}, "end", 0, 42.0);
    const std::string s = Copy_MM_log(t);
    // The final dump follows the newline that ends the dump before it. Finding it whole at the end
    // shows it was appended entire after the other thread's dumps.
    const std::string last = "\n" + Header("end", 1, 0) + "90,3d,01,\t42\n";
    ASSERT_GT(s.size(), last.size());
    EXPECT_EQ(s.substr(s.size() - last.size()), last);
    EXPECT_LE(s.size(), MM_log_limit + 200);
}

// Once the log has been cut a few times its storage stays where it is: the
// audio thread's appends do not allocate while dumps keep their size.
TEST(Midi_log, SteadyLogKeepsItsStorage) {
    Tuning t(0, 0);
    const Msgs block(20, std::vector<unsigned char>{0x90, 60, 100});
    for (int i = 0; i < 50; ++i)
        Print_Midi_Messages(t, block, MM_title_MM1, 0, i);
    // The first 50 dumps have grown and cut the log enough times for its capacity to settle, so
    // pointer and capacity are taken as the baseline here.
    const char* data = t.s_MM.data();
    const size_t capacity = t.s_MM.capacity();
    for (int i = 0; i < 1000; ++i)
        Print_Midi_Messages(t, block, MM_title_MM1, 0, 1000.0 + i);
    EXPECT_EQ(t.s_MM.data(), data);
    EXPECT_EQ(t.s_MM.capacity(), capacity);
    // The bound allows for one dump of 20 messages past the limit.
    EXPECT_LE(t.s_MM.size(), MM_log_limit + 400);
}
