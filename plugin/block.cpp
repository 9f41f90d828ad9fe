// One audio block of the MIDI effect: the engines' messages, then the host's,
// each through the treatment, replace the host's MIDI; the treated messages
// also go to the external connection while it sends. A block hands the host
// no more events than the host takes; the rest leaves, in order, with the
// next blocks (block_output.h).
//
// The audio thread never waits for an engine's list: each is try-locked and a
// busy one waits for the next block. Everything it fills is reserved at
// construction and reused, so a usual block does not allocate.

#include <algorithm>
#include <cmath>

#include "hub/parameters.h"
#include "pitch/pitch.h"
#include "plugin/PluginProcessor.h"
#include "tuning/note_output.h"
#include "sound/edsyn.h"
#include "tuning/midi_log.h"
#include "tuning/print.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

// The messages of a run of bytes, one by one: a host buffer keeps only the
// first message of a run. A message cut short or with a stray byte ends the run.
void Split_messages(const Midi_message& bytes, Midi_list& out)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const int len = Midi_message_length(bytes[i]);
        size_t end = 0;
        if (len < 0)
            return;
        if (len == 0) {
            end = i + 1;
            while (end < bytes.size() && bytes[end] < 0x80)
                ++end;
            if (end == bytes.size() || bytes[end] != 0xF7)
                return;
            ++end;
        } else {
            end = i + static_cast<size_t>(len);
            if (end > bytes.size())
                return;
            for (size_t k = i + 1; k < end; ++k)
                if (bytes[k] >= 0x80)
                    return;
        }
        out.push_back(bytes.data() + i, end - i);
        i = end;
    }
}

bool is_note_on(const Midi_message& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x90; }

// The toolkit's description of a message allocates: the writer of printed
// lines makes this line, off the audio thread.
size_t Skipped_by_midicontrol(const unsigned char* data, size_t len, char* out, size_t size)
{
    const juce::MidiMessage msg(data, static_cast<int>(len));
    const std::string line = "message skipped by midicontrol: " + msg.getDescription().toStdString() + "\n";
    const size_t n = std::min(line.size(), size);
    std::copy_n(line.data(), n, out);
    return n;
}

} // namespace

