// The manager's tick, its copies between the two sides, the event print-out,
// and the resets and replayed notes it queues for the block processing.
#include "hub/manager.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <tuple>
#include <utility>

#include "hub/com.h"
#include "hub/message_thread.h"
#include "net/external_connection.h"
#include "instance/instance.h"
#include "tuning/note_output.h"
#include "sound/midi.h"
#include "tuning/STL.h"
#include "tuning/divers.h"
#include "tuning/print.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"
#include "tuning/source_state.h"

Manager_links manager_links;

namespace {

// The engine's calls towards the manager and the hub, installed once: the
// editor-side engine marks its instance's manager changed, and refreshes and
// enables widgets through its hub while one exists.
void Install_tuning_links()
{
    static std::once_flag once;
    std::call_once(once, [] {
        tuning_links.manager_changed = [](Tuning& t) {
            if (t.fp == 0 && t.p_manager != nullptr)
                t.p_manager->changed = 1;
        };
        // Off the message thread (the connection's threads) a widget is only
        // reached through a posted call, which finds the hub of that moment.
        tuning_links.refresh_widget = [](Tuning& t, const char* binding) {
            if (On_message_thread()) {
                if (t.p_com != nullptr)
                    t.p_com->slot(binding).refresh();
            } else if (t.p_processor != nullptr) {
                Com::post(*t.p_processor, [name = std::string(binding)](Com& c) { c.slot(name).refresh(); });
            }
        };
        tuning_links.enable_widget = [](Tuning& t, const char* binding, bool on) {
            if (On_message_thread()) {
                if (t.p_com != nullptr)
                    t.p_com->enable(binding, on);
            } else if (t.p_processor != nullptr) {
                Com::post(*t.p_processor, [name = std::string(binding), on](Com& c) { c.enable(name, on); });
            }
        };
    });
}

unsigned char to_byte(int v) { return static_cast<unsigned char>(v & 0xFF); }

std::string Replay_point_text(const std::vector<int>& L)
{
    std::string s = "(";
    for (size_t k = 0; k < L.size(); ++k)
        s += (k > 0 ? " " : "") + std::to_string(L[k]);
    return s + ")";
}

std::string Replay_note_text(const std::vector<Note>& notes, size_t i)
{
    return "note " + std::to_string(i + 1) + " of the chord (ch_in=" + std::to_string(notes[i].ch_in)
        + " key_in=" + std::to_string(notes[i].key_in) + ")";
}

int Replay_component(const std::vector<int>& L, size_t k) { return k < L.size() ? L[k] : 0; }

} // namespace

std::string Default_directory_name_config()
{
    // From the home folder: root's is not under /home.
    const char* home = std::getenv("HOME");
    std::string base = home != nullptr && *home != '\0' ? home : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
    return base + "/quorvel/chords";
}

Manager::Manager() : directory_name_config(Default_directory_name_config())
{
    Install_tuning_links();
    L_midi_messages.reserve(64);
    for (int i = 0; i < 64; ++i)
        L_midi_messages.emplace_back().reserve(16);
    L_midi_messages.clear();
    // More notes than every instance can sound at once on its sixteen output
    // channels, with peers; each lattice vector with room for every prime.
    for (Kept_chord* k : { &kept_chords[0], &kept_chords[1], &kept_chords[2], &kept_chords[3], &kept_chords[4],
                           &kept_chords[5], &chord_taken }) {
        k->notes.resize(256);
        for (Note& n : k->notes)
            n.L_n.reserve(primes.size());
        k->Ln_min.reserve(primes.size());
    }
}

//------------------------------------------------------------------------------

void Manager::Restored()
{
    state_restored = true;
    ondrix_off_tick = tick + 20;
    // The restored connection switch is carried out as an opening carries it
    // out, twenty ticks with an editor from now: a project recalled with the
    // editor open connects or closes, and one recalled without it waits for
    // the next opening, even after an editor has been open before.
    editor_tick = 0;
}

