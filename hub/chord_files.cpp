// The six chord memories: a chord is saved from the editor-side lattice copy
// and loaded by replaying the difference between the sounding chord and the
// stored one through the manager's message list.
#include "hub/chord_files.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

#include "hub/manager.h"
#include "tuning/STL.h"
#include "tuning/divers.h"
#include "tuning/print.h"

namespace {

// Writes and reads the chord files behind the manager's six memories. A save first passes the
// chord through the checks a load would run: the ranges in `Chord_unreadable`, then `Replay_base`.
// It then writes a `.part` file and renames it over the target. A load reads the date and refuses
// files older than the first accepted date. It then reads the note list and the reference, checks
// every range and the replay, makes the notes absolute and hands the old and new chords to
// `Play_new_notes` at a given moment. `L_loaded` keeps the last loaded chord, so the next load
// replays only what differs from it.
bool Refuse(const char* reason)
{
    Print_out() << "Error (in manager): the chord file is cut short or malformed (" << reason
                << "). No note changes." << '\n';
    return false;
}

// The local date of the system's clock (the one tests can fix).
void Today(int& year, int& month, int& day)
{
    // The defaults stay for every field that `sscanf` cannot parse from the stamp.
    year = 1970;
    month = day = 1;
    const std::string stamp = Date_in_yymmdd_hhmmss();
    std::sscanf(stamp.c_str(), "%d-%d-%d", &year, &month, &day);
}

// Notes made absolute: each L_n plus the reference of its list.
std::vector<Note> Absolute(std::vector<Note> notes, const std::vector<int>& Ln_min)
{
    // The notes are taken by value, so the caller's list keeps its relative vectors.
    for (Note& n : notes)
        n.L_n = n.L_n + Ln_min;
    return notes;
}

} // namespace

bool Chord_vector_ok(const std::vector<int>& v)
{
    // An empty vector passes. A longer vector than `primes` fails, as does any component beyond
    // plus or minus `chord_file_max_component`.
    if (v.size() > primes.size())
        return false;
    for (int x : v)
        if (x < -chord_file_max_component || x > chord_file_max_component)
            return false;
    return true;
}

bool Chord_note_ok(const Note& n)
{
    auto in = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
    // Channels must be 0 to 15, keys and velocities 0 to 127, and `lead` 0 or 1. Every pitch and
    // distance must be finite, and the note's lattice vector must pass `Chord_vector_ok`.
    return in(n.ch_in, 0, 15) && in(n.key_in, 0, 127) && in(n.vel, 0, 127) && in(n.ch_out, 0, 15)
        && in(n.key_out, 0, 127) && in(n.lead, 0, 1) && std::isfinite(n.pitch_in) && std::isfinite(n.pitch_n)
        && std::isfinite(n.dis) && std::isfinite(n.pitch_out) && Chord_vector_ok(n.L_n);
}

// Returns an empty string when a load could read the chord, or else the first reason it could not.
// Notes are numbered from 1, so `i` = 0 reports "note 1".
std::string Chord_unreadable(const std::vector<Note>& notes, const std::vector<int>& Ln_min)
{
    if (!Chord_vector_ok(Ln_min))
        return "the reference is out of range";
    for (size_t i = 0; i < notes.size(); ++i)
        if (!Chord_note_ok(notes[i]))
            return "note " + std::to_string(i + 1) + " of the chord (ch_in=" + std::to_string(notes[i].ch_in)
                + " key_in=" + std::to_string(notes[i].key_in)
                + ") holds a channel, key, velocity or lattice vector out of range";
    std::string why;
    std::vector<int> base;
    // The same replay check that `Read_chord_file` runs, on the same absolute notes.
    if (!Replay_base(Absolute(notes, Ln_min), base, &why))
        return why;
    return {};
}

void Write_chord_file(std::ostream& os, int year, int month, int day, const std::vector<Note>& notes,
                      const std::vector<int>& Ln_min)
{
    // The layout that `Read_chord_file` expects, in order: the "Date" label, year, month, day,
    // then "List of notes=" and "Ln_min=".
    os << "Date: year = " << year << std::endl;
    os << " month = " << month << std::endl;
    os << " day = " << day << std::endl;
    os << std::endl;
    os << "List of notes=" << notes << std::endl;
    // The final `endl` puts the whitespace after the reference's last number, which the read's
    // `peek` check requires.
    os << "Ln_min=" << Ln_min << std::endl;
}