void Processor::processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    message_out.clear();
    panicked_notes_off = 0;
    panicked_sound_off = 0;
    const double t0 = Date_from_start_in_s();
    Tuning& te = *tuning;
    Begin_block(audio.getNumSamples());

    if (te.verbose_MM1 == 1)
        Print_Midi_Messages(midi, MM_title_MM1);
    if (te.opt_trivial_midi_transmit == 1) {
        Pass_block(audio, midi, false);
        if (te.verbose_MM3 == 1)
            Print_Midi_Messages(midi, MM_title_MM3_trivial);
        return;
    }

    // Options of the audio side, as the manager last copied them.
    {
        std::lock_guard<std::mutex> lock(mtx_tuning1);
        opt_transform = tuning1->opt_transform_midi_out;
        opt_mute_EC = tuning1->opt_mute_EC;
        opt_ondrix = tuning1->opt_ondrix;
        ch_in = tuning1->ch_in;
    }
    const bool sending = te.opt_external_connect == 1 && te.id_output != 10;
    // What waited for a connection that failed to open, or that was switched
    // off, is never sent on a later one.
    if (EC_out_stale.exchange(false) || !sending)
        L_EC_out.clear();

    // The presses of "Reset all notes" made elsewhere since the last block,
    // before the engines' lists: a chord load pressed before one of them
    // never starts.
    const bool scanning = te.opt_scan_midicontrol == 1 && scan_midi_control != nullptr;
    Learn_resets_of_all(scanning && Pad_of_reset_all_in(midi));

    // What waited since the last block leaves first.
    block_out.Begin();
    if (passing)
        End_passed_notes();
    if (Is_instrument()) {
        Analyze_pitch(audio);
        Take_pitch1(sending);
    }
    for (const Midi_source& s : sources)
        Take_source(s, sending);
    Take_EC_in();
    // "Reset all notes" from an editor: after what the engines and the link
    // queued before it (a chord loaded just before ends too), before the keys
    // the host brings in this block, which came after it. From another
    // instance's pad: what was struck before the press.
    moment_now = Moment_at(block_index, 0);
    if (reset_all_learned)
        Reset_here(sending);
    else if (reset_learned_before != moment_first)
        Reset_here(sending, reset_learned_before);

    if (te.verbose_MM2 == 1)
        Print_Midi_Messages(midi, MM_title_MM2);

    int ordinal = 0;
    for (const auto meta : midi) {
        moment_now = Moment_at(block_index, meta.samplePosition, ++ordinal);
        // Another instance's press that stood here on the host's timeline:
        // before the keys struck at the same sample, which it cannot tell
        // from those struck after it.
        if (reset_learned_in_block && meta.samplePosition >= reset_learned_offset)
            Reset_learned_here(sending);
        if (scanning) {
            const juce::MidiMessage msg = meta.getMessage();
            const int scan = scan_midi_control(*this, msg, moment_now);
            if ((scan & Remote_consumed) != 0) {
                outq_putfmt(1, Skipped_by_midicontrol, meta.data, static_cast<size_t>(meta.numBytes));
                // Every other instance learns of it at its next block; this
                // one acts here, so that what was struck before the pad ends
                // and nothing after.
                if ((scan & Remote_reset_all_notes) != 0)
                    Press_reset_all(meta.samplePosition);
                if ((scan & (Remote_reset_notes | Remote_reset_all_notes)) != 0) {
                    Reset_here(sending);
                    Reset_reached(moment_now);
                }
                continue;
            }
        }
        message_in.assign(meta.data, meta.data + meta.numBytes);
        L_out.clear();
        from_host = true;
        Treatment_midi_message(message_in, L_out);
        from_host = false;
        Collect(sending);
    }
    if (reset_learned_in_block)
        Reset_learned_here(sending);

    // What the host's buffer holds is the input, or on the effect whatever the
    // host's memory held: it never leaves as it came. The instrument's
    // synthesizer replaces it, or it is cleared.
    if (Is_instrument() && opt_ondrix == 1) {
        Play_ondrix(audio);
    } else {
        if (Is_instrument())
            Play_unheard(audio.getNumSamples());
        audio.clear();
    }

    const double rate = getSampleRate();
    const int samples = audio.getNumSamples();
    if (rate > 0.0 && samples > 0) {
        const double t1 = Date_from_start_in_s();
        const double d = samples / rate;
        const double r = std::min((t1 - t0) / d, 1.0);
        std::lock_guard<std::mutex> lock(mtx_tuning1);
        Tuning& t = *tuning1;
        if (r > t.latency)
            t.latency = r;
        t.latency_count += 1;
        t.latency_sum += t1 - t0;
        if (t.latency_count >= 1000) {
            t.latency_mean = t.latency_sum / (1000.0 * d);
            t.latency_count = 0;
            t.latency_sum = 0.0;
        }
    }

    if (sending)
        Send_EC();

    // The host's buffer takes the block's messages, and this instance keeps
    // the host's storage for the next block.
    block_out.End();
    midi.swapWith(block_out.Block());
    block_out.Block().clear();

    if (te.verbose_MM3 == 1)
        Print_Midi_Messages(midi, MM_title_MM3);
}

// The analysis hears the input bus, its channels mixed, and only that: the
// buffer's other channels are the output's, which hold whatever the host's
// memory held (through a VST3 host, this instrument's own last block). With
// the input switched off it hears silence.
void Processor::Analyze_pitch(const juce::AudioBuffer<float>& audio)
{
    std::lock_guard<std::mutex> lock(mtx_pitch1);
    Pitch& p = *pitch1;
    const int n = audio.getNumSamples();
    if (p.opt_detect_pitch != 1) {
        // Nothing decides any more: the note the detection started ends here.
        p.End_note();
        return;
    }
    if (n < 1 || n > static_cast<int>(pitch_input.size()))
        return;
    const int inputs = std::min(getTotalNumInputChannels(), audio.getNumChannels());
    float* mixed = pitch_input.data();
    if (inputs < 1) {
        juce::FloatVectorOperations::clear(mixed, n);
    } else {
        const float share = 1.0f / static_cast<float>(inputs);
        juce::FloatVectorOperations::copyWithMultiply(mixed, audio.getReadPointer(0), share, n);
        for (int c = 1; c < inputs; ++c)
            juce::FloatVectorOperations::addWithMultiply(mixed, audio.getReadPointer(c), share, n);
    }
    p.rate = getSampleRate();
    p.N = n;
    p.ch_in = ch_in;
    p.Analyze_buffer(mixed);
}