void Manager::Loop_manager()
{
    if (p_tuning == nullptr || p_quorvel == nullptr || p_processor == nullptr)
        return;
    Tuning& te = *p_tuning;
    Tuning& ta = *p_processor->tuning1;

    tick += 1;
    L_loaded.reset();
    // The connection that a restored state switched on opens on the twentieth
    // tick with an editor (counted from the last restore): ticks without one
    // do not count, or an editor opened later than two seconds after the
    // instance would never open it.
    if (te.p_com != nullptr && editor_tick < 20 && ++editor_tick == 20) {
        const int wanted = te.opt_external_connect;
        // A restored switch that is on keeps trying a server that cannot be
        // reached now, as after a lost link.
        if (state_restored && wanted == 1 && tuning_links.ec_resume)
            tuning_links.ec_resume(te);
        else
            te.af_opt_external_connect();
        // A restored switch stays on when not even that could start (a
        // server's name that does not resolve): the failure is printed, the
        // project keeps its setting.
        if (state_restored && wanted == 1 && te.opt_external_connect == 0) {
            te.opt_external_connect = 1;
            if (p_com != nullptr)
                p_com->slot("Tuning_opt_external_connect").refresh();
        }
    }
    if ((tick == 20 || tick == ondrix_off_tick) && p_processor->Plugin_name() == "Quorvel_DuriVU") {
        if (tick == 20 && p_processor->midi != nullptr)
            p_processor->midi->Calibrate_pitch_bend();
        if (tick == ondrix_off_tick) {
            te.opt_ondrix = 0;
            // The switch shows what it now holds, as the widgets it greys do.
            if (p_com != nullptr)
                p_com->Met_a_jour_Tuning_opt_ondrix();
            te.af_opt_ondrix();
        }
    }

    Copy_changed_notes();
    if (changed == 0 && te.latency_dt > 0 && tick % te.latency_dt == 0) {
        bool differs;
        {
            std::lock_guard<std::mutex> lock(p_processor->mtx_tuning1);
            differs = ta.latency != te.latency || ta.latency_mean != te.latency_mean;
        }
        if (differs) {
            Data_processor_to_manager();
            if (manager_links.redraw_plots)
                manager_links.redraw_plots(*this);
        }
    }
    // Host changes first: the copy must not carry older editor-side values
    // over what the host has already set on the audio side.
    if (manager_links.host_changes)
        manager_links.host_changes(*this);
    if (changed >= 1) {
        // Cleared before the copy: a setting changed while it runs is copied next tick.
        changed = 0;
        Data_manager_to_processor();
    }

    if (manager_links.pitch_tick)
        manager_links.pitch_tick(*this);

    if (opt_ajust_pitch == 1) {
        if (!p_quorvel->L_notes.empty())
            idle = 0;
        else if (++idle > 30) {
            Reset_pitch();
            idle = 0;
            if (manager_links.reset_range)
                manager_links.reset_range(*this);
        }
    }

    // Every 40th tick while the connection is on: the announcement, then the users list ages.
    EC_manager_tick(te, tick);
    if (verbose == 1)
        Print_users_heard(te);

    if (te.opt_scan_midicontrol == 1 && manager_links.scan_midi_control)
        manager_links.scan_midi_control(*this);
    if (p_processor->mc_change_chord.exchange(false)) {
        Copy_changed_notes();
        te.Change_chord();
    }

    if (manager_links.repaint)
        manager_links.repaint(*this);
    if (manager_links.pitch_repaint)
        manager_links.pitch_repaint(*this);

    if (te.s_MM_changed.exchange(false) && p_com != nullptr)
        p_com->Met_a_jour_Tuning_s_MM();
}

