#pragma once
// The MIDI-message log of the editor-side engine (`s_MM`): the block processing
// dumps the messages it sees at each stage of a block, the manager shows the
// text in the "MM messages" window. The processor's Print_Midi_Messages
// forward here with its position among the instances and its date.
//
// Writing runs on the audio thread: it never waits (the log's mutex is only
// tried; a busy log loses the dump), makes no temporary copies, and formats
// straight into `s_MM`. The log is cut to its last 9000 characters once it has
// passed 10000, and erasing keeps the string's storage, so after the first
// blocks an append allocates only for a dump larger than any before.

#include <string>
#include <vector>

namespace juce {
class MidiBuffer;
}
class Tuning;

// Titles of the stages, as the log shows them.
inline constexpr const char* MM_title_MM1 = "MM1. Input. Begin of processBlock";
inline constexpr const char* MM_title_pitch1 = "MMpitch1: internal midi messages from pitch1";
inline constexpr const char* MM_title_tunplot = "MMtunplot: internal midi messages from tunplot";
inline constexpr const char* MM_title_netplot = "MMnetplot: internal midi messages from netplot";
inline constexpr const char* MM_title_musician = "MMmusician: internal midi messages from musician";
inline constexpr const char* MM_title_manager = "MMmanager: internal midi messages from manager";
inline constexpr const char* MM_title_tuning = "MMtuning: internal midi messages from tuning";
inline constexpr const char* MM_title_tuning1 = "MMtuning1: internal midi messages from tuning1";
inline constexpr const char* MM_title_midi = "MMmidi: internal midi messages from midi";
inline constexpr const char* MM_title_EC = "MMEC: internal midi messages from EC_in";
inline constexpr const char* MM_title_MMms1 = "MMms1: Input1 of ondrix";
inline constexpr const char* MM_title_MMms2 = "MMms2: Input2 (internal messages) of ondrix";
inline constexpr const char* MM_title_MM2 = "MM2. Input. Middle of processBlock";
inline constexpr const char* MM_title_MM3 = "MM3. Ouput. End of processblock.";
inline constexpr const char* MM_title_MM3_trivial = "MM3. Ouput. End of processblock. With opt_trivial_midi_transmit = 1";

// Once the log holds more than this many characters, the next dump first cuts
// it to its last `MM_log_keep` characters.
inline constexpr size_t MM_log_limit = 10000;
inline constexpr size_t MM_log_keep = 9000;

// Appends to `log.s_MM` a dump of `messages`: a header with `title`, the
// number of messages, and `plugin_index` (the instance's position); then one
// line per message that passes the log's filter (`opt_MM_filter` 1 leaves out
// breath controllers 2 and 34), in hexadecimal, with `date_s` (seconds since
// the processor's start). Nothing when no message passes.
void Print_Midi_Messages(Tuning& log, const std::vector<std::vector<unsigned char>>& messages, const char* title,
                         int plugin_index, double date_s);
// The same for the events of a host buffer, in buffer order.
void Print_Midi_Messages(Tuning& log, const juce::MidiBuffer& buffer, const char* title, int plugin_index,
                         double date_s);

// The log's text, copied under its mutex, for the window (message thread).
std::string Copy_MM_log(Tuning& log);
