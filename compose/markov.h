#pragma once
// The composer of one instance. It reads an instruction file of Markov chains
// (one graph per voice), walks the chains on its own thread and fills a
// date-ordered list of events; the musician's thread (compose/musician.h)
// plays them at their dates into the instances chosen in the routing grid.
//
// Threads: the message thread (reading, Start, Notify, the grid), the composer
// thread (Loop_composer) and the musician thread (Loop_musician).
// Locks, outermost first: `mtx_markov`, then `mtx_liste`; then, with both
// released, `mtx_L_processors` and an instance's `Musician::mtx_midi`. Every
// wait of both threads is on `mtx_liste`, which guards the event list and the
// flags the waits test, so no wake-up is lost.
//
// Nothing here is used on the audio thread.

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plots/graphics.h"

class Com;
class Markov;
class Manager;
class Musician;
class Instance;

// One voice of the composition: its states, its transition weights and where
// its walk stands.
struct Graph {
    // The instructions of each state, by state index.
    std::vector<std::vector<std::string>> L_etats;
    int ch = 0;
    // Duration in pulses and velocity of the next note; they carry over from
    // one note instruction to the next.
    double duree = 1.0;
    int vel = 100;
    // M[destination][source]; each column sums to 1, or is all zero for a
    // state with no successor.
    std::vector<std::vector<double>> M;
    int etat_courant = 0;
    // Composer time, seconds.
    double date = 0.0;
    unsigned int n_transitions = 0;
    // Completed runs of each state.
    std::vector<int> L_visits;
};

// One entry of the composer's list.
struct Midi_event {
    // 1 note by key, 2 raw bytes, 4 note by fraction, 5 modulation by a
    // fraction, 6 new reference, 8 change of note.
    int type = 1;
    double t = 0.0;
    int n_transitions = 0;
    int tloc = 0;
    int id_midi = 0;
    int a = 0;
    int b = 0;
    int key_ref = 60;
    double x_ref = 60.0;
    // Velocity; 0 marks a note-off.
    int vol = 0;
    int ch = 0;
    std::vector<unsigned char> raw;
    int ig = 0;
    int i_etat = 0;
    int i_in = 0;
};

// Time as the composer and the musician see it. Tests replace it with a clock
// that moves only when someone waits, so that a composition of minutes is
// composed in an instant and always the same way.
class Markov_clock {
public:
    virtual ~Markov_clock() = default;
    // Seconds on a steady clock.
    virtual double Now();
    // With `lock` held: waits on `cv` until `seconds` have passed or done()
    // holds (tested under the lock after every wake-up). Infinite seconds
    // wait for done() alone. Every wait of the composer and the musician is
    // one of these, so that a test's clock sees when both threads wait.
    virtual void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
                      const std::function<bool()>& done);
    // A plain pause of the calling thread.
    virtual void Sleep(double seconds);
};

// Calls towards the editor, which the hub installs once it exists. They are
// made from the composer's and the musician's threads as well as from the
// message thread: the hub posts the widget work to the message thread and
// drops it while no editor is open. An empty hook does nothing.
struct Markov_links {
    // Refresh the widget bound under `binding` ("Markov_opt_sus").
    void (*refresh_widget)(Markov& m, const char* binding) = nullptr;
    // Text of the Start button ("Start" or "Stop").
    void (*start_text)(Markov& m, const char* text) = nullptr;
    // Repaint the routing window.
    void (*repaint_grid)(Markov& m) = nullptr;
};
extern Markov_links markov_links;

// The instance whose composer runs, or null; one composition at a time per
// loaded bundle.
extern std::atomic<Instance*> Processor_for_Markov;

class Markov {
public:
    Markov();
    // Stops and joins the threads first.
    ~Markov();
    Markov(const Markov&) = delete;
    Markov& operator=(const Markov&) = delete;

