#pragma once
// The pitch plot of one instance: pitch within the octave across, octaves up.
// It shows the sounding notes of the editor-side lattice as bars (or note heads
// on a staff), what every key would be tuned to now, the candidates and the
// searched intervals, two gauges and a caption; and it is an instrument: the
// pointer marks a key, a click plays it through the instance's MIDI road, the
// wheel changes a sounding note's loudness, and in temperament editing a click
// offers to put the candidate under the pointer into the fixed temperament.
//
// Message thread only, except `L_midi_messages`, which the block processing
// drains with a try-lock of `mtx_L_midi_messages`. The plot reads the
// editor-side engines without locks: the manager changes them on the same thread.

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "plots/graphics.h"

class Com;
class Instance;
class Tuning;
class Quorvel;

// Staff step of each pitch class spelled with flats (C = 0 .. B = 6), and 1
// where the class is written with a flat.
extern const std::array<int, 12> L_note;
extern const std::array<int, 12> L_alter;
extern const std::array<const char*, 12> note_name;

class Tunplot
{
public:
    Tunplot();
    ~Tunplot();
    Tunplot(const Tunplot&) = delete;
    Tunplot& operator=(const Tunplot&) = delete;

    Com* p_com = nullptr;
    int o_min = 3;
    int o_max = 4;
    TCanvas canvas { "tunplot", 0, 0, 100, 100 };
    int width_forest = 0;
    int C_forest = static_cast<int>(0xFF742200);
    int opt_label_frac = 0;
    int opt_staff = 0;
    int opt_display_ch_in = 1;
    double coef = 10.0;
    double dy_min = 0.05;
    int width_equal = 1;
    int width_temp = 5;
    int width_interv = 3;
    int width_min = 8;
    int opt_show_mouse = 1;
    int opt_display_note_properties = 0;
    int px = -1, py = -1;
    double x_mouse = 0.0, y_mouse = 0.0;
    int clicked = 0;
    int wheel = 0;
    // Per key: the pitch of its temperament mark and the row it was drawn in,
    // as of the last paint. Keys 0 to 127; keys above are drawn, never kept.
    std::vector<std::pair<double, int>> L_key_pitch_row;
    int key_from_netplot = 0;
    double pitch_from_netplot = -1.0;
    std::vector<std::vector<unsigned char>> L_midi_messages;
    std::mutex mtx_L_midi_messages;
    std::array<int, 17> colors;
    int verbose = 0;
    int redraw = 1;

    // The instance, set by the processor: the editor-side engines are reached
    // through it (its `tuning`, that engine's lattice), and its note encoder.
    Instance* p_processor = nullptr;

    static constexpr int n_keys_kept = 128;

    void Dessin(juce::Graphics& g);
    void Convert_pd_to_xy(double pitch, double dis, double& x, double& y, double& dy);
    static bool sort_l_xd_by_dis(const std::tuple<double, double, std::vector<int>>& a,
                                 const std::tuple<double, double, std::vector<int>>& b);
    void af_o_min();
    void af_changes();

    // Mouse handlers of the plot's window: they record the event and repaint.
    void Mouse_down(int x, int y);
    void Mouse_move(int x, int y);
    void Mouse_exit();
    void Mouse_wheel(float delta_y);

    // Staff position of a pitch: the note head's y.
    static double Staff_y(double pitch);
    // The caption: temperament name and, when adaptive, its keys text.
    std::string Caption() const;

private:
    Tuning* editor_tuning() const;
    Quorvel* editor_lattice() const;
    // The plot's window, when an editor shows it, and its mode (0 internal, 1 external).
    juce::Component* Window() const;
    int Window_mode() const;
    void Repaint_window();

    void Draw_marks(juce::Graphics& g, Tuning& t, Quorvel& q);
    void Draw_notes(juce::Graphics& g, Tuning& t, Quorvel& q);
    void Draw_pointer(juce::Graphics& g, Tuning& t, Quorvel& q);
    void Answer(int choice, int a, int b, const std::vector<int>& L_cand);

    // Reused by every paint, so that painting does not allocate per key.
    std::vector<std::tuple<double, double, std::vector<int>>> L_cand;
    std::vector<int> L_n;
    // Questions in flight check this before they touch the plot.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