// Filled on this thread only, inside the analysis just made: no lock.
void Processor::Take_pitch1(bool sending)
{
    Midi_list& list = pitch1->L_midi_messages;
    if (list.empty())
        return;
    if (tuning->verbose_MMpitch1 == 1) {
        pitch1_dump.assign(list.begin(), list.end());
        Print_Midi_Messages(pitch1_dump, MM_title_pitch1);
    }
    L_in.clear();
    for (const Midi_message& m : list)
        L_in.push_back(m);
    list.clear();
    L_out.clear();
    Treatment_midi_message(L_in, L_out);
    Collect(sending);
}

// The re-tuned stream, then the sound editor's queue, into the built-in
// synthesizer, which renders the block: every message is played before the
// block's first sample. A synthesizer started anew first takes the chosen
// sound whole, so that even a note of its first block sounds it.
void Processor::Play_ondrix(juce::AudioBuffer<float>& audio)
{
    if (tuning->verbose_MMms1 == 1)
        Print_Midi_Messages(block_out.Block(), MM_title_MMms1);
    std::unique_lock<std::mutex> lock(edsyn->mtx_L_midi_messages, std::try_to_lock);
    if (lock.owns_lock() && ondrix_needs_sound.exchange(false))
        for (const Midi_message& m : edsyn->L_sound_now)
            ondrix.midi(m.data(), static_cast<int>(m.size()));
    for (const auto meta : block_out.Block())
        if (meta.numBytes >= 1 && meta.numBytes <= 256)
            ondrix.midi(meta.data, meta.numBytes);
    if (!lock.owns_lock()) {
        Print_out() << "try_lock fails" << '\n';
    } else {
        std::vector<Midi_message>& queue = edsyn->L_midi_messages;
        if (tuning->verbose_MMms2 == 1)
            Print_Midi_Messages(queue, MM_title_MMms2);
        for (const Midi_message& m : queue) {
            if (m.size() > 256) {
                Print_out() << "Midi message is too long in processBlock(), ignored." << '\n';
                continue;
            }
            if (!m.empty())
                ondrix.midi(m.data(), static_cast<int>(m.size()));
        }
        queue.clear();
        lock.unlock();
    }
    audio.clear();
    ondrix.render(audio.getArrayOfWritePointers(), audio.getNumChannels(), audio.getNumSamples());
    synth_heard = true;
}

void Processor::Take_source(const Midi_source& s, bool sending)
{
    if (s.list == nullptr)
        return;
    // A load's messages never run on past the list they came in.
    load_left = 0;
    // The log's header wants the instance's position, under mtx_L_processors:
    // asked before the list is held, since the musician holds that lock while
    // it tries these lists (instance/instance.h gives the order).
    const bool dump = tuning->*s.dump_switch == 1;
    const int position = dump ? index_of_plugin() : -1;
    std::unique_lock<std::mutex> lock;
    if (s.mtx != nullptr) {
        lock = std::unique_lock<std::mutex>(*s.mtx, std::try_to_lock);
        if (!lock.owns_lock()) {
            Print_out() << s.busy << '\n';
            return;
        }
    }
    if (s.list->empty())
        return;
    if (dump)
        ::Print_Midi_Messages(*tuning, *s.list, s.title, position, Date_from_start_in_s());
    L_in.clear();
    for (const Midi_message& m : *s.list)
        L_in.push_back(m);
    s.list->clear();
    if (lock.owns_lock())
        lock.unlock();

    L_out.clear();
    if (s.treat) {
        replaying = s.replay;
        replacing = s.replaces;
        in_place = s.in_place;
        places_missed = 0;
        if (replacing) {
            holders.Begin_replay();
            n_replaced = 0;
            replaced_taken = 0;
        }
        Treatment_midi_message(L_in, L_out);
        replaying = false;
        replacing = false;
        in_place = false;
    } else {
        for (const Midi_message& m : L_in)
            Split_messages(m, L_out);
        L_in.clear();
    }
    Collect(sending);
}