bool Read_chord_file(std::istream& is, Chord_file& out)
{
    // A zero result from `prochain` means the label was not found, and the file is refused before
    // anything is read.
    if (prochain(is, "Date", 0) == 0) {
        Print_out() << "Error (in manager): 'Date' is absent. We can not read the file" << '\n';
        return false;
    }
    // Year, month and day are read in that order, and any one that does not parse refuses the
    // file.
    for (int* x : { &out.year, &out.month, &out.day }) {
        prochain(is, 0);
        if (!(is >> *x))
            return Refuse("the date cannot be read");
    }
    const int y = out.year, m = out.month, d = out.day;
    // Compared field by field against the first accepted date. With the same year and month, a day
    // one earlier is refused.
    if (y < chord_file_first_year || (y == chord_file_first_year && m < chord_file_first_month)
        || (y == chord_file_first_year && m == chord_file_first_month && d < chord_file_first_day)) {
        Print_out() << "Error (in manager): The file is an old version, we can not read the file" << '\n';
        Print_out() << " d/m/y of file          = " << d << "/" << m << "/" << y << '\n';
        Print_out() << " d/m/y of last revision = " << chord_file_first_day << "/" << chord_file_first_month << "/"
                    << chord_file_first_year << '\n';
        return false;
    }
    Print_out() << "Load: d/m/y of file          = " << d << "/" << m << "/" << y << '\n';

    // The list's readers stop at what is missing and fail the stream; a
    // chord that lost notes or fields on the way is not the one stored.
    if (prochain(is, "List of notes=", 0) == 0)
        return Refuse("no list of notes");
    is >> out.notes;
    // Checked at once, so that a list cut short is never replayed.
    if (is.fail())
        return Refuse("the list of notes ends early or holds unreadable values");
    for (const Note& n : out.notes)
        if (!Chord_note_ok(n))
            return Refuse("a note holds a channel, key, velocity or lattice vector out of range");
    if (prochain(is, "Ln_min=", 0) == 0)
        return Refuse("no reference");
    is >> out.Ln_min;
    if (is.fail())
        return Refuse("the reference ends early or holds unreadable values");
    // Its last component ends its line: a file cut inside that number is not taken.
    const auto next = is.peek();
    // Example: a file that ends right after the reference's last digit reaches end of file here
    // and is refused.
    if (next == std::istream::traits_type::eof() || !std::isspace(next))
        return Refuse("the reference is cut short");
    if (!Chord_vector_ok(out.Ln_min))
        return Refuse("the reference is out of range");
    std::string why;
    std::vector<int> base;
    // Only a chord whose replay base can be built is accepted, so a load never starts a partial
    // replay.
    if (!Replay_base(Absolute(out.notes, out.Ln_min), base, &why)) {
        Print_out() << "Error (in manager): " << why << ". No note changes." << '\n';
        return false;
    }
    return true;
}

//------------------------------------------------------------------------------

std::string Manager::Chord_file_path(int memory) const
{
    // Example: directory "cfg" and memory 3 give "cfg/list_notes_3.chord".
    return directory_name_config + "/list_notes_" + std::to_string(memory) + ".chord";
}

// Writes without checking the chord. The path overload checks it first and then calls this one on
// the `.part` stream.
void Manager::Save_list_notes(std::ostream& os)
{
    int year, month, day;
    Today(year, month, day);
    Print_out() << "Write: d/m/y = " << day << "/" << month << "/" << year << '\n';
    Write_chord_file(os, year, month, day, Notes_to_save(), Reference_to_save());
}