    Com* p_com = nullptr;
    Musician* musician = nullptr;
    Instance* processor = nullptr;
    Manager* manager = nullptr;
    std::string nom_fichier_markov;
    std::unique_ptr<std::thread> th_composer;
    // 0 idle, 1 running, 2 stop asked.
    std::atomic<int> etat_composer{0};
    // Seconds per duration unit; the T instruction sets it.
    double pulse = 1.0;
    // Graphs whose dates lie within Dt of the earliest one run in one pass.
    double Dt = 0.1;
    int Ng = 0;
    std::vector<Graph> pg;
    double pitch_ref = 60.0;
    double t_final = 0.0;
    std::mutex mtx_markov;
    // Largest lead of the composition over the clock, seconds.
    std::atomic<double> Dt1{2.0};
    // Start date of every graph, seconds.
    std::atomic<double> date_decalage{0.1};
    std::atomic<int> opt_tie{1};
    std::atomic<int> opt_sus{0};
    std::mutex mtx_liste;
    std::list<Midi_event> liste_event_midi;

    // Routing grid: its canvas (the routing window's area, the last press in
    // pixels), the last click in grid coordinates, kept until the next paint.
    TCanvas canvas{"", 0, 0, 100, 100};
    double click_x = 0.0;
    double click_y = 0.0;
    int click_pending = 0;
    static constexpr int N_routing = 5;
    // routing[instance][graph]: 1 sends the graph's events to the instance at
    // that position among the live ones. Read by the musician, changed by the
    // grid: a change counts from the next event.
    std::array<std::array<std::atomic<int>, N_routing>, N_routing> routing;

    std::unique_ptr<std::thread> th_musician;
    std::atomic<int> verbose{0};

    // Seams: time for both threads, and the draw of the next state (a
    // non-negative int, as rand() gives).
    std::shared_ptr<Markov_clock> clock;
    std::function<int()> random;

    // The composer waits for the musician while the list holds this many events.
    size_t max_liste = 100000;

    //--------------------------------------------------------------------------
    // The instruction file (message thread). Refused while a composition runs.

    void Lecture_definition_markov();
    // The reading of the file's text; true when it was taken.
    bool Read_definition(const std::string& text);

    //--------------------------------------------------------------------------
    // The event list (composer thread; the printers from any thread).

    void Rajoute_Note_a_liste_midi(int ig, int etat, int i_in, int key, double duration, int vel);
    void Rajoute_Note_fraction_a_liste_midi(int ig, int etat, int i_in, int key, double duration, int a, int b,
                                            int vel);
    void Rajoute_Modulation_fraction_a_liste_midi(int ig, int etat, int i_in, int a, int b);
    void Rajoute_Midi_a_liste_midi(int ig, int etat, int i_in, std::vector<unsigned char>& bytes);
    void Rajoute_SetRef_a_liste_midi(int ig, int etat, int i_in, int key_ref, double x_ref);
    void Rajoute_ChangeNote_a_liste_midi(int ig, int etat, int i_in);
    // True when a tie took the place of the event (it is then not inserted).
    bool Insert_dans_liste_avec_bon_ordre(Midi_event& m_ev);
    void Affiche_liste_event_midi();
    void Affiche_liste_event_midi_sans_lock();

    //--------------------------------------------------------------------------
    // The composer thread's body and its instructions.

    void Loop_composer();
    void Si_SetRef(std::string s, int ig, int etat, int i_in);
    void Si_ChangeNote(std::string s, int ig, int etat, int i_in);
    void Si_Nn(std::string s, int ig, int etat, int i_in);
    void Si_Modulation_Mn(std::string s, int ig, int etat, int i_in);
    void Si_Midi(std::string s, int ig, int etat, int i_in);
    void Si_silence_r(std::string s, int ig, int etat, int i_in);
    void Si_note_n(std::string s, int ig, int etat, int i_in);
    void Si_accord(std::string s, int ig, int etat, int i_in);
    void Si_tempo_T(std::string s, int ig, int etat, int i_in);
    void Si_note_N_frac(std::string s, int ig, int etat, int i_in);
    void Si_modulation_M_frac(std::string s, int ig, int etat, int i_in);
    // May move i_in and lower n_instructions (the rest of the state).
    void Si_test(std::string s, int ig, int etat, int& i_in, int& n_instructions);