void Processor::Take_EC_in()
{
    const Tuning& te = *tuning;
    const int heard = te.opt_external_connect == 0 ? EC_id_none : te.id_input.load();
    // A source no longer listened to sends no more note-offs: its notes end now.
    if (heard != link_heard) {
        for (int k = 0; k < EC_sources; ++k)
            if (const int id = link_sources[static_cast<size_t>(k)].id; id >= 0 && !EC_hears(heard, id))
                End_link_notes(k);
        link_heard = heard;
    }
    {
        std::unique_lock<std::mutex> lock(tuning1->mtx_EC_in, std::try_to_lock);
        if (!lock.owns_lock()) {
            Print_out() << "try_lock fails" << '\n';
            return;
        }
        std::vector<Midi_message>& in = tuning1->EC_in;
        std::vector<EC_origin>& from = tuning1->EC_in_source;
        if (in.empty()) {
            from.clear();
            return;
        }
        if (te.verbose_MMEC == 1)
            Print_Midi_Messages(in, MM_title_EC);
        L_in.clear();
        L_in_source.clear();
        for (size_t i = 0; i < in.size(); ++i) {
            L_in.push_back(in[i]);
            L_in_source.push_back(i < from.size() ? from[i] : EC_origin {});
        }
        in.clear();
        from.clear();
    }
    for (size_t i = 0; i < L_in.size(); ++i) {
        const int source = L_in_source[i].slot;
        Midi_message& m = L_in[i];
        if (m.empty()) {
            End_link_notes(source);
            continue;
        }
        if (source >= EC_sources || !EC_hears(heard, L_in_source[i].id))
            continue;
        link_sources[static_cast<size_t>(source)].id = L_in_source[i].id;
        // "All notes off" (or all sound off) from a peer ends that peer's notes,
        // whatever their channel: its notes come on the output channels it
        // chose, one per note.
        if (is_control(m, 123) || is_control(m, 120)) {
            End_link_notes(source);
            continue;
        }
        // The bite (hold) and the chord change belong to the local player.
        if (is_control(m, 1) || is_control(m, 20) || is_control(m, 3))
            continue;
        Treat_linked(source, m);
    }
    L_in.clear();
}

namespace {
// A peer's state stands in the engine for the guard's life, the local player's
// after it. The engine's lock is held only for each swap: the treatment takes it
// itself.
class Swapped_in
{
public:
    Swapped_in(Link_source& source, Tuning& engine, std::mutex& mtx) : s(source), t(engine), m(mtx)
    {
        std::lock_guard<std::mutex> lock(m);
        s.Swap(t);
    }
    ~Swapped_in()
    {
        std::lock_guard<std::mutex> lock(m);
        s.Swap(t);
    }
    Swapped_in(const Swapped_in&) = delete;
    Swapped_in& operator=(const Swapped_in&) = delete;

private:
    Link_source& s;
    Tuning& t;
    std::mutex& m;
};
} // namespace

void Processor::Treat_linked(int source, Midi_message& m)
{
    {
        Swapped_in in(link_sources[static_cast<size_t>(source)], *tuning1, mtx_tuning1);
        L_out.clear();
        Treatment_midi_message(m, L_out);
    }
    if (opt_mute_EC == 1)
        L_out.keep_if([](const Midi_message& x) { return !is_note_on(x); });
    // What came from the connection never goes back to it.
    Collect(false);
}

