#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "pitch/pitch.h"
#include "plots/question_box.h"
#include "plots/tunplot.h"
#include "plugin/PluginProcessor.h"
#include "tests/plots/paint_helpers.h"
#include "tests/plugin/processor_fixture.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

// An instance with its pitch plot on a 500 x 400 canvas, painted with no editor.
class Pitch_plot : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce_init;
    std::unique_ptr<Processor> proc = New_processor();
    Tunplot& plot = *proc->tunplot;
    Tuning& te = *proc->tuning;
    Quorvel& lattice = *proc->quorvel;

    Pitch_plot()
    {
        plot.canvas.w = 500;
        plot.canvas.h = 400;
    }

    juce::Image Paint_plot()
    {
        return Paint(plot.canvas.w, plot.canvas.h, [&](juce::Graphics& g) { plot.Dessin(g); });
    }

    Note& Add_note(double pitch, int ch_in, std::vector<int> L_n, int key_in = 64, double dis = 0.0)
    {
        Note n;
        n.ch_in = ch_in;
        n.key_in = key_in;
        n.vel = 100;
        n.pitch_n = pitch;
        n.pitch_in = pitch;
        n.pitch_out = pitch;
        n.L_n = std::move(L_n);
        n.dis = dis;
        n.col = static_cast<std::uint32_t>(L_colors_ch[static_cast<size_t>(ch_in)]);
        lattice.L_notes.push_back(n);
        return lattice.L_notes.back();
    }

    void Use_temperament(const std::string& name)
    {
        const int i = Temperament_index(te, name);
        ASSERT_GE(i, 0) << name;
        te.temperament = i;
        std::lock_guard<std::mutex> lock(proc->mtx_tuning1);
        proc->tuning1->temperament = i;
    }

    std::string Plot_messages()
    {
        std::lock_guard<std::mutex> lock(plot.mtx_L_midi_messages);
        return Hex(plot.L_midi_messages);
    }
};

TEST_F(Pitch_plot, BarGeometry)
{
    struct Case
    {
        double pitch, dis;
        double x, y, dy;
    };
    const Case cases[] = {
        { 64.0, 0.0, 4.0, 5.0, 0.9 },    // consonant: the longest bar
        { 64.0, 2.0, 4.0, 5.0, 0.8 },    // 1 - 2 / (1 note * coef 10)
        { 64.0, 20.0, 4.0, 5.0, 0.05 },  // never below dy_min
        { 71.5, 0.0, 11.5, 5.0, 0.9 },
        { 72.0, 0.0, 0.0, 6.0, 0.9 },
        { 59.99, 0.0, 11.99, 4.0, 0.9 },
    };
    for (const Case& k : cases) {
        double x = 0, y = 0, dy = 0;
        plot.Convert_pd_to_xy(k.pitch, k.dis, x, y, dy);
        EXPECT_NEAR(x, k.x, 1e-9) << k.pitch;
        EXPECT_EQ(y, k.y) << k.pitch;
        EXPECT_NEAR(dy, k.dy, 1e-12) << k.pitch << " " << k.dis;
    }
    // Dissonance is measured against the number of sounding notes.
    Add_note(60, 0, { 0 });
    Add_note(67, 0, { -1, 1 });
    double x = 0, y = 0, dy = 0;
    plot.Convert_pd_to_xy(64, 2.0, x, y, dy);
    EXPECT_NEAR(dy, 0.9, 1e-12);
    plot.Convert_pd_to_xy(64, 4.0, x, y, dy);
    EXPECT_NEAR(dy, 0.8, 1e-12);
}

TEST(Pitch_plot_staff, NoteHeadsSitOnTheirSteps)
{
    EXPECT_NEAR(Tunplot::Staff_y(60.0), 4.9, 1e-12);   // C on the ledger line below row 5
    EXPECT_NEAR(Tunplot::Staff_y(71.0), 5.2, 1e-12);   // B on the third line
    EXPECT_NEAR(Tunplot::Staff_y(63.0), 5.0, 1e-12);   // Eb shares E's step
    EXPECT_NEAR(Tunplot::Staff_y(64.4), 5.0, 1e-12);   // nearest key
    EXPECT_NEAR(Tunplot::Staff_y(71.6), 5.9, 1e-12);   // rounds up to the next C
}

