#pragma once
// Pitch of an audio input, turned into MIDI that the re-tuning engine plays;
// the state of the four pitch displays and of the slide-flute servo.
//
// Two objects per processor: the audio-side one (role 1) fed block by block on
// the audio thread under the processor's `mtx_pitch1`, and the editor-side one
// (role 0) used on the message thread only. The manager copies settings one
// way and results the other way (Copy_settings_to, Copy_results_to), holding
// `mtx_pitch1`.

#include <atomic>
#include <string>
#include <vector>

#include "plots/graphics.h"
#include "tuning/midi_list.h"

class Com;
class Instance;

class Pitch {
public:
    explicit Pitch(int role);
    ~Pitch();
    Pitch(const Pitch&) = delete;
    Pitch& operator=(const Pitch&) = delete;

    // Seconds on a steady clock. A seam: tests replace it to run the search's
    // time budget and the slide's pacing without depending on the machine.
    using Clock = double (*)();
    static double steady_seconds();
    Clock now_s = steady_seconds;

    Com* p_com = nullptr;
    Instance* p_processor = nullptr;
    int for_processor = 0;
    double rate = 44100.0;
    int N = 128;
    int opt_detect_pitch = 0;
    TCanvas c_signal { "Display signal", 0, 0, 100, 100 };
    int opt_stabilise = 1;
    int opt_audio_to_midi = 1;
    TCanvas c_correl { "Display correlations", 0, 0, 100, 100 };
    std::vector<double> L_correl;
    std::vector<double> L_dev;
    int i_dev = 0;
    TCanvas c_TF { "Display Fourier series", 0, 0, 100, 100 };
    int n_harmonics = 20;
    int opt_TF_log = 0;
    double fmin = 260.0;
    double fmax = 3000.0;
    int n_blocks = 0;
    int i_block = 0;
    std::vector<double> L_acc;
    std::vector<double> L_signal;
    std::atomic<int> results_changed { 0 };
    std::atomic<int> settings_changed { 0 };
    int level = 0;
    double I0 = -9.0;
    double a_vel = 20.0;
    int tau = 0;
    std::vector<double> L_analysis;
    int tau_min = 5;
    int tau_max = 0;
    int step0 = 1;
    double energy = 0.0;
    double seuil_I = -9.0;
    int tau0 = 0, tau1 = 0, tau2 = 0;
    double c0 = 0.0, c1 = 0.0, c2 = 0.0;
    double period = 0.0;
    double pitch_detect = -1.0;
    double pitch_slide = -1.0;
    double c_min = 0.0;
    double seuil_C = 0.1;
    double r = 0.4;
    int opt_variable_steps = 1;
    double pitch_last = 0.0;
    int level_last = 0;
    // Filled by the analysis and drained by the block processing, both on the
    // audio thread: no lock. Keeps its storage from block to block.
    Midi_list L_midi_messages;
    int n_note = 0;
    int n_blank = 0;
    int key_on = -1;
    int n_note_seuil = 1;
    int n_blank_seuil = 3;
    double x_seuil = 0.3;
    double prec_pitch = 0.1;
    std::atomic<int> display_changed { 0 };

    // Input channel of the audio-side engine, on which the detected notes are
    // sent. The block processing copies it here before each analysis, having
    // read it under the engine's own mutex: the engine's mutex is never taken
    // inside `mtx_pitch1`.
    int ch_in = 0;
    // Channel of the note `key_on` started on: its bends, level and note-off
    // go there even once `ch_in` has moved, or the engine would never find it.
    int ch_on = 0;

    // Slider chart (pitch_displays.cpp): its dots since the sweep began.
    struct Trail_dot {
        double x = 0.0;
        double y = 0.0;
        unsigned colour = 0;
        int size = 0;
    };
    TCanvas c_slider { "slider position", 0, 0, 100, 100 };
    double T_window = 40.0;
    std::vector<Trail_dot> L_trail;
    double t_last = -1.0;