void Processor::End_link_notes(int source, Moment before)
{
    if (source == EC_all_sources) {
        for (int k = 0; k < EC_sources; ++k)
            End_link_notes(k, before);
        return;
    }
    if (source < 0 || source >= EC_sources)
        return;
    Link_source& s = link_sources[static_cast<size_t>(source)];
    link_ending.clear();
    bool some_stay = false;
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        if (const Quorvel* lattice = tuning1->p_quorvel)
            for (size_t i = 0; i < lattice->L_notes.size(); ++i)
                if (lattice->Owner_of(i) == &s) {
                    if (lattice->Struck_of(i) < before)
                        link_ending.emplace_back(lattice->L_notes[i].ch_in, lattice->L_notes[i].key_in);
                    else
                        some_stay = true;
                }
    }
    L_out.clear();
    if (!link_ending.empty()) {
        // Straight to the engine, under one lock: the local player's hold keeps
        // none of them.
        std::lock_guard<std::mutex> lock(mtx_tuning1);
        s.Swap(*tuning1);
        for (const auto& [ch_in, key_in] : link_ending) {
            int ch_out = -1, key_out = -1;
            tuning1->If_note_off(ch_in, key_in, ch_out, key_out);
            if (ch_out >= 0)
                ::Add_STM_message_note_off(tuning->opt_STM_mode, ch_in, key_in, ch_out, key_out, L_out);
        }
        s.Swap(*tuning1);
    }
    // Coordinates half received from it mean nothing to its next notes,
    // once none of its notes sounds on.
    if (!some_stay) {
        s.Reset();
        s.id = -1;
    }
    Collect(false);
}

void Processor::Collect(bool to_EC)
{
    for (const Midi_message& m : L_out) {
        Add_to_out(m);
        // A peer takes a panic as the end of every note of this instance,
        // whatever its channel: the note-offs of the notes it ended tell the
        // peers exactly what ended.
        if (to_EC && L_EC_out.size() < max_EC_out && !is_control(m, 123) && !is_control(m, 120))
            L_EC_out.push_back(m);
    }
    L_out.clear();
}

void Processor::Add_to_out(const Midi_message& m)
{
    if ((opt_transform == 1 || opt_transform == 2) && is_control(m, 2)) {
        const unsigned char b[3] = { m[0], static_cast<unsigned char>(opt_transform == 1 ? 11 : 7), m[2] };
        block_out.Add(b, 3);
        return;
    }
    block_out.Add(m.data(), m.size());
}

void Processor::Send_EC()
{
    if (L_EC_out.empty())
        return;
    std::unique_lock<std::mutex> lock(mtx_L_bytes, std::try_to_lock);
    if (!lock.owns_lock()) {
        Print_out() << "mtx_L_bytes.try_lock() failed in PluginProcessor.cc" << '\n';
        return;
    }
    // The client and the sender are set and cleared under this lock, so what
    // is seen here stays alive until it is released.
    // No client yet (a restored state before the connection opens): the
    // messages wait for it; Collect keeps the list within max_EC_out, and a
    // failed opening drops them (EC_out_stale).
    if (tuning->EC == nullptr) {
        lock.unlock();
        Print_out() << "We can not send, because EC_x is nullptr" << '\n';
        return;
    }
    for (const Midi_message& m : L_EC_out) {
        L_bytes.push_back(0);
        L_bytes.push_back(static_cast<unsigned char>(m.size() & 0xFF));
        L_bytes.insert(L_bytes.end(), m.begin(), m.end());
    }
    L_EC_out.clear();
    if (tuning->sender != nullptr && wake_sender != nullptr)
        wake_sender(tuning->sender);
}

void Processor::processBlockBypassed(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    message_out.clear();
    Begin_block(audio.getNumSamples());
    Pass_block(audio, midi, true);
}

// The host's MIDI leaves as it came, after the note-offs of the notes the
// instance started, the first time. The engines' lists wait, as the host's
// messages would otherwise be treated after them.
void Processor::Pass_block(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi, bool bypassed)
{
    // A reset of every instance finds nothing of this one's to end: its
    // notes ended as the passing began.
    resets_of_all_seen = Resets_of_all_notes.Count();
    reset_learned_in_block = false;
    block_out.Begin();
    if (!passing) {
        passing = true;
        L_out.clear();
        End_own_notes(L_out);
        Collect(false);
        End_link_notes(EC_all_sources);
    }
    if (Is_instrument())
        Play_unheard(audio.getNumSamples());
    // Only the MIDI effect passes notes on to anything that plays.
    for (const auto meta : midi) {
        if (meta.numBytes != 3 || meta.data[1] > 127 || Is_instrument())
            continue;
        const int kind = meta.data[0] & 0xF0;
        const size_t k = static_cast<size_t>(meta.data[0] & 0x0F) * 128 + meta.data[1];
        const bool on = kind == 0x90 && meta.data[2] > 0;
        if ((kind == 0x90 || kind == 0x80) && passed_on[k] != on) {
            passed_on[k] = on;
            n_passed_on += on ? 1 : -1;
        }
    }
    // The host's buffer stays as it came, unless what the instance ends (or
    // what waited) leaves before it.
    if (block_out.Events_in_block() > 0 || block_out.Events_waiting() > 0) {
        for (const auto meta : midi)
            block_out.Add(meta.data, static_cast<size_t>(meta.numBytes));
        block_out.End();
        midi.swapWith(block_out.Block());
    } else {
        block_out.End();
    }
    block_out.Block().clear();

    if (bypassed) {
        // As any bypassed plug-in: the input passes, the other outputs are silent.
        juce::MidiBuffer none;
        AudioProcessor::processBlockBypassed(audio, none);
    } else {
        // The host's output buffer may hold anything; never send it on.
        audio.clear();
    }
}

