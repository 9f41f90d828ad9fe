#pragma once
// Calls from the pitch plot towards engines built on their own: the lattice
// plot's selection fields and the editor-side pitch detection's slide range.
// Whoever owns the other side installs its hook once at start-up; a hook left
// empty does nothing, so the pitch plot paints and plays without them.
// Message thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

class Instance;
class Quorvel;

struct Plot_links {
    // The lattice plot takes the pitch plot's octave range and redraws in full.
    void (*netplot_octaves)(Instance& p, int o_min, int o_max) = nullptr;
    // The key under the pitch plot's pointer (-1 none): the lattice plot's
    // `key_from_tunplot`, and its redraw request becomes 1.
    void (*netplot_key)(Instance& p, int key) = nullptr;
    // The candidate under the pointer while editing: `Ln_from_tunplot` (empty
    // clears it) and `oct_from_tunplot`; redraw request 1.
    void (*netplot_candidate)(Instance& p, const std::vector<int>& Ln, int oct) = nullptr;
    // The lattice plot's redraw request becomes 1.
    void (*netplot_redraw)(Instance& p) = nullptr;
    // Temperament editing switched on or off: the lattice plot's forest follows
    // (on: forest shown; off: hidden), its widget refreshed and a redraw asked.
    void (*netplot_edit_temperament)(Instance& p, bool editing) = nullptr;
    // The manager's tick repaints the pitch plot's window when it asks for
    // it; the lattice plot and the displays repaint theirs here, each first
    // told on standard output when the manager's `verbose` is set.
    void (*repaint_others)(Instance& p, bool verbose) = nullptr;
    // The slide's range when the editor-side pitch detection follows a slide
    // flute (`opt_slide_flute` >= 1); false otherwise.
    bool (*slide_range)(Instance& p, double& pitch_low, double& pitch_high) = nullptr;
};

// One set per loaded bundle; written at start-up only.
extern Plot_links plot_links;

// The colour in which a plot of instance `p` draws note i of its lattice copy
// `q`: the instance's own notes in its colour as it is now (`own_colour`, the
// editor-side Tuning::col), so that a change shows at once; another instance's
// notes in the colour their instance gave them.
std::uint32_t Note_colour(const Instance* p, const Quorvel& q, std::size_t i, std::uint32_t own_colour);

// Installs, once, the temperament engine's calls towards the plots (redraw
// requests, the plot settings that follow temperament editing). The pitch
// plot's constructor calls it.
void Install_plot_links();
// Installs, once, the calls of the pitch plot, of the manager and of the
// lattice plot's window towards the lattice plot. Its constructor calls it.
void Install_netplot_links();