    // Slide flute (pitch_slide.cpp).
    int opt_slide_flute = 0;
    std::string nom_fichier_USB = "/dev/ttyUSB0";
    int fd = -1;
    int pos = 0;
    double t_last_move = 0.0;
    int pos_min = 0;
    int pos_max = 80;
    int pos_rest = 20;
    int pos_target = -1;
    double pitch_low = -1.0;
    double pitch_high = -1.0;
    double duree_min_coulisse = 0.4;
    double Dx1 = 1.3;
    double Dx2 = 1.6;
    double rate_cv = 0.3;
    int verbose = 0;
    int verbose2 = 0;

    // The servo's device, opened in place of whatever `nom_fichier_USB` holds,
    // and the pause that lets the servo's board start after an opening. Seams:
    // tests point the first at a pseudo-terminal and make the second a no-op.
    std::string device_path = "/dev/ttyUSB0";
    void (*pause_s)(double seconds) = sleep_seconds;
    static void sleep_seconds(double seconds);
    // A failed opening is tried again no sooner than this.
    double reopen_interval = 3.0;
    double t_open_failed = -1.0e9;

    // Feeds one block of N samples (audio thread, under mtx_pitch1).
    void Analyze_buffer(const float* samples);

    static double correl2(const std::vector<double>& V, int tau, int T);
    static double correl(const std::vector<double>& V, int tau, int T);
    static double f_to_pitch(double f);
    double f_to_pitch_prec(double f) const;

    // Apply methods of the editor's bindings: each marks the settings for
    // the manager's copy to the audio side.
    void af_changes_pitch_to_process();
    void af_opt_detect_pitch();
    void af_opt_slide_flute();
    void af_Dx();

    // The manager's copies, with `mtx_pitch1` held by the caller: settings of
    // this (editor-side) object to the audio side, results of this
    // (audio-side) object to the editor side.
    void Copy_settings_to(Pitch& audio);
    void Copy_results_to(Pitch& editor);

    // Slide flute (message thread, but compute_Dx and convert_pos_to_pitch
    // also serve the engine on the audio thread under mtx_pitch1).
    double compute_Dx(double x) const;
    double convert_pos_to_pitch(int p) const;
    void Ajust_slide_position();
    void set_slider_to_pos();
    // Writes p, limited to 1..pos_max, as one byte; 0 when written.
    int Position_coulisse(int fd, int p);
    void Close_line();

    // The four displays, each painting its window through `g` (message
    // thread, from the window's paint); the pixel box is the window's.
    void Display_Signal(juce::Graphics& g);
    void Display_Correlation(juce::Graphics& g);
    void Display_FT(juce::Graphics& g);
    void Display_slider_pos(juce::Graphics& g);

    // Largest analysis window in samples: bounds the window whatever `fmin`,
    // `rate` and `N` hold, so the audio thread never grows it without end.
    static constexpr int max_window = 16384;

    // One decision on `period` and `level` (Analyze_buffer calls it after
    // a search that ended); updates the note state and appends its messages.
    void Decide();

    // Ends the sounding note, if any, and starts the note state afresh: what
    // the detection started it ends, even once nothing decides any more
    // (detection or its MIDI switched off). Audio thread, under mtx_pitch1.
    void End_note();

private:
    void Send(unsigned char a, unsigned char b, unsigned char c);
    void Send_bend(unsigned char ch, double dx);
    int Window_blocks() const;
    void Start_search();
    double Search_step(double c) const;
    void Refine_minimum(const std::vector<double>& x);
    bool Prefer_deeper_multiple(const std::vector<double>& x, bool searched, double t_start, double budget);
    // The dip the search found, while the octave check examines its
    // multiples (from `multiple`; 0 while no check is under way): `period`
    // and `c_min` keep the last decision meanwhile.
    double found_period = 0.0;
    double found_depth = 0.0;
    int multiple = 0;
    bool Dip_near(const std::vector<double>& x, int t, int steps, double& lag, double& depth) const;
};