// The manager's trace of the connection: the users heard, each time the
// list holds other names than it last printed. The list itself is compared:
// the aging on an announcement tick clears the flag an arrival raised.
void Manager::Print_users_heard(Tuning& te)
{
    std::string names;
    {
        std::lock_guard<std::mutex> lock(te.mtx_users);
        for (const auto& user : te.L_users)
            names += "Manager: user heard: " + user.first + "\n";
    }
    if (names.empty() && !users_printed.empty())
        names = "Manager: no user heard\n";
    if (names == users_printed)
        return;
    users_printed = names;
    Print_out() << names;
}

void Manager::Agree_on_carried()
{
    const Tuning& te = *p_tuning;
    const Tuning& ta = *p_processor->tuning1;
    // What the audio side measures (its key, its breath, the shared
    // lattice's reference, which other instances may have moved already) is
    // news for the editor side; the settings the editor side holds (a
    // restored project) are news for the audio side.
    Carried_values first;
    first.key_min = te.key_min.load();
    first.vel_last = te.Local_state().vel_last;
    first.breath_max = te.Local_state().breath_max;
    first.Ln_min = p_quorvel->Ln_min;
    first.pitch_Ln_min = p_quorvel->pitch_Ln_min;
    first.dis_Ln_min = p_quorvel->dis_Ln_min;
    first.key_ref = ta.key_ref;
    first.Ln_ref = ta.Ln_ref;
    first.col = ta.col;
    first.hold = ta.hold;
    first.opt_pre_filter = ta.opt_pre_filter;
    agreed = std::move(first);
    // Writes stamped before this are what the values above hold already.
    merged_at = Change_stamp();
}

unsigned Manager::Merge_carried()
{
    Tuning& te = *p_tuning;
    Tuning& ta = *p_processor->tuning1;
    // The local player's figures, never those of a peer whose state the
    // audio thread has swapped in meanwhile.
    Source_state& le = te.Local_state();
    Source_state& la = ta.Local_state();
    Quorvel* shared = ta.p_quorvel;
    if (!agreed)
        Agree_on_carried();
    Carried_values& base = *agreed;
    // What both sides hold after a merge is as old as the merge: a write
    // stamped later is a change. Neither side writes meanwhile (the audio
    // side and the other instances' lattice wait for the locks held here,
    // the editor side runs on this thread).
    const std::uint64_t since = merged_at;
    merged_at = Change_stamp();
    const std::uint64_t editor_at = te.settings_changed_at.load(std::memory_order_relaxed);
    unsigned to_editor = 0;
    // One rule for every field: `e` and `a` are the two sides' values, `b`
    // what they last agreed on. A side changed the field when it stamped it
    // since, whatever value it wrote: a switch clicked on and off again is
    // the musician's latest word, though it holds what both held. A write
    // that carried no stamp is told by its value; on the editor side it is
    // dated by the last setting the editor applied. When both sides changed
    // the field, the later change stays.
    auto merge = [&](Tuning::Carried f, auto& e, auto& a, auto& b, std::uint64_t e_at, std::uint64_t a_at) {
        const bool e_stamped = e_at > since;
        const bool e_changed = e_stamped || !(e == b), a_changed = a_at > since || !(a == b);
        const std::uint64_t e_when = e_stamped ? e_at : editor_at;
        const bool editor_wins = e_changed && (!a_changed || e_when > a_at);
        if (editor_wins) {
            a = e;
        } else if (a_changed) {
            e = a;
            to_editor |= 1u << f;
        }
        b = e;
    };
    auto carry = [&](Tuning::Carried f, auto& e, auto& a, auto& b) {
        merge(f, e, a, b, te.carried_at[f].load(std::memory_order_relaxed),
              ta.carried_at[f].load(std::memory_order_relaxed));
    };
    {
        int e = te.key_min.load(), a = ta.key_min.load();
        carry(Tuning::carried_key_min, e, a, base.key_min);
        te.key_min = e;
        ta.key_min = a;
    }
    carry(Tuning::carried_key_ref, te.key_ref, ta.key_ref, base.key_ref);
    carry(Tuning::carried_Ln_ref, te.Ln_ref, ta.Ln_ref, base.Ln_ref);
    carry(Tuning::carried_col, te.col, ta.col, base.col);
    carry(Tuning::carried_vel_last, le.vel_last, la.vel_last, base.vel_last);
    carry(Tuning::carried_breath_max, le.breath_max, la.breath_max, base.breath_max);
    carry(Tuning::carried_hold, te.hold, ta.hold, base.hold);
    carry(Tuning::carried_opt_pre_filter, te.opt_pre_filter, ta.opt_pre_filter, base.opt_pre_filter);
    if (shared != nullptr) {
        // The reference moves as one: its vector and the two figures of it.
        // It is the shared lattice's, which every instance plays on: the
        // notes that sound there lie relative to it, and only the lattice
        // moves it, with them (a leader's arrival or departure, the reset of
        // a silent lattice). The editor's copy shows it and has nothing to
        // hand back: a restored project holds no reference, only a figure of
        // the one measured when it was saved, and the copy's reference put
        // back over the lattice's would move every sounding note, in every
        // instance, to another point.
        auto reference = [](Quorvel& l) { return std::tie(l.Ln_min, l.pitch_Ln_min, l.dis_Ln_min); };
        auto e = reference(*p_quorvel);
        auto a = reference(*shared);
        auto b = std::tie(base.Ln_min, base.pitch_Ln_min, base.dis_Ln_min);
        if (shared->reference_moved_at.load(std::memory_order_relaxed) > since || a != b) {
            e = a;
            b = a;
            to_editor |= 1u << Tuning::carried_count;
        }
    }
    return to_editor;
}