TEST_F(Pitch_plot, CaptionNamesTheTemperament)
{
    struct Case
    {
        std::string temperament;
        int N_keys;
        std::string caption;
    };
    const Case cases[] = {
        { "Adaptative", 0, "Adaptative temperament, 12 keys/oct." },
        { "Adaptative", 1, "Adaptative temperament, 6 keys/oct." },
        { "Adaptative", 2, "Adaptative temperament, 4 keys/oct." },
        { "Adaptative", 3, "Adaptative temperament, 3,6,12 keys/oct." },
        { "Adaptative", 4, "Adaptative temperament, 4,7,12 keys/oct." },
        { "Pythagore", 0, "Pythagore temperament, " },
    };
    for (const Case& k : cases) {
        Use_temperament(k.temperament);
        te.N_keys = k.N_keys;
        EXPECT_EQ(plot.Caption(), k.caption);
    }
}

TEST_F(Pitch_plot, SoundingNotePaintsItsChannelColour)
{
    plot.o_min = plot.o_max = 5;
    Add_note(64.0, 2, { 2, 0, 1 });
    auto img = Paint_plot();
    Keep_png(img, "tunplot_note_bars");
    EXPECT_EQ(Argb(img, 178, 275), static_cast<juce::uint32>(L_colors_ch[2]));
    // The bar stops at its length: 0.9 of a row above pixel 350 is pixel 200.
    EXPECT_NE(Argb(img, 178, 190), static_cast<juce::uint32>(L_colors_ch[2]));
    // Background where nothing is drawn.
    EXPECT_EQ(Argb(img, 450, 380), 0xFF000000u);
}

TEST_F(Pitch_plot, NotesSharingAVectorShareTheirBar)
{
    plot.o_min = plot.o_max = 5;
    plot.opt_display_ch_in = 0;
    Add_note(64.0, 0, { 2, 0, 1 });
    Add_note(64.0, 3, { 2, 0, 1 });
    Add_note(64.0, 5, { 2, 0, 1 });
    auto img = Paint_plot();
    Keep_png(img, "tunplot_shared_bar");
    // The bar runs from pixel 350 (y 5.0) up to pixel 200 (y 5.9): thirds of 50 pixels, bottom up.
    EXPECT_EQ(Argb(img, 178, 325), static_cast<juce::uint32>(L_colors_ch[0]));
    EXPECT_EQ(Argb(img, 178, 275), static_cast<juce::uint32>(L_colors_ch[3]));
    EXPECT_EQ(Argb(img, 178, 225), static_cast<juce::uint32>(L_colors_ch[5]));
}

TEST_F(Pitch_plot, KeysAboveTheMidiRangeAreDrawnButNotKept)
{
    plot.o_min = 9;
    plot.o_max = 10;
    plot.width_forest = 2;
    plot.opt_label_frac = 1;
    ASSERT_EQ(plot.L_key_pitch_row.size(), 128u);
    auto img = Paint_plot();
    Keep_png(img, "tunplot_top_octaves");
    EXPECT_EQ(plot.L_key_pitch_row[127].second, 10);
    EXPECT_NEAR(plot.L_key_pitch_row[127].first, 127.0, 0.5);
    EXPECT_EQ(plot.redraw, 0);
}

TEST_F(Pitch_plot, EveryStatePaints)
{
    // One picture per state for a person to look at; each must differ from the plain one.
    plot.o_min = 4;
    plot.o_max = 5;
    Add_note(60.0, 0, { 0 }, 60);
    Add_note(64.0 - 0.1369, 1, { -2, 0, 1 }, 64, 1.6);
    Add_note(67.0 + 0.0196, 2, { -1, 1 }, 67, 1.1);
    te.hold = 1;
    auto plain = Paint_plot();
    Keep_png(plain, "tunplot_state_bars");
    struct State
    {
        const char* name;
        void (*set)(Tunplot&, Tuning&);
    };
    const State states[] = {
        { "tunplot_state_staff", [](Tunplot& p, Tuning&) { p.opt_staff = 1; } },
        { "tunplot_state_forest", [](Tunplot& p, Tuning&) { p.width_forest = 2; } },
        { "tunplot_state_fractions", [](Tunplot& p, Tuning&) { p.opt_label_frac = 1; } },
        { "tunplot_state_6keys", [](Tunplot&, Tuning& t) { t.N_keys = 1; } },
        { "tunplot_state_pythagore", [](Tunplot&, Tuning& t) { t.temperament = Temperament_index(t, "Pythagore"); } },
    };
    for (const State& s : states) {
        Tunplot saved_settings;  // fresh defaults to restore the few fields touched
        s.set(plot, te);
        auto img = Paint_plot();
        Keep_png(img, s.name);
        EXPECT_FALSE(Same_pixels(img, plain)) << s.name;
        plot.opt_staff = saved_settings.opt_staff;
        plot.width_forest = saved_settings.width_forest;
        plot.opt_label_frac = saved_settings.opt_label_frac;
        te.N_keys = 0;
        te.temperament = 0;
    }
}

