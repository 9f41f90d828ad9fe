#pragma once
// The lattice plot of one instance: the keys of the current temperament and
// the sounding notes as points of the lattice of primes, the exponents of 3, 5
// and 7 seen as a three-dimensional grid projected on the window, those of 11
// to 19 as small offsets. The power of 2 is never drawn: octaves share one
// point and are told apart by a small dot around it.
//
// It is also an instrument: the pointer marks the nearest key, a click plays
// it through the instance's MIDI road, the wheel changes the loudness of the
// note under the pointer, and in temperament editing a click offers to put
// the candidate under the pointer into the fixed temperament.
//
// Message thread only, except `L_midi_messages`, which the block processing
// drains with a try-lock of `mtx_L_midi_messages`. The plot reads the
// editor-side engines without locks: the manager changes them on the same thread.

#include <array>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <vector>

#include "plots/graphics.h"

class Com;
struct Manager_view;
class Quorvel;
class Tuning;

class Netplot
{
public:
    Netplot();
    ~Netplot();
    Netplot(const Netplot&) = delete;
    Netplot& operator=(const Netplot&) = delete;

    int redraw = 1;  // 0 nothing new, 1 content changed, 2 a setting changed
    Com* p_com = nullptr;
    Manager_view* p_manager = nullptr;
    TCanvas canvas { "netplot", 0, 0, 100, 100 };
    double xv_min = -1, xv_max = 1, yv_min = -1, yv_max = 1;
    int reset_range = 0;
    int o_min = 3, o_max = 8;
    int opt_forest = 0;
    int C_forest = static_cast<int>(0x341E5543);
    double coef_proj = 1.0;
    std::vector<int> Ln_np { 0, 0, 0, 0 };
    int opt_smooth = 1;
    int etat_smooth = 0;
    double seuil_smooth = 0.8;
    int opt_grid = 0;
    int opt_show_pitch_shift = 0;
    int opt_show_audio_pitch_shift = 0;
    double y_ps = 0.85;
    double proj_a, proj_b, proj_c, proj_d, proj_e, proj_f;
    int opt_perspective = 1;
    double x_pp = 5.0, y_pp = 6.0, z_pp = 9.0;
    int x_min = -2, x_max = 3, y_min = -2, y_max = 2, z_min = -1, z_max = 1;
    std::vector<int> Ln_min_notes { 0 }, Ln_max_notes { 0 };
    std::vector<int> Ln_min_keys { 0 }, Ln_max_keys { 0 };
    double coef = 1.0;
    double R2 = 0.24;
    double C2 = 0.5;
    int C_bg = static_cast<int>(0xFF000000);
    int C_l = static_cast<int>(0x90CB4B16);
    int C_ps = static_cast<int>(0xFFCB4B16);
    int C_ps2 = static_cast<int>(0xFFCB4B16);
    int C_crunch = static_cast<int>(0xFFB58900);
    int C_text = static_cast<int>(0xFFEEE8D5);
    int C_select = static_cast<int>(0xFF00FF00);
    int C_cand = static_cast<int>(0xFF6C71C4);
    int C_vs = static_cast<int>(0xFFCB4B16);
    int C_vol = static_cast<int>(0xFFB58900);
    int C_ann2 = static_cast<int>(0x90CB4B16);
    int C_ann3 = static_cast<int>(0xFF000000);
    double radius_oct = 0.015;
    int opt_show_mouse = 1;
    int px = -1, py = -1;
    double x_mouse = 0, y_mouse = 0;
    int clicked = 0;
    int wheel = 0;
    // Per key 0 to 126: its octave dot's position and its pitch, as the last
    // paint that drew the key left them. Never grows; keys outside have none.
    std::vector<std::array<double, 3>> L_key_xyp;
    std::vector<int> Ln_select;
    // Written by the pitch plot: the key under its pointer (-1 none), and while
    // editing its candidate (relative to the lattice reference) and octave.
    int key_from_tunplot = 0;
    std::vector<int> Ln_from_tunplot;
    int oct_from_tunplot = 0;
    std::vector<std::vector<unsigned char>> L_midi_messages;
    std::mutex mtx_L_midi_messages;
    int verbose = 0;

    static constexpr int n_keys_kept = 127;

    void Convert_xyz_to_XY(double x, double y, double z, double& X, double& Y);
    // Pads L with zeros to 8 components in place.
    void Calcul_Ln_to_XY(std::vector<int>& L, double& X, double& Y);
    double Get_coef2(std::vector<int>& L);
    void Convert_wrt_Lnmin_to_wrt_Ln_np(std::vector<int>& L);
    void af_o_min();
    void af_changes();
    void Dessin(juce::Graphics& g);

    // Mouse handlers of the plot's window: they record the event and repaint.
    void Mouse_down(int x, int y);
    void Mouse_move(int x, int y);
    void Mouse_exit();
    void Mouse_wheel(float delta_y);

    // The octave dot's angle around a point.
    double Octave_angle(int octave) const;
    // The caption of an external window.
    std::string Caption() const;

private:
    Tuning* editor_tuning() const;
    Quorvel* editor_lattice() const;
    juce::Component* Window() const;
    int Window_mode() const;
    void Repaint_window();
    void Frame(juce::Graphics& g, Quorvel* q);
    // x_min, x_max, y_min, y_max, z_min, z_max of the keys and notes last drawn.
    std::array<int, 6> Drawn_box() const;
    // The bounds' sliders show the frame of the paint that just ran; posted,
    // so that no widget changes while the window paints.
    void Show_box();

    struct Scene;
    void Draw_keys(Scene& s, Tuning& t, Quorvel& q);
    void Draw_notes(Scene& s, juce::Graphics& g, Tuning& t, Quorvel& q);
    void Draw_mouse(Scene& s, Tuning& t, Quorvel& q);
    void Draw_links(Scene& s);
    void Answer(int choice, int k1, int k2, const std::vector<int>& L_kept);

    std::unique_ptr<Scene> scene;
    // Questions in flight check this before they touch the plot.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

std::ostream& operator<<(std::ostream& os, const Netplot& p);