void Manager::Show_carried(unsigned to_editor)
{
    if (p_com == nullptr)
        return;
    if ((to_editor & (1u << Tuning::carried_hold)) != 0)
        p_com->Met_a_jour_Tuning_hold();
    if ((to_editor & (1u << Tuning::carried_opt_pre_filter)) != 0)
        p_com->slot("Tuning_opt_pre_filter").refresh();
}

// Taken at the top of each tick, and again before a request from a block is
// acted on. The tick's first copy can be older than the request: the
// audio thread plays blocks while the tick runs, and a block that started
// notes and then raised a request after that copy would otherwise have the
// request act on a list without those notes (a chord saved short, a reset
// that leaves a note sounding). The request is taken before this is called,
// so the copy holds at least what its block had played before it.
void Manager::Copy_changed_notes()
{
    if (p_processor == nullptr || p_processor->tuning1 == nullptr || p_processor->tuning1->notes_changed < 1)
        return;
    Data_processor_to_manager();
    if (manager_links.redraw_plots)
        manager_links.redraw_plots(*this);
}

void Manager::Data_processor_to_manager()
{
    Tuning& te = *p_tuning;
    Tuning& ta = *p_processor->tuning1;
    const bool period = te.latency_dt > 0 && tick % te.latency_dt == 0;
    unsigned to_editor = 0;
    {
        std::lock_guard<std::mutex> lock(p_processor->mtx_tuning1);
        // Not a plain copy: a setting the musician changed since the last
        // tick (":hold mode", the pre-filter, a shift of the reference) has
        // not reached the audio side yet, and the audio side's older value
        // would undo it.
        te.bite_value = ta.bite_value;
        if (period) {
            te.latency = ta.latency;
            ta.latency = 0.0;
            te.latency_mean = ta.latency_mean;
        }
        {
            std::lock_guard<std::mutex> q(mtx_quorvel);
            // Cleared under the lattice's lock, with the copy: another
            // instance's audio thread flags a note it adds to the shared
            // lattice under that lock only, and a flag cleared after it was
            // let go would lose such a note until the next change.
            ta.notes_changed = 0;
            to_editor = Merge_carried();
            if (ta.p_quorvel != nullptr)
                p_quorvel->Copy_from(*ta.p_quorvel);
            else
                p_quorvel->L_notes.clear();
        }
    }
    if (p_com == nullptr)
        return;
    Show_carried(to_editor);
    p_com->Met_a_jour_Quorvel_N_lead();
    if (period) {
        p_com->Met_a_jour_Tuning_latency();
        p_com->Met_a_jour_Tuning_latency_mean();
    }
    if (p_com->Tuning_bite_value != nullptr) {
        const juce::Colour c = te.bite_value < te.bite_threshold_1   ? juce::Colours::white
                               : te.bite_value < te.bite_threshold_2 ? juce::Colours::green
                                                                     : juce::Colours::red;
        p_com->Tuning_bite_value->setColour(juce::ProgressBar::foregroundColourId, c);
    }
    p_com->Met_a_jour_Tuning_bite_value();
}

