#pragma once
// Which key holds which of the instance's notes. A key that started a note
// holds it until its release. A replay (a chord change, a loaded chord) ends
// notes and starts others while the keys that held the first are still down:
// each note it starts takes the place of one it ended, so that the key that
// held the ended note ends the new one; a started note that takes no held
// key's place belongs to the chord as a whole and ends once no key of the
// instance holds a note any more.
//
// Notes and keys are named by their identity (input channel, key). Fixed
// tables: the audio thread keeps these without allocating.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

class Key_holders
{
public:
    using Note_id = std::pair<int, int>;  // (input channel, key)

    Key_holders() { Clear(); }

    // A key pressed: it holds the note it started. A note it held before
    // (the same key, pressed again while a replayed note stood in its place)
    // belongs to the chord from then on.
    void Press(Note_id key)
    {
        const size_t k = Index(key);
        if (k >= keys)
            return;
        if (!Holds(k))
            ++holding;
        else if (held[k] != k)
            Add_loose(held[k]);
        held[k] = static_cast<uint16_t>(k);
    }

    // A key released: the note it holds, or none (the replay ended it and
    // started nothing in its place). A key not known as down holds its own.
    std::optional<Note_id> Release(Note_id key)
    {
        const size_t k = Index(key);
        if (k >= keys)
            return key;
        const uint16_t h = held[k];
        if (h == up)
            return key;
        held[k] = up;
        if (h == vacant)
            return std::nullopt;
        --holding;
        return Id(h);
    }

    // A replay's messages begin: what an earlier one left unfilled stays so.
    void Begin_replay()
    {
        n_vacancies = 0;
        taken = 0;
    }

    // A replay ended this note: the keys that held it wait for its successor.
    void Ended_by_replay(Note_id note) { Vacate(note, true); }

    // A replay started this note: the first key left waiting takes it, or
    // the chord does.
    void Started_by_replay(Note_id note)
    {
        const size_t n = Index(note);
        if (n >= keys)
            return;
        while (taken < n_vacancies) {
            const uint16_t k = vacancies[taken++];
            if (held[k] == vacant) {
                held[k] = static_cast<uint16_t>(n);
                ++holding;
                return;
            }
        }
        Add_loose(static_cast<uint16_t>(n));
    }

    // Any other ending of a note (its key, the pre-filter, a reset, a
    // panic): the chord lets it go, and a key still down that held it holds
    // nothing from then on. Left pointing at it, that key's release would end
    // whichever note of that name sounds by then: the same key struck again
    // and held.
    void Ended(Note_id note) { Vacate(note, false); }

    // Whether a key holds a note (a key whose note ended otherwise than by its
    // own release holds none).
    bool Any_holding() const { return holding > 0; }

    // The chord's own notes, emptied: the caller ends them.
    template <class F> void Take_loose(F&& end)
    {
        const size_t n = n_loose;
        n_loose = 0;
        for (size_t i = 0; i < n; ++i)
            end(Id(loose[i]));
    }

    void Clear()
    {
        held.fill(up);
        holding = 0;
        n_vacancies = 0;
        taken = 0;
        n_loose = 0;
    }

private:
    static constexpr size_t keys = 16 * 128;
    static constexpr uint16_t up = 0xFFFF;
    static constexpr uint16_t vacant = 0xFFFE;

    bool Holds(size_t k) const { return held[k] != up && held[k] != vacant; }

    static size_t Index(Note_id id)
    {
        if (id.first < 0 || id.first > 15 || id.second < 0 || id.second > 127)
            return keys;
        return static_cast<size_t>(id.first) * 128 + static_cast<size_t>(id.second);
    }
    static Note_id Id(uint16_t i) { return { i / 128, i % 128 }; }

    // The note has ended: the chord lets it go, and the keys that held it
    // hold nothing, waiting for the replay's next note when `wait`.
    void Vacate(Note_id note, bool wait)
    {
        const size_t n = Index(note);
        if (n >= keys)
            return;
        Remove_loose(static_cast<uint16_t>(n));
        for (size_t k = 0; k < keys; ++k)
            if (held[k] == n) {
                held[k] = vacant;
                --holding;
                if (wait && n_vacancies < vacancies.size())
                    vacancies[n_vacancies++] = static_cast<uint16_t>(k);
            }
    }

    void Add_loose(uint16_t n)
    {
        for (size_t i = 0; i < n_loose; ++i)
            if (loose[i] == n)
                return;
        if (n_loose < loose.size())
            loose[n_loose++] = n;
    }
    void Remove_loose(uint16_t n)
    {
        for (size_t i = 0; i < n_loose; ++i)
            if (loose[i] == n) {
                loose[i] = loose[--n_loose];
                return;
            }
    }

    // Per key: `up`, `vacant` (down, its note ended other than by its release), or the
    // index of the note it holds.
    std::array<uint16_t, keys> held {};
    size_t holding = 0;
    // Keys left waiting by the replay under way, in the order it ended their
    // notes; `taken` of them are filled or passed.
    std::array<uint16_t, 128> vacancies {};
    size_t n_vacancies = 0;
    size_t taken = 0;
    std::array<uint16_t, 128> loose {};
    size_t n_loose = 0;
};