//------------------------------------------------------------------------------
// The pointer.

TEST_F(Pitch_plot, VelocityComesFromTheHeightInTheRow)
{
    struct Case
    {
        double y;
        int vel;
    };
    const Case cases[] = { { 4.5, 63 }, { 4.0, 1 }, { 4.999, 126 }, { 3.2, 25 } };
    te.ch_in = 0;
    plot.o_min = 3;
    plot.o_max = 4;
    Paint_plot();
    for (const Case& k : cases) {
        plot.px = plot.py = 10;
        plot.x_mouse = 4.0;
        plot.y_mouse = k.y;
        plot.clicked = 1;
        Paint_plot();
        std::lock_guard<std::mutex> lock(plot.mtx_L_midi_messages);
        ASSERT_EQ(plot.L_midi_messages.size(), 2u) << k.y;
        EXPECT_EQ(plot.L_midi_messages[0][2], k.vel) << k.y;
        EXPECT_EQ(plot.L_midi_messages[1][2], k.vel) << k.y;
        plot.L_midi_messages.clear();
    }
}

TEST_F(Pitch_plot, ClickPlaysTheKeyThroughTheInstance)
{
    Use_temperament("Pythagore");
    te.ch_in = 2;
    plot.o_min = plot.o_max = 5;
    Paint_plot();
    plot.Mouse_down(179, 267);
    plot.Mouse_down(300, 300);  // a second press before the paint is ignored
    auto img = Paint_plot();
    Keep_png(img, "tunplot_pointer_click");
    EXPECT_EQ(Plot_messages(), "92 40 3F, B2 02 3F");
    EXPECT_EQ(plot.clicked, 0);
    // The pointer bar: key 64's mark, 63/127 of a row high.
    EXPECT_EQ(Argb(img, 180, 340), 0xFF00FF00u);

    Messages out = Play(*proc, {});
    EXPECT_TRUE(plot.L_midi_messages.empty());
    int ch_out = -1;
    double bend = 0;
    bool note_on = false;
    for (const Bytes& m : out) {
        if (m.size() == 3 && (m[0] & 0xF0) == 0xE0) {
            ch_out = m[0] & 0x0F;
            bend = convert_PitchWheel_to_dx(m[1] + 128 * m[2]);
        }
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[1] == 64 && m[2] == 0x3F) {
            note_on = true;
            EXPECT_EQ(m[0] & 0x0F, ch_out) << Hex(out);
        }
    }
    EXPECT_TRUE(note_on) << Hex(out);
    EXPECT_NEAR(bend, 0.078, 0.001) << Hex(out);
    // The editor side sees the note once the lattice is copied back.
    lattice.Copy_from(*quorvel1);
    ASSERT_EQ(lattice.L_notes.size(), 1u);
    EXPECT_EQ(lattice.L_notes[0].ch_in, 2);
    EXPECT_NEAR(lattice.L_notes[0].pitch_n, 64.078, 0.001);
}

TEST_F(Pitch_plot, MouseOffOrOutsideSendsNothing)
{
    plot.o_min = plot.o_max = 5;
    Paint_plot();
    plot.opt_show_mouse = 0;
    plot.Mouse_down(179, 267);
    EXPECT_EQ(plot.clicked, 0);
    plot.opt_show_mouse = 1;
    // At the very top (row o_max + 1) no key has a mark: the click plays nothing.
    plot.Mouse_down(179, 1);
    Paint_plot();
    EXPECT_EQ(Plot_messages(), "");
    EXPECT_EQ(plot.clicked, 0);
    plot.Mouse_exit();
    EXPECT_EQ(plot.px, -1);
}