// What passed untreated ends where it passed: a note-off of the key on its
// own channel (only the MIDI effect passes notes on).
void Processor::End_passed_notes()
{
    passing = false;
    if (n_passed_on == 0)
        return;
    for (size_t k = 0; k < passed_on.size(); ++k) {
        if (!passed_on[k])
            continue;
        passed_on[k] = false;
        const unsigned char off[3] = { static_cast<unsigned char>(0x80 + k / 128), static_cast<unsigned char>(k % 128),
                                       0 };
        block_out.Add(off, 3);
    }
    n_passed_on = 0;
}

// The synthesizer unheard (switched off, or the host's MIDI passing): only
// the note-offs of what the instance made, and a panic's all sound off,
// reach it, and its voices go on to their end into a buffer nobody hears,
// for as long as a release may last.
void Processor::Play_unheard(int frames)
{
    if (synth_heard) {
        synth_heard = false;
        unheard_left = static_cast<long>(max_release_s * getSampleRate());
    }
    for (const auto meta : block_out.Block())
        if (meta.numBytes == 3
            && ((meta.data[0] & 0xF0) == 0x80 || ((meta.data[0] & 0xF0) == 0x90 && meta.data[2] == 0)
                || ((meta.data[0] & 0xF0) == 0xB0 && meta.data[1] == 120)))
            ondrix.midi(meta.data, meta.numBytes);
    if (unheard_left <= 0 || unheard.getNumSamples() < 1)
        return;
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, unheard.getNumSamples());
        ondrix.render(unheard.getArrayOfWritePointers(), unheard.getNumChannels(), n);
        done += n;
    }
    unheard_left -= frames;
}

void Processor::End_own_notes(Midi_list& out)
{
    End_local_notes(-1, false, out);
    holders.Clear();
}

unsigned Processor::End_local_notes(int channel, bool breath_reset, Midi_list& out, Moment before)
{
    Tuning& t = *tuning1;
    ending.clear();
    {
        std::lock_guard<std::mutex> lock(mtx_tuning1);
        std::lock_guard<std::mutex> q(mtx_quorvel);
        if (const Quorvel* lattice = t.p_quorvel)
            for (size_t i = 0; i < lattice->L_notes.size(); ++i) {
                const Note& n = lattice->L_notes[i];
                if (lattice->Owner_of(i) == t.Owner() && lattice->Struck_of(i) < before
                    && (channel < 0 || Arrival_channel(n.ch_in, n.key_in) == channel))
                    ending.emplace_back(n.ch_in, n.key_in);
            }
    }
    unsigned channels = 0;
    for (const auto& [ch_in, key_in] : ending) {
        int ch_out = -1, key_out = key_in;
        {
            // As a note-off of its own does, but past the hold and past
            // whichever key holds the note.
            std::lock_guard<std::mutex> lock(mtx_tuning1);
            t.ch_out_last = ch_in;
            t.If_note_off(ch_in, key_in, t.ch_out_last, key_out);
            ch_out = t.ch_out_last;
            if (t.breath_max > 0) {
                t.breath_max = 0;
                t.Mark_changed(Tuning::carried_breath_max);
            }
            if (ch_out >= 0)
                holders.Ended({ ch_in, key_in });
        }
        if (ch_out >= 0) {
            ::Add_STM_message_note_off(tuning->opt_STM_mode, ch_in, key_in, ch_out, key_out, out);
            if (is_channel(ch_out))
                channels |= 1u << ch_out;
        }
        if (breath_reset) {
            message_reset.assign({ static_cast<unsigned char>(0xB0 + ch_in), 2, 0 });
            Treatment_midi_message(message_reset, out);
        }
    }
    return channels;
}

