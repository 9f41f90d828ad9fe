#pragma once
// Helpers of the pitch choice of `Tuning` (tuning_choice.cpp): the view of the
// lattice that one decision reads, and the link to the slide flute's range.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

// What the adaptive choice reads of the lattice, taken once per decision. A
// note-on then neither copies the note list per candidate nor locks the shared
// lattice per candidate, and every candidate is measured against the same
// reference. The storage is reserved up front so that taking a view on the
// audio thread does not allocate in the usual case.
struct Lattice_view {
    Lattice_view();

    // Users of the current view (nested calls of the choice); the view is taken
    // by the outermost one.
    int depth = 0;

    double X0 = 60.0;
    double Xr = 60.0;  // pitch of the reference Ln_min
    int key_min = 60;  // key of the reference
    std::vector<int> Ln_min;
    // The leaders' vectors as the lattice hands them out (reused buffers), and
    // the same padded to eight components for the search. A note whose vector
    // has a non-zero component past the eighth has no defined dissonance and adds
    // nothing; it still counts as a leader.
    std::vector<std::vector<int>> snapshot;
    size_t n_snapshot = 0;
    bool has_leaders = false;
    std::vector<std::array<int, 8>> leaders;
    size_t n_components = 0;  // components beyond it are 0 in every leader
    // The same leaders by component, `stride` values per component (the
    // leaders, then zeros up to a multiple of the lanes), for the search to
    // measure a candidate against several leaders at once; and the per-leader
    // sums of one candidate, added up in the leaders' order.
    static constexpr size_t lanes = 4;
    size_t stride = 0;
    std::vector<double> leader_columns;
    std::vector<double> leader_terms;

    // Dissonance of entries of the rational table against the leaders, kept
    // while the leaders only grow: the searches of the keys modes with levels
    // cover overlapping windows, and the note-ons of one chord add leaders
    // one by one. An entry holds the sum of its terms over the first
    // `count` leaders, added in the leaders' order, so the terms of the
    // leaders that came since are added to it and give the very sum measured
    // afresh. A search stops adding once the sum has passed what can still
    // be picked, and the next one goes on from there. The entries belong to
    // generation `memo_gen`; a new one starts when a leader leaves or
    // changes (the reference moved) or the table is rebuilt.
    std::uint64_t memo_gen = 1;
    struct Memo_entry {
        double sum = 0.0;
        std::uint64_t gen = 0;
        std::uint32_t count = 0;
    };
    std::vector<Memo_entry> memo;
    // The leaders of the previous view, to tell whether the new view's
    // leaders only add to them.
    std::vector<std::array<int, 8>> previous_leaders;

    // The pitches chosen for keys in this view: in the keys modes
    // with levels, keys share neighbours, whose windows are searched once.
    struct Chosen {
        int key = 0;
        int mode = 0;
        double pitch = 0.0;
    };
    static constexpr size_t chosen_room = 8;
    std::array<Chosen, chosen_room> chosen{};
    size_t n_chosen = 0;

    // Scratch of the slide walk.
    std::vector<int> v_next;
    // Storage lent to the note being placed, and the reference a fixed
    // temperament reads: a note-on on the audio thread allocates nothing.
    std::vector<int> note_L_n;
    std::vector<int> Ln_now;
};

// The slide flute's side of a note tuned in slide mode: the slide members of
// the audio-side pitch engine, guarded by the processor's pitch mutex. The
// processor installs one in its audio-side `Tuning` (`p_slide`); without one a
// channel in slide mode takes the candidate nearest the played pitch and
// nothing is reported.
class Slide_link {
public:
    virtual ~Slide_link() = default;

    // The mutex guarding the members below (the processor's mtx_pitch1). The
    // engine takes it only while it holds no lock of the lattice.
    virtual std::mutex& mutex() = 0;

    // Called with mutex() held.
    virtual int opt_slide_flute() = 0;
    virtual double compute_Dx(double x) = 0;
    virtual double convert_pos_to_pitch(int p) = 0;
    virtual int pos_min() = 0;
    virtual int pos_max() = 0;
    virtual int pos_rest() = 0;
    // Stores the slide's range and the chosen pitch and raises results_changed.
    virtual void set_slide(double pitch_low, double pitch_high, double pitch_slide) = 0;
    virtual void set_pos_target(int pos_target) = 0;
};