TEST_F(Pitch_plot, WheelChangesTheNoteUnderThePointerOrTheBreath)
{
    te.ch_in = 1;
    plot.o_min = plot.o_max = 5;
    Paint_plot();
    const double p64 = plot.L_key_pitch_row[64].first;
    Note& n = Add_note(p64, 1, { 0 });
    n.vel = 125;
    n.ch_out = 7;
    Paint_plot();
    plot.Mouse_move(179, 267);
    plot.Mouse_wheel(1.0f);
    Paint_plot();
    EXPECT_EQ(Plot_messages(), "B1 09 07, B1 02 7F");
    EXPECT_EQ(te.vel_last, 125);  // the note's velocity becomes the breath value
    EXPECT_EQ(plot.wheel, 0);

    {
        std::lock_guard<std::mutex> lock(plot.mtx_L_midi_messages);
        plot.L_midi_messages.clear();
    }
    lattice.L_notes[0].vel = 3;
    plot.Mouse_wheel(-2.0f);
    Paint_plot();
    EXPECT_EQ(Plot_messages(), "B1 09 07, B1 02 01");  // never below 1

    // No note under the pointer: the breath value moves, within 0..127.
    lattice.L_notes.clear();
    {
        std::lock_guard<std::mutex> lock(plot.mtx_L_midi_messages);
        plot.L_midi_messages.clear();
    }
    te.vel_last = 125;
    plot.Mouse_wheel(1.0f);
    Paint_plot();
    EXPECT_EQ(te.vel_last, 127);
    te.vel_last = 2;
    plot.Mouse_wheel(-1.0f);
    Paint_plot();
    EXPECT_EQ(te.vel_last, 0);
    plot.Mouse_wheel(0.0f);  // no vertical move: unchanged
    EXPECT_EQ(plot.wheel, 0);
    EXPECT_EQ(Plot_messages(), "");
}

//------------------------------------------------------------------------------
// Temperament editing.

class Editing : public Pitch_plot
{
protected:
    std::vector<Question> asked;
    std::vector<Question_answer> answers;

    Editing()
    {
        question_asker = [this](const Question& q, Question_answer a) {
            asked.push_back(q);
            answers.push_back(std::move(a));
        };
        te.Edit_Temperament = 1;
        plot.width_forest = 2;
        plot.o_min = plot.o_max = 5;
    }
    ~Editing() override { question_asker = nullptr; }

    // A press at user x within row 5, half-way up, painted twice (marks, then the pointer).
    void Click_at(double x)
    {
        Paint_plot();
        plot.px = plot.py = 10;
        plot.x_mouse = x;
        plot.y_mouse = 5.5;
        plot.clicked = 1;
        Paint_plot();
    }
};

TEST_F(Editing, TheQuestionOffersTheKeysAroundThePointer)
{
    Use_temperament("Pythagore");
    Paint_plot();
    const double x64 = plot.L_key_pitch_row[64].first - 60;
    struct Case
    {
        double dx;
        std::string message, first, second;
    };
    const Case cases[] = {
        { +0.2, "you have selected a note in the interval [E,F]. Choose which note to replace:", "E", "F" },
        { -0.2, "you have selected a note in the interval [Eb,E]. Choose which note to replace:", "Eb", "E" },
    };
    for (const Case& k : cases) {
        asked.clear();
        Click_at(x64 + k.dx);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, "Question to modify the temperament");
        EXPECT_EQ(asked[0].message, k.message);
        EXPECT_EQ(asked[0].first, k.first);
        EXPECT_EQ(asked[0].second, k.second);
    }
    // Each click played its candidate with its coordinates, without waiting for the answer.
    EXPECT_FALSE(plot.L_midi_messages.empty());
}

TEST_F(Editing, AnswersRewriteBothSidesOrNothing)
{
    Use_temperament("Pythagore");
    const int index = te.temperament;
    const auto before = te.L_temperaments[static_cast<size_t>(index)];
    Paint_plot();
    Click_at(plot.L_key_pitch_row[64].first - 60 + 0.2);  // between E and F
    ASSERT_EQ(answers.size(), 1u);

    answers[0](2);  // Cancel
    EXPECT_EQ(te.L_temperaments[static_cast<size_t>(index)], before);
    answers[0](7);  // an unknown answer counts as Cancel
    EXPECT_EQ(te.L_temperaments[static_cast<size_t>(index)], before);

    answers[0](1);  // F takes the candidate
    const auto after = te.L_temperaments[static_cast<size_t>(index)];
    EXPECT_NE(after, before);
    {
        std::lock_guard<std::mutex> lock(proc->mtx_tuning1);
        EXPECT_EQ(proc->tuning1->L_temperaments[static_cast<size_t>(index)], after);
    }
    // The candidate is stored relative to the temperament's own reference: the
    // key it replaced now sounds at a candidate's pitch of that key's interval.
    std::vector<int> L;
    double d = 0;
    const double p65 = te.Get_pitch(65, L, d);
    EXPECT_GT(p65, plot.L_key_pitch_row[64].first);
    EXPECT_LT(p65, 65.6);

    // Under the adaptive temperament no answer changes anything.
    te.temperament = 0;
    const auto all = te.L_temperaments;
    answers[0](0);
    EXPECT_EQ(te.L_temperaments, all);
}