void Processor::Reset_here(bool sending, Moment before)
{
    L_out.clear();
    End_local_notes(-1, true, L_out, before);
    Collect(sending);
    End_link_notes(EC_all_sources, before);
}

void Processor::Reset_learned_here(bool sending)
{
    reset_learned_in_block = false;
    const Moment at = Moment_at(block_index, reset_learned_offset);
    Reset_here(sending, at);
    Reset_reached(at);
}

//------------------------------------------------------------------------------
// Where blocks and presses stand

const Processor::Block_began* Processor::Began(std::int64_t index) const
{
    if (index < 0)
        return nullptr;
    const Block_began& b = blocks_began[static_cast<size_t>(index % blocks_kept)];
    return b.index == index ? &b : nullptr;
}

void Processor::Begin_block(int samples)
{
    ++block_index;
    Block_began& b = blocks_began[static_cast<size_t>(block_index % blocks_kept)];
    b.index = block_index;
    b.start = Block_starts.fetch_add(1, std::memory_order_acq_rel) + 1;
    b.length = samples;
    b.timed = false;
    // The host's timeline is shared by all its tracks, but only while its
    // transport plays: stopped, it stands still.
    if (juce::AudioPlayHead* head = getPlayHead())
        if (const auto position = head->getPosition(); position.hasValue() && position->getIsPlaying())
            if (const auto samples_in = position->getTimeInSamples()) {
                b.timed = true;
                b.timeline = *samples_in;
            }
    moment_now = Moment_at(block_index, 0);
    next_block_moment.store(Moment_at(block_index + 1, 0), std::memory_order_relaxed);
}

// A host plays every instance once in each round, one after another or side
// by side, and begins a round once the last has ended. So this instance's
// block surely came in an earlier round than the press's block when this
// instance began its next block before the press's block began, or began it
// before the pressing instance began its block before the press's. What the
// order of block starts cannot tell, a press and a key of one round or of
// the round before, it leaves sounding. (A host that splits an instance's
// round into several calls makes a round look like several to it.)
Moment Processor::Surely_before(const All_notes_press& p) const
{
    std::int64_t j = block_index - 1;
    for (; j >= 0 && j > block_index - blocks_kept; --j) {
        const Block_began* b = Began(j);
        const Block_began* next = Began(j + 1);
        if (b == nullptr || next == nullptr)
            break;
        if (next->start < p.block_start || (p.previous_start != 0 && b->start < p.previous_start))
            return Moment_at(j + 1, 0);
    }
    // Blocks before those kept came rounds before.
    return Moment_at(std::max<std::int64_t>(j + 1, 0), 0);
}

int Processor::Copy_window_blocks() const
{
    const Block_began* now = Began(block_index);
    const int length = now != nullptr ? std::max(now->length, 1) : 1;
    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 48000.0;
    return std::max(1, static_cast<int>(std::ceil(copy_window_s * rate / length)));
}

