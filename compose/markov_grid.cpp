// The routing grid: columns are the live instances, rows the graphs (graph 0
// at the bottom); a lit cell sends that graph's events to that instance. A
// click is kept until the next paint, which toggles the cell under it.
#include <cmath>
#include <mutex>
#include <string>

#include "compose/markov.h"
#include "instance/instance.h"
#include "tuning/tuning.h"

namespace {

// ARGB with full alpha; the cast keeps the bit pattern of values above INT_MAX.
constexpr int black = static_cast<int>(0xFF000000);
constexpr int yellow = static_cast<int>(0xFFFFFF00);
constexpr int red = static_cast<int>(0xFFFF0000);
constexpr int green = static_cast<int>(0xFF00FF00);

} // namespace

void Markov::Grid_range()
{
    // Unit cells from 0 to N_routing, with one unit of margin on each side for the labels and the
    // instance squares.
    canvas.Range(-1.0, -1.0, N_routing + 1.0, N_routing + 1.0);
}

bool Markov::Click_grid(int px, int py)
{
    // While a click waits for its paint, further clicks are refused, so each paint toggles at most
    // one cell.
    if (click_pending != 0)
        return false;
    Grid_range();
    double x = 0.0, y = 0.0;
    if (!canvas.convert_pxpy_to_xy(px, py, x, y))
        return false;
    canvas.px_mouse = px;
    canvas.py_mouse = py;
    click_x = x;
    click_y = y;
    click_pending = 1;
    // The repaint hook is optional; the true return lets the caller repaint as well.
    if (markov_links.repaint_grid != nullptr)
        markov_links.repaint_grid(*this);
    return true;
}

bool Markov::Toggle_routing_at(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    // floor picks the cell: x = 2.7, y = 0.3 toggles instance 2 for graph 0. Points in the margins
    // are ignored.
    const double e = std::floor(x), f = std::floor(y);
    if (e < 0.0 || e >= N_routing || f < 0.0 || f >= N_routing)
        return false;
    std::atomic<int>& cell = routing[static_cast<size_t>(e)][static_cast<size_t>(f)];
    // Load and store are separate, so the cell flips between 0 and 1.
    cell.store(1 - cell.load());
    return true;
}

void Markov::Draw_plugins(juce::Graphics& g)
{
    canvas.SetFillColor(g, black);
    Grid_range();

    for (int i = 0; i <= N_routing; ++i) {
        TLine line(i, 0.0, i, N_routing);
        line.SetLineColor(yellow);
        line.SetLineWidth(1);
        line.SetLineStyle(1);
        line.Draw(canvas, g);
    }
    TLatex plugin(-1.0, -0.5, "Plugin");
    plugin.SetTextColor(red);
    plugin.SetTextSize(0.03);
    plugin.Draw(canvas, g);
    {
        // Held while reading L_processors so no instance goes meanwhile. Instances past N_routing
        // columns get no square.
        std::lock_guard<std::mutex> lock(mtx_L_processors);
        for (size_t i = 0; i < L_processors.size() && i < static_cast<size_t>(N_routing); ++i) {
            const int col = static_cast<int>(L_processors[i]->tuning1->col);
            TPave square(i + 0.2, -0.2, i + 0.8, -0.8);
            square.SetLineColor(0);
            square.SetFillColor(col);
            square.Draw(canvas, g);
        }
    }
    for (int j = 0; j <= N_routing; ++j) {
        TLine line(0.0, j, N_routing, j);
        line.SetLineColor(yellow);
        line.SetLineWidth(1);
        line.SetLineStyle(1);
        line.Draw(canvas, g);
    }
    TLatex graph(-1.0, N_routing, "Graph");
    graph.SetTextColor(green);
    graph.SetTextSize(0.03);
    graph.Draw(canvas, g);
    for (int r = 0; r < N_routing; ++r) {
        TLatex number(-0.9, r + 0.5, std::to_string(r) + ":");
        number.SetTextColor(green);
        number.SetTextSize(0.04);
        number.Draw(canvas, g);
    }

    if (click_pending != 0) {
        // Done in the paint, before the cells are drawn, so this same paint shows the change. The
        // click is cleared even when it missed the grid.
        Toggle_routing_at(click_x, click_y);
        click_pending = 0;
    }
    // k is the instance column and l the graph row; each lit cell is inset by 0.1.
    for (int k = 0; k < N_routing; ++k)
        for (int l = 0; l < N_routing; ++l)
            if (routing[static_cast<size_t>(k)][static_cast<size_t>(l)].load() == 1) {
                TPave cell(k + 0.1, l + 0.9, k + 0.9, l + 0.1);
                cell.SetLineColor(0);
                cell.SetFillColor(yellow);
                cell.Draw(canvas, g);
            }
}