TEST_F(Editing, AnAnswerAfterThePlotIsGoneDoesNothing)
{
    Use_temperament("Pythagore");
    Click_at(4.2);
    ASSERT_EQ(answers.size(), 1u);
    proc.reset();
    answers[0](0);  // must not touch the deleted plot or engines
    SUCCEED();
}

// An edit restored under the adaptive temperament has no fixed temperament
// to rewrite: a click plays its key as without an edit, and asks nothing.
TEST_F(Editing, UnderTheAdaptiveTemperamentAClickPlaysAndAsksNothing)
{
    te.temperament = 0;
    Paint_plot();
    Click_at(plot.L_key_pitch_row[64].first - 60 + 0.2);
    EXPECT_TRUE(asked.empty());
    const std::string played = Plot_messages();
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.substr(0, 1), "9") << played;
    EXPECT_EQ(played.find("F0"), std::string::npos) << "no coordinates of a candidate: " << played;
}

TEST_F(Editing, NoCandidateNoQuestion)
{
    plot.width_forest = 0;  // no candidates are computed
    Use_temperament("Pythagore");
    Click_at(4.2);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Plot_messages(), "");
    EXPECT_EQ(plot.clicked, 0);
}

} // namespace

namespace {

TEST_F(Pitch_plot, EngineAsksForRedrawsAndEditingShowsCandidates)
{
    plot.redraw = 0;
    te.af_N_keys();
    EXPECT_EQ(plot.redraw, 1);

    plot.opt_staff = 1;
    plot.width_forest = 0;
    plot.redraw = 0;
    te.Edit_Temperament = 1;
    te.af_edit_temperament();
    EXPECT_EQ(plot.width_forest, 2);
    EXPECT_EQ(plot.opt_staff, 0);
    EXPECT_EQ(plot.redraw, 1);
    plot.width_forest = 5;  // already wide enough: kept
    te.af_edit_temperament();
    EXPECT_EQ(plot.width_forest, 5);
    te.Edit_Temperament = 0;
    te.af_edit_temperament();
    EXPECT_EQ(plot.width_forest, 1);
}

TEST_F(Pitch_plot, SettingsAskForARedraw)
{
    plot.redraw = 0;
    plot.verbose = 1;
    Capture out;
    plot.af_changes();
    EXPECT_EQ(plot.redraw, 1);
    EXPECT_EQ(out.out(), "Tunplot::af_changes()\n");
    plot.redraw = 0;
    plot.af_o_min();
    EXPECT_EQ(plot.redraw, 1);
}

} // namespace

namespace {

// Keys that the 6-keys mode displaces get no mark and keep what they held; two
// such entries at the same distance from the pointer: the lower key plays.
TEST_F(Pitch_plot, OnATieTheLowerKeyIsChosen)
{
    te.N_keys = 1;
    plot.o_min = plot.o_max = 5;
    Paint_plot();
    plot.L_key_pitch_row[61] = { 67.5, 5 };
    plot.L_key_pitch_row[63] = { 67.5, 5 };
    plot.px = plot.py = 10;
    plot.x_mouse = 7.5;
    plot.y_mouse = 5.5;
    plot.clicked = 1;
    Paint_plot();
    EXPECT_EQ(Plot_messages(), "90 3D 3F, B0 02 3F");
    EXPECT_EQ(plot.L_key_pitch_row[61].first, 67.5);
}

// The audio thread drains the plot's list while clicks keep filling it.
TEST_F(Pitch_plot, ClicksWhileBlocksPlayThreads)
{
    plot.o_min = plot.o_max = 5;
    Paint_plot();
    std::atomic<bool> stop { false };
    std::atomic<int> notes { 0 };
    std::thread audio([&] {
        while (!stop) {
            for (const Bytes& m : Play(*proc, {}))
                if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0)
                    ++notes;
        }
    });
    const int clicks = 200;
    for (int i = 0; i < clicks; ++i) {
        plot.Mouse_down(100 + (i % 7) * 40, 267);
        Paint(plot.canvas.w, plot.canvas.h, [&](juce::Graphics& g) { plot.Dessin(g); });
    }
    // Every click's messages leave the list for the block processing.
    auto pending = [&] {
        std::lock_guard<std::mutex> lock(plot.mtx_L_midi_messages);
        return plot.L_midi_messages.size();
    };
    for (int i = 0; i < 1000 && pending() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    stop = true;
    audio.join();
    EXPECT_EQ(pending(), 0u);
    EXPECT_GE(notes.load(), 7);
}

} // namespace

