/*
 * Formats MIDI dumps into the shared log string from the audio thread. Both Print_Midi_Messages
 * overloads wrap their container in a for_each lambda and hand it to Dump. Dump walks the messages
 * twice: once to count the lines the breath filter lets through, once to write them. Dump only
 * tries the log's mutex and drops the dump when it is busy. Copy_MM_log takes the same mutex
 * fully, for the reader.
 */
#include "tuning/midi_log.h"

#include <charconv>
#include <mutex>

#include <juce_audio_basics/juce_audio_basics.h>

#include "tuning/tuning.h"

namespace {

bool Is_breath(const unsigned char* d, size_t n) {
    // Control change on any channel (status high nibble B0) whose controller number is 2 or 34.
    return n >= 2 && (d[0] & 0xF0) == 0xB0 && (d[1] == 2 || d[1] == 34);
}

void Append_int(std::string& s, long long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// `date` as the stream's default form would print it: six significant digits.
void Append_line(std::string& s, const unsigned char* d, size_t n, double date) {
    static const char hex[] = "0123456789abcdef";
    char buf[96];
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        buf[k++] = hex[d[i] >> 4];
        buf[k++] = hex[d[i] & 0x0F];
        buf[k++] = ',';
        // Flushes once fewer than three free bytes remain, so the next hex group and the final tab
        // always fit. For example, after 31 message bytes k is 93, the 32nd fills the array to 96,
        // and then the flush runs.
        if (k > sizeof buf - 3) {
            s.append(buf, k);
            k = 0;
        }
    }
    buf[k++] = '\t';
    s.append(buf, k);
    const auto r = std::to_chars(buf, buf + sizeof buf, date, std::chars_format::general, 6);
    s.append(buf, r.ptr);
    s += '\n';
}

// `for_each(f)` calls f(data, size) for each message in order.
template <typename For_each>
void Dump(Tuning& log, size_t total, For_each for_each, const char* title, int plugin_index, double date_s) {
    if (total == 0)
        return;
    const bool filter = log.opt_MM_filter == 1;
    size_t written = 0;
    for_each([&](const unsigned char* d, size_t n) {
        if (!(filter && Is_breath(d, n)))
            ++written;
    });
    // This first pass exists so that a block whose messages are all filtered writes nothing, not
    // even a header.
    if (written == 0)
        return;
    std::unique_lock<std::mutex> lock(log.mtx_s_MM, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    std::string& s = log.s_MM;
    // With 10500 characters held, 1500 are erased from the front, leaving the last 9000.
    if (s.size() > MM_log_limit)
        s.erase(0, s.size() - MM_log_keep);
    s += "----------------------\n\n";
    s += title;
    s += ", list of messages of size =";
    // The header counts every message, filtered ones included.
    Append_int(s, static_cast<long long>(total));
    s += ",  plugin:";
    Append_int(s, plugin_index);
    s += '\n';
    for_each([&](const unsigned char* d, size_t n) {
        if (!(filter && Is_breath(d, n)))
            Append_line(s, d, n, date_s);
    });
    // Tells the reader there is new text.
    log.s_MM_changed = true;
}

}  // namespace

void Print_Midi_Messages(Tuning& log, const std::vector<std::vector<unsigned char>>& messages, const char* title,
                         int plugin_index, double date_s) {
    Dump(
        log, messages.size(),
        [&](auto&& f) {
            for (const auto& m : messages)
                f(m.data(), m.size());
        },
        title, plugin_index, date_s);
}

void Print_Midi_Messages(Tuning& log, const juce::MidiBuffer& buffer, const char* title, int plugin_index,
                         double date_s) {
    Dump(
        log, static_cast<size_t>(buffer.getNumEvents()),
        [&](auto&& f) {
            for (const auto meta : buffer)
                f(meta.data, static_cast<size_t>(meta.numBytes));
        },
        title, plugin_index, date_s);
}

std::string Copy_MM_log(Tuning& log) {
    std::lock_guard<std::mutex> lock(log.mtx_s_MM);
    return log.s_MM;
}