void Processor::Learn_resets_of_all(bool own_pad_in_block)
{
    reset_all_learned = false;
    reset_learned_before = moment_first;
    reset_learned_in_block = false;
    own_pad_is_copy = false;
    const int window = Copy_window_blocks();
    for (const unsigned count = Resets_of_all_notes.Count(); resets_of_all_seen != count;) {
        All_notes_press p;
        auto read = Resets_of_all_notes.Read(resets_of_all_seen + 1, p);
        if (read == All_notes_resets::Read_result::pending) {
            // Its maker is still writing it: the next block takes it. One
            // that never comes (its maker held up until a later press took
            // its place) holds back no more than a few blocks.
            if (pending_blocks++ < max_pending_blocks)
                break;
            read = All_notes_resets::Read_result::lost;
        }
        pending_blocks = 0;
        ++resets_of_all_seen;
        if (read == All_notes_resets::Read_result::lost || p.from == nullptr) {
            reset_all_learned = true;
            continue;
        }
        if (p.from == this)
            continue;
        // The copy of a press on this instance's own pad, in this block or
        // within the copies' window before it: the pad acts where it stands
        // in the stream.
        if (own_pad_in_block) {
            own_pad_is_copy = true;
            continue;
        }
        if (own_press_block >= 0 && block_index - own_press_block <= window)
            continue;
        learned_press_block = block_index;
        // The host's timeline places the press where this instance began a
        // block at the same place on its own timeline.
        if (p.timed) {
            bool placed = false;
            for (std::int64_t j = block_index; j >= 0 && j > block_index - blocks_kept; --j) {
                const Block_began* b = Began(j);
                if (b == nullptr)
                    break;
                if (!b->timed || b->timeline != p.block_timeline)
                    continue;
                const std::int64_t offset = p.timeline - p.block_timeline;
                if (offset < 0 || offset >= b->length)
                    break;
                if (j == block_index) {
                    reset_learned_offset = reset_learned_in_block
                        ? std::max(reset_learned_offset, static_cast<int>(offset))
                        : static_cast<int>(offset);
                    reset_learned_in_block = true;
                } else {
                    reset_learned_before = std::max(reset_learned_before, Moment_at(j, static_cast<int>(offset)));
                }
                placed = true;
                break;
            }
            if (placed)
                continue;
        }
        reset_learned_before = std::max(reset_learned_before, Surely_before(p));
    }
    if (reset_all_learned)
        Reset_reached(Moment_at(block_index, 0));
    Reset_reached(reset_learned_before);
}

bool Processor::Pad_of_reset_all_in(const juce::MidiBuffer& midi) const
{
    for (const auto meta : midi)
        if ((Parameters::Resets_asked_by(meta.data, meta.numBytes) & Remote_reset_all_notes) != 0)
            return true;
    return false;
}

void Processor::Press_reset_all(int offset)
{
    own_press_block = block_index;
    // The copy of a press another instance made, which came here in this
    // block or within the copies' window after: one press, one reset.
    if (own_pad_is_copy) {
        own_pad_is_copy = false;
        return;
    }
    if (learned_press_block >= 0 && block_index - learned_press_block <= Copy_window_blocks())
        return;
    const Block_began* now = Began(block_index);
    const Block_began* before = Began(block_index - 1);
    All_notes_press p;
    p.from = this;
    p.block_start = now != nullptr ? now->start : 0;
    p.previous_start = before != nullptr ? before->start : 0;
    p.timed = now != nullptr && now->timed;
    p.block_timeline = now != nullptr ? now->timeline : 0;
    p.timeline = p.block_timeline + offset;
    Resets_of_all_notes.Press(p);
}

void Processor::Panic(int channel, int controller, Midi_list& out)
{
    unsigned channels = End_local_notes(channel, false, out);
    {
        // An output channel carries one note at a time: one that still holds
        // a note (another input channel's, a peer's) keeps it sounding, as the
        // lattice does. Once every note has ended, that is every channel.
        std::lock_guard<std::mutex> lock(mtx_tuning1);
        const Tuning& t = *tuning1;
        for (int c = std::max(t.ch_out_min, 0); c <= std::min(t.ch_out_max, 15); ++c)
            channels |= 1u << c;
        for (size_t c = 0; c < t.L_ch_out_key.size() && c < 16; ++c)
            if (t.L_ch_out_key[c] != -1)
                channels &= ~(1u << c);
    }
    // A host sends its panic on all sixteen channels at once: each output
    // channel hears it once a block.
    unsigned& sent = controller == 120 ? panicked_sound_off : panicked_notes_off;
    for (int c = 0; c < 16; ++c)
        if ((channels & ~sent & (1u << c)) != 0) {
            out.push_back({ static_cast<unsigned char>(0xB0 + c), static_cast<unsigned char>(controller), 0 });
            sent |= 1u << c;
        }
}

void Processor::End_loose_notes(Midi_list& out)
{
    holders.Take_loose([&](Key_holders::Note_id n) {
        int ch_out = -1, key_out = -1;
        tuning1->If_note_off(n.first, n.second, ch_out, key_out);
        if (ch_out >= 0)
            ::Add_STM_message_note_off(tuning->opt_STM_mode, n.first, n.second, ch_out, key_out, out);
    });
}