void Manager::Data_manager_to_processor()
{
    Tuning& te = *p_tuning;
    Tuning& ta = *p_processor->tuning1;
    unsigned to_editor = 0;
    {
        std::lock_guard<std::mutex> lock(p_processor->mtx_tuning1);
        ta.temperament = te.temperament;
        ta.leader = te.leader;
        ta.N_keys = te.N_keys;
        ta.opt_mute_EC = te.opt_mute_EC;
        ta.opt_select = te.opt_select;
        ta.ch_out_min = te.ch_out_min;
        ta.ch_out_max = te.ch_out_max;
        ta.ch_in = te.ch_in;
        ta.opt_sustain = te.opt_sustain;
        ta.opt_ondrix = te.opt_ondrix;
        ta.opt_transform_midi_out = te.opt_transform_midi_out;
        // The fields that travel both ways, and the lattice's reference,
        // which the audio side moves too: an editor-side copy older than the
        // audio side's last move would put it back.
        std::lock_guard<std::mutex> q(mtx_quorvel);
        to_editor = Merge_carried();
        // The copy's notes are relative to its reference: a reference the
        // audio side moved comes with the notes it moved, or a chord saved
        // or replayed from the copy meanwhile would lie elsewhere.
        if ((to_editor & (1u << Tuning::carried_count)) != 0 && ta.p_quorvel != nullptr)
            p_quorvel->Copy_from(*ta.p_quorvel);
    }
    Show_carried(to_editor);
    // The table of a new dimension is built on the audio side's builder
    // thread and swapped in with i_dim there: no thread waits for it. Asked
    // every time, not only when the audio side's i_dim differs: the table in
    // place may be one that an older request is about to replace, and asking
    // again for the dimension last asked for changes nothing.
    ta.Request_rational_table(te.i_dim);
}

//------------------------------------------------------------------------------

void Manager::Print_event()
{
    std::ostringstream text;
    print_event(text);
    Print_out() << text.str();
}

void Manager::print_event(std::ostream& os)
{
    os << std::string(44, '=') << std::endl;
    os << "In manager, print_event()." << std::endl;
    os << " date = " << Date_in_yymmdd_hhmmssmmm() << std::endl;
    os << " date_from_start = " << (p_processor != nullptr ? p_processor->Date_from_start_in_s() : 0.0) << std::endl;
    if (p_quorvel == nullptr || p_tuning == nullptr)
        return;
    const std::vector<Note>& notes = p_quorvel->L_notes;
    if (details == 0) {
        os << "Number of notes: N = " << notes.size() << std::endl;
        os << "  key_ref=" << p_tuning->key_ref << std::endl;
        os << "  X0=" << p_quorvel->X0 << std::endl;
        os << std::string(21, '-') << std::endl;
        for (const Note& n : notes) {
            os << n << std::endl;
            os << std::endl;
            os << std::string(22, '.') << std::endl;
        }
    } else if (details == 1) {
        os << "Here is the chord in Markov's format." << std::endl;
        os << "  key_ref=" << p_tuning->key_ref << std::endl;
        os << "  X0=" << p_quorvel->X0 << std::endl;
        if (notes.empty()) {
            os << "The set of notes is empty" << std::endl;
            return;
        }
        os << "The chord is given by:" << std::endl;
        os << "< ";
        for (size_t i = 0; i < notes.size(); ++i) {
            if (i > 0)
                os << ", ";
            const AB ab = Convert_Ln_to_AB(notes[i].L_n);
            os << "N " << ab.a << " " << ab.b << " " << notes[i].vel << " ";
        }
        os << " >" << std::endl << std::endl;
        os << "or given by:" << std::endl;
        os << "< ";
        for (size_t i = 0; i < notes.size(); ++i) {
            if (i > 0)
                os << ", ";
            os << "Nn (";
            for (size_t k = 0; k < notes[i].L_n.size(); ++k)
                os << (k > 0 ? ";" : "") << notes[i].L_n[k];
            os << ") " << notes[i].vel << " ";
        }
        os << " >" << std::endl;
    }
}