bool Manager::Save_list_notes(const std::string& path)
{
    // A chord that no load could replay is not written over the one stored.
    {
        const std::string why = Chord_unreadable(Notes_to_save(), Reference_to_save());
        if (!why.empty()) {
            Print_out() << "Error (in manager): the chord is not saved to '" << path << "': " << why
                        << ". The file keeps what it held." << '\n';
            return false;
        }
    }
    // Written beside the file and renamed over it, so that a failed save
    // leaves the chord stored before.
    const std::string part = path + ".part";
    // It stays false unless the file opened and nothing failed up to and including its close.
    bool written = false;
    {
        std::ofstream f(part, std::ios::out | std::ios::trunc);
        if (f) {
            Save_list_notes(f);
            f.close();
            written = !f.fail();
        }
    }
    std::error_code ec;
    if (written) {
        // The `error_code` overload reports a failed rename in `ec` rather than throwing.
        std::filesystem::rename(part, path, ec);
        written = !ec;
    }
    if (!written) {
        // The leftover `.part` file is removed, with any error ignored, so the stored chord
        // remains the only copy.
        std::filesystem::remove(part, ec);
        Print_out() << "Error (in manager): we can not write the file :'" << path << "'" << '\n';
    }
    return written;
}

// The editor's loads stand where the instance's next block begins.
bool Manager::Load_list_notes(const std::string& path)
{
    // Without a processor the load stands at `moment_first`.
    return Load_list_notes(path, p_processor != nullptr ? p_processor->Moment_of_next_block() : moment_first);
}

bool Manager::Load_list_notes(std::istream& is)
{
    return Load_list_notes(is, p_processor != nullptr ? p_processor->Moment_of_next_block() : moment_first);
}

bool Manager::Load_list_notes(const std::string& path, Moment pressed_at)
{
    std::error_code ec;
    std::ifstream f;
    // Only a regular file is opened, so a directory or a missing path leaves `f` closed and is
    // reported below.
    if (std::filesystem::is_regular_file(path, ec))
        f.open(path);
    if (!f.is_open()) {
        Print_out() << "Error (in manager): we can not open the file :'" << path << "'" << '\n';
        return false;
    }
    if (verbose)
        Print_out() << "Read parameters from file:" << path << '\n';
    return Load_list_notes(f, pressed_at);
}

bool Manager::Load_list_notes(std::istream& is, Moment pressed_at)
{
    Chord_file chord;
    // A refused file returns before `L_loaded` or any note changes.
    if (!Read_chord_file(is, chord))
        return false;
    std::vector<Note> L_old;
    // The old chord is the last one loaded. Before any load it is the lattice copy made absolute,
    // or empty without one, in which case every stored note is new.
    if (L_loaded)
        L_old = *L_loaded;
    else if (p_quorvel != nullptr)
        L_old = Absolute(p_quorvel->L_notes, p_quorvel->Ln_min);
    std::vector<Note> L_new = Absolute(std::move(chord.notes), chord.Ln_min);
    Play_new_notes(L_old, L_new, pressed_at);
    // Updated only after the replay, so a refused load leaves the difference base as it was.
    L_loaded = std::move(L_new);
    return true;
}

// The memory buttons discard the result: a failure only shows in the printed error.
void Manager::Save_list_notes_1() { Save_list_notes(Chord_file_path(1)); }
void Manager::Save_list_notes_2() { Save_list_notes(Chord_file_path(2)); }
void Manager::Save_list_notes_3() { Save_list_notes(Chord_file_path(3)); }
void Manager::Save_list_notes_4() { Save_list_notes(Chord_file_path(4)); }
void Manager::Save_list_notes_5() { Save_list_notes(Chord_file_path(5)); }
void Manager::Save_list_notes_6() { Save_list_notes(Chord_file_path(6)); }
void Manager::Load_list_notes_1() { Load_list_notes(Chord_file_path(1)); }
void Manager::Load_list_notes_2() { Load_list_notes(Chord_file_path(2)); }
void Manager::Load_list_notes_3() { Load_list_notes(Chord_file_path(3)); }
void Manager::Load_list_notes_4() { Load_list_notes(Chord_file_path(4)); }
void Manager::Load_list_notes_5() { Load_list_notes(Chord_file_path(5)); }
void Manager::Load_list_notes_6() { Load_list_notes(Chord_file_path(6)); }