    //--------------------------------------------------------------------------
    // Start and stop (message thread), the musician thread's entry.

    void Start();
    void Start_musician();
    void Notify();
    void Test_Note_On();
    void Edit_file();
    // The composer's documentation, once an editable document and a PDF: both
    // open the composer's section of the user's guide (`guide_page`) in the
    // desktop's browser and return at once; a missing page or opener is
    // reported. Nothing calls them.
    void doc_markov_lyx();
    void doc_markov_pdf();
    // The user's guide of the loaded bundle; tests point it elsewhere.
    std::string guide_page;
    void Scan_plugins() {}
    void Dessin_initial_markov() {}
    void Dessin_markov();
    // Ends every wait of both threads at once, joins them and frees the
    // composing slot; the notes they left sounding are ended. Called when the
    // instance goes; harmless when nothing runs.
    void Stop_threads();

    //--------------------------------------------------------------------------
    // Routing grid (message thread).

    // Paints the grid over the canvas's pixel box (set from the routing
    // window before each paint), applying a pending click first.
    void Draw_plugins(juce::Graphics& g);
    // A press at pixel (px, py) of the canvas, y downward: kept for the next
    // paint unless one is already waiting; true when kept.
    bool Click_grid(int px, int py);
    // Toggles the cell under a point in grid coordinates; false outside.
    bool Toggle_routing_at(double x, double y);

    // Flags of the two threads, guarded by mtx_liste (atomics: read without
    // it too).
    std::atomic<bool> composer_running{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> notified{false};
    // When Stop was pressed: the clock's time (Markov_clock::Now) at which
    // the music ends, Dt1 after the press; infinite otherwise. Nothing dated
    // later plays, and what still sounds then ends.
    std::atomic<double> stop_end{std::numeric_limits<double>::infinity()};
    // Wakes the composer from its pauses.
    std::condition_variable cv_composer;

private:
    void Join_threads();
    // The Stop button: the composer writes no more and the music ends Dt1
    // from the first press.
    void Ask_stop();
    // A note-on and, unless notes are sustained, its note-off one duration later.
    void Insert_note(Midi_event& e, double duration);
    // The grid's user range over the canvas: one unit per cell and a margin of one.
    void Grid_range();
    void Run_state(int ig);
    void Draw_next_state(int ig);
    void Interpret(const std::string& instruction, int ig, int etat, int& i_in, int& n_instructions);
    // Waits `seconds` on the composer's clock, or less when asked to stop.
    void Pause_composer(double seconds);
    // A note of a chord element or a note instruction, read into `note`; false
    // (after a message) when it cannot be read.
    struct Note_read {
        int type = 1;
        int key = 0;
        int a = 1;
        int b = 1;
    };
    bool Read_note(const std::string& s, int ig, Note_read& note);
    void Add_note(const Note_read& note, int ig, int etat, int i_in, double duration);
    // A note instruction: the note, then the date moves by its duration
    // (by its size when `absolute`).
    void Note_instruction(const std::string& s, int ig, int etat, int i_in, bool absolute);
    void Modulate(int a, int b, int ig, int etat, int i_in);
};

// MIDI key of a note name: letter, optional accidental, octave digit ("C#4"
// is 49). No clamping: "Cb0" is -1. A name that is not one prints why and
// gives `bad_note_name`.
inline constexpr int bad_note_name = -1000000;
int convert_name_midi_to_key(std::string name);

// Order of (state number, instructions) pairs by state number.
bool comp_tmp(const std::pair<int, std::vector<std::string>>& a, const std::pair<int, std::vector<std::string>>& b);

// The id of the composer's section in the user's guide.
inline constexpr const char* composer_guide_section = "the-composer";

// The default instruction file, under the user's home folder.
std::string Default_markov_file();