void Manager::Test_pitch_bend() { Print_out() << "Manager::Test_pitch_bend()" << '\n'; }

void Manager::Ajust_pitch() { Print_out() << "void Manager::Ajust_pitch()" << '\n'; }

//------------------------------------------------------------------------------

// A note-off, not the note-on that the pre-filter turns into one: it ends
// the note with the pre-filter off as well, and starts none when the note
// has ended since the copy it was taken from. The manager's list is its
// own player's replay, which the hold never keeps.
void Manager::Queue_release(std::vector<std::vector<unsigned char>>& list, const Note& n)
{
    const int ch = n.ch_in & 0x0F;
    list.push_back({ to_byte(0x80 + ch), to_byte(n.key_in & 0x7F), 48 });
    list.push_back({ to_byte(0xB0 + ch), 2, 0 });
}

void Manager::Reset_notes()
{
    {
        std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
        L_midi_messages.push_back({ Reset_notes_mark });
    }
    // The notes heard over the connection sit under their senders: they end
    // through the audio side's list of received messages.
    if (p_processor != nullptr && p_processor->tuning1 != nullptr)
        EC_end_notes(*p_processor->tuning1, EC_all_sources);
}

// The notes heard over the connection end with each instance's own.
void Manager::Reset_all_notes() { Resets_of_all_notes.Press({}); }

void Manager::Keep_chord_for_save(int memory, std::atomic<bool>& request)
{
    if (memory < 1 || memory > static_cast<int>(kept_chords.size())) {
        request.store(true);
        return;
    }
    Kept_chord& k = kept_chords[static_cast<std::size_t>(memory - 1)];
    std::lock_guard<std::mutex> q(mtx_quorvel);
    request.store(true);
    const Quorvel* lattice = quorvel1;
    k.kept = false;
    if (lattice == nullptr || lattice->L_notes.size() > k.notes.size() || lattice->Ln_min.size() > k.Ln_min.capacity())
        return;
    for (const Note& n : lattice->L_notes)
        if (n.L_n.size() > primes.size())
            return;
    // Copied into the vectors' own room: nothing is allocated.
    for (std::size_t i = 0; i < lattice->L_notes.size(); ++i)
        k.notes[i] = lattice->L_notes[i];
    k.n = lattice->L_notes.size();
    k.Ln_min = lattice->Ln_min;
    k.kept = true;
}

void Manager::Save_pressed(int memory, std::atomic<bool>& request)
{
    // Taken by exchanging storage of the same room, so that the lattice's
    // lock is held for no allocation; copied out after.
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        request.store(false);
        if (memory >= 1 && memory <= static_cast<int>(kept_chords.size())) {
            Kept_chord& k = kept_chords[static_cast<std::size_t>(memory - 1)];
            std::swap(k, chord_taken);
            k.kept = false;
        }
    }
    if (chord_taken.kept) {
        notes_for_saves.emplace(chord_taken.notes.begin(),
                                chord_taken.notes.begin() + static_cast<std::ptrdiff_t>(chord_taken.n));
        reference_for_saves = chord_taken.Ln_min;
        chord_taken.kept = false;
    }
    Save_list_notes(Chord_file_path(memory));
    notes_for_saves.reset();
}