namespace {

// The played and the sounded pitch of a note get dashed slices of their own;
// one outside the rows stops the rest of that note's drawing.
TEST_F(Pitch_plot, InputAndOutputPitchesOfANote)
{
    plot.o_min = plot.o_max = 5;
    const juce::uint32 col = static_cast<juce::uint32>(L_colors_ch[4]);
    auto in_column = [&](const juce::Image& img, int px) {
        return Count(img, px - 1, 200, px + 2, 351, [&](juce::Colour k) { return k.getARGB() == col; });
    };
    Note& n = Add_note(64.0, 4, { 2, 0, 1 });
    n.pitch_in = 63.5;   // x 3.5: pixel 160
    n.pitch_out = 64.5;  // x 4.5: pixel 196
    auto img = Paint_plot();
    Keep_png(img, "tunplot_input_output_slices");
    EXPECT_GT(in_column(img, 160), 0);
    EXPECT_GT(in_column(img, 196), 0);
    EXPECT_LT(in_column(img, 160), in_column(img, 178));  // dashed against solid
    EXPECT_GT(in_column(img, 178), 0);

    lattice.L_notes[0].pitch_out = 80.0;  // row 6: outside
    auto cut = Paint_plot();
    EXPECT_GT(in_column(cut, 160), 0);
    EXPECT_EQ(in_column(cut, 178), 0);
}

// While the editor-side detection follows the slide flute, a note the slide
// moved away from its played pitch shows the slide's reach as a translucent
// box over its row, from the slide's low pitch to its high one.
TEST_F(Pitch_plot, TheSlidesReachStandsBesideANoteItMoved)
{
    plot.o_min = plot.o_max = 5;
    plot.opt_display_ch_in = 0;
    Pitch& pitch = *proc->pitch;
    struct Case {
        const char* what;
        int slide;
        double low, played;
        bool box;
    };
    const Case cases[] = {
        { "slide off", 0, 62.0, 63.5, false },
        { "slide followed", 1, 62.0, 63.5, true },
        { "slide driven", 2, 62.0, 63.5, true },
        { "no low pitch yet", 1, -1.0, 63.5, false },
        { "played where it sounds", 1, 62.0, 64.0, false },
    };
    // x 2.5 of row 5 (pixels 125, 266) lies inside the reach 62..66 and away
    // from every bar and name; x 9.7 near the row's top (pixels 382, 190)
    // lies outside it, clear of the marks.
    const auto inside = [](const juce::Image& img) { return img.getPixelAt(125, 266); };
    const auto outside = [](const juce::Image& img) { return img.getPixelAt(382, 190); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lattice.L_notes.clear();
        Note& n = Add_note(64.0, 4, { 2, 0, 1 });
        n.pitch_in = c.played;
        pitch.opt_slide_flute = c.slide;
        pitch.pitch_low = c.low;
        pitch.pitch_high = 66.0;
        const juce::Image img = Paint_plot();
        if (c.box)
            Keep_png(img, "tunplot_slide_reach");
        const juce::Colour k = inside(img);
        if (c.box) {
            // The plot's green at a quarter over black.
            EXPECT_GT(k.getGreen(), 20);
            EXPECT_GT(k.getGreen(), k.getBlue());
        } else {
            EXPECT_EQ(k.getARGB(), 0xFF000000u);
        }
        EXPECT_EQ(outside(img).getARGB(), 0xFF000000u);
    }
}

} // namespace
