#pragma once
// The lists one paint of the lattice plot builds, each element with its
// depth. Kept between paints only so that their storage is reused.

#include <utility>
#include <vector>

#include "plots/netplot.h"
#include "tuning/tuning.h"

// The depth a lattice point is drawn at: its exponent of 7.
inline int depth_of(const std::vector<int>& L)
{
    return L.size() > 3 ? L[3] : 0;
}

struct Netplot::Scene
{
    struct Position
    {
        double X, Y;
        std::vector<int> L;
    };
    struct Offered
    {
        std::vector<int> L_drawn;  // as drawn: what a fixed temperament's table takes
        std::vector<int> L_n;      // relative to the lattice reference: what is played
        double pitch;
        double X, Y;
        int key;
    };
    std::vector<std::pair<TEllipse, int>> back_circles;
    std::vector<std::pair<TLatex, int>> back_texts;
    std::vector<std::pair<TMarker, int>> marks;
    std::vector<std::pair<TLine, int>> lines;
    std::vector<std::pair<TEllipse, int>> front_circles;
    std::vector<std::pair<TLatex, int>> front_texts;
    std::vector<Position> positions;
    std::vector<Offered> candidates;
    std::vector<std::vector<int>> visited;
    std::vector<std::pair<std::vector<int>, std::vector<int>>> edges;
    std::vector<Candidate> L_cand;
    std::vector<int> L, L_scratch;
    double R = 0.24;

    // False when a position with exactly this X and Y is already kept.
    bool Add_position(double X, double Y, const std::vector<int>& L_drawn);
    void Clear();
};