void Manager::Load_pressed(int memory, Moment pressed_at)
{
    // A reset already came after the press: nothing of the load may sound.
    // One that comes later drops it in the block.
    if (p_processor != nullptr && pressed_at < p_processor->Resets_reached())
        return;
    Load_list_notes(Chord_file_path(memory), pressed_at);
}

const std::vector<Note>& Manager::Notes_to_save() const
{
    static const std::vector<Note> no_notes;
    return notes_for_saves ? *notes_for_saves : p_quorvel != nullptr ? p_quorvel->L_notes : no_notes;
}

const std::vector<int>& Manager::Reference_to_save() const
{
    static const std::vector<int> no_reference { 0 };
    return notes_for_saves ? reference_for_saves : p_quorvel != nullptr ? p_quorvel->Ln_min : no_reference;
}

void Manager::Reset_pitch()
{
    std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
    std::lock_guard<std::mutex> q(mtx_quorvel);
    Quorvel* lattice = quorvel1;
    if (lattice == nullptr || !lattice->L_notes.empty())
        return;
    lattice->Ln_min = { 0 };
    lattice->pitch_Ln_min = lattice->X0;
    lattice->reference_moved_at.store(Change_stamp(), std::memory_order_relaxed);
    // Every instance's audio-side engine is attached to the shared lattice.
    for (Tuning* t : lattice->L_tunings) {
        t->key_min = static_cast<int>(lattice->pitch_Ln_min);
        t->Mark_changed(Tuning::carried_key_min);
        t->notes_changed = 1;
    }
}

bool Replay_base(const std::vector<Note>& chord, std::vector<int>& base, std::string* why)
{
    base.assign(primes.size(), 0);
    if (chord.empty()) {
        base.clear();
        return true;
    }
    for (size_t k = 0; k < primes.size(); ++k) {
        size_t lo = 0, hi = 0;
        for (size_t i = 1; i < chord.size(); ++i) {
            if (Replay_component(chord[i].L_n, k) < Replay_component(chord[lo].L_n, k))
                lo = i;
            if (Replay_component(chord[i].L_n, k) > Replay_component(chord[hi].L_n, k))
                hi = i;
        }
        const long long a = Replay_component(chord[lo].L_n, k), b = Replay_component(chord[hi].L_n, k);
        if (a >= -max_sent_coordinate && b <= max_sent_coordinate)
            continue;
        if (b - a > 2 * max_sent_coordinate) {
            if (why != nullptr)
                *why = Replay_note_text(chord, lo) + " and " + Replay_note_text(chord, hi)
                    + " lie at the lattice points " + Replay_point_text(chord[lo].L_n) + " and "
                    + Replay_point_text(chord[hi].L_n) + ", "
                    + std::to_string(b - a) + " apart along the coordinate of the prime "
                    + std::to_string(primes[k]) + ": a replayed chord carries its notes at most "
                    + std::to_string(2 * max_sent_coordinate) + " apart";
            return false;
        }
        base[k] = static_cast<int>(a + (b - a) / 2);
    }
    // Empty where every note lies within reach of the origin.
    while (!base.empty() && base.back() == 0)
        base.pop_back();
    return true;
}

void Manager::Play_new_notes(std::vector<Note>& L_old, std::vector<Note>& L_new)
{
    Play_new_notes(L_old, L_new, moment_first);
}

void Manager::Play_new_notes(std::vector<Note>& L_old, std::vector<Note>& L_new, Moment pressed_at)
{
    auto match = [](const Note& a, const Note& b) { return a.ch_in == b.ch_in && a.L_n == b.L_n; };
    // A note-on carries each coordinate only within a small range: the new
    // notes travel relative to a base near the chord, so that a chord which
    // the lattice's drift carried far from its origin sounds where it was
    // saved. A chord spread wider than that was refused by its reader.
    std::vector<int> base;
    if (!Replay_base(L_new, base)) {
        Print_out() << "Error (in manager): the chord is spread wider than a replay carries. No note changes." << '\n';
        return;
    }
    const bool coordinates = p_processor != nullptr && p_processor->tuning != nullptr
                          && p_processor->tuning->opt_STM_mode != 2;
    // The whole replay in one block: each new note takes the place of a
    // released one, and the key that held that one holds the new note.
    std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
    // A load's messages follow their mark, which the block reads.
    const std::size_t mark = L_midi_messages.size();
    const bool marked = pressed_at != moment_first;
    if (marked)
        L_midi_messages.emplace_back(Load_mark_size, 0);
    for (const Note& o : L_old) {
        bool kept = false;
        for (const Note& n : L_new)
            kept = kept || match(o, n);
        if (!kept)
            Queue_release(L_midi_messages, o);
    }
    for (Note& n : L_new) {
        const Note* found = nullptr;
        for (const Note& o : L_old)
            if (match(o, n)) {
                found = &o;
                break;
            }
        const int ch = n.ch_in & 0x0F;
        if (found != nullptr) {
            L_midi_messages.push_back({ to_byte(0xB0 + ch), 9, to_byte(found->ch_out & 0x0F) });
            L_midi_messages.push_back({ to_byte(0xB0 + ch), 2, to_byte(n.vel & 0x7F) });
        } else if (p_processor != nullptr) {
            // The sequence rewrites the vector it is given into the bytes it
            // sends; the chord keeps its lattice points (a load that follows
            // before the next tick starts from it).
            std::vector<int> L = n.L_n;
            if (coordinates && !base.empty()) {
                Add_replay_base(n.ch_out, base, L_midi_messages);
                L.resize(std::max(L.size(), base.size()), 0);
                for (size_t k = 0; k < base.size(); ++k)
                    L[k] -= base[k];
            }
            p_processor->Add_STM_message_note_on(n.ch_in, n.key_in, L, n.lead, n.ch_out, n.key_out, n.vel,
                                                 n.pitch_out - n.key_out, L_midi_messages);
        }
    }
    if (!marked)
        return;
    const std::size_t count = L_midi_messages.size() - mark - 1;
    if (count == 0) {
        L_midi_messages.erase(L_midi_messages.begin() + static_cast<std::ptrdiff_t>(mark));
        return;
    }
    std::vector<unsigned char>& m = L_midi_messages[mark];
    m[0] = Reset_notes_mark;
    m[1] = Load_mark_kind;
    auto put = [&m](std::size_t from, std::size_t n, std::uint64_t v) {
        for (std::size_t i = 0; i < n; ++i)
            m[from + i] = static_cast<unsigned char>((v >> (7 * (n - 1 - i))) & 0x7F);
    };
    put(2, Load_mark_count_bytes, count);
    put(2 + Load_mark_count_bytes, Load_mark_moment_bytes, static_cast<std::uint64_t>(pressed_at));
}

//------------------------------------------------------------------------------

Manager_timer::~Manager_timer() { stop(); }

void Manager_timer::start()
{
    stopped = false;
    startTimer(100);
}

void Manager_timer::stop()
{
    stopped = true;
    stopTimer();
    // A tick already running on the message thread finishes first.
    std::lock_guard<std::recursive_mutex> wait(mtx_tick);
}

void Manager_timer::timerCallback()
{
    std::unique_lock<std::recursive_mutex> lock(mtx_tick, std::try_to_lock);
    if (!lock.owns_lock() || stopped)
        return;
    manager.Loop_manager();
}
