/*
 * Tests the lattice plot: first its bare geometry (projection of x, y, z onto the plane, lattice
 * vectors to plot coordinates, circle size factors, clamping in af_changes, the text dump), then a
 * processor-backed fixture that paints it into an image with no editor. Painting drives most
 * behaviour: Dessin draws and also acts on pending pointer state (px, x_mouse, clicked, wheel),
 * pushing MIDI bytes into L_midi_messages under its mutex, and Play on the processor drains that
 * list. Framing takes two paints: one records the scene's box and may set redraw to 1, the next
 * frames it. Editing tests record questions through question_asker and call the stored answers
 * later, even after the processor is destroyed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "hub/manager.h"
#include "plots/netplot.h"
#include "plots/question_box.h"
#include "plots/tunplot.h"
#include "plugin/PluginProcessor.h"
#include "tests/plots/paint_helpers.h"
#include "tests/plugin/processor_fixture.h"
#include "tuning/divers.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

// Expected coordinates on the plot plane.
struct XY
{
    double X, Y;
};

TEST(Lattice_plot_geometry, ProjectionsOfGridPoints)
{
    struct Case
    {
        int perspective;
        double x, y, z;
        XY want;
    };
    // In the parallel case (1,1,1) gives (0.6, 0.7), the sum of the axis images (1,0) + (0,1) +
    // (-0.4,-0.3); under perspective z = +1 and z = -1 are not mirror images, so depth is not a
    // linear map there.
    const Case cases[] = {
        { 1, 1, 0, 0, { 1, 0 } },         { 1, 0, 1, 0, { 0, 1 } },
        { 1, 0, 0, 1, { -0.625, -0.75 } }, { 1, 0, 0, -1, { 0.5, 0.6 } },
        { 0, 0, 0, 1, { -0.4, -0.3 } },   { 0, 1, 1, 1, { 0.6, 0.7 } },
    };
    Netplot p;
    for (const Case& k : cases) {
        p.opt_perspective = k.perspective;
        double X = 0, Y = 0;
        p.Convert_xyz_to_XY(k.x, k.y, k.z, X, Y);
        EXPECT_NEAR(X, k.want.X, 1e-12) << k.perspective << " " << k.x << k.y << k.z;
        EXPECT_NEAR(Y, k.want.Y, 1e-12) << k.perspective << " " << k.x << k.y << k.z;
    }
}

TEST(Lattice_plot_geometry, PositionsAndSizesOfVectors)
{
    struct Case
    {
        std::vector<int> L;
        XY want;
    };
    // Entry 1 maps to (1,0) and entry 4 to (-0.3, 0.15) whatever its magnitude; entry 0
    // contributes nothing, as the 5 in the last case shows.
    const Case cases[] = {
        { { 0, 1 }, { 1, 0 } },
        { { 0, 0, 0, 0, 1 }, { -0.3, 0.15 } },
        { { 0, 0, 0, 0, 3 }, { -0.3, 0.15 } },  // only the sign counts
        { { 0, 0, 0, 0, 0, 0, -1 }, { 0, 0.3 } },
        { { 5, 0, 0, 0, 0, -1 }, { -0.15, -0.3 } },  // the power of 2 is not drawn
    };
    Netplot p;
    for (const Case& k : cases) {
        // Calcul_Ln_to_XY works on this copy, which it pads to 8 entries, so the const table stays
        // as written.
        std::vector<int> L = k.L;
        double X = 0, Y = 0;
        p.Calcul_Ln_to_XY(L, X, Y);
        EXPECT_NEAR(X, k.want.X, 1e-12);
        EXPECT_NEAR(Y, k.want.Y, 1e-12);
        EXPECT_EQ(L.size(), 8u);  // padded in place
    }
    struct Size
    {
        std::vector<int> L;
        double c;
    };
    // Entry 3 at +1 gives 1.125 and at -1 gives 0.9; entry 4 at 1 gives 0.5; the fourth case,
    // 0.5625, equals 1.125 × 0.5; a lone zero gives the neutral 1.0.
    const Size sizes[] = {
        { { 0, 0, 0, 1 }, 1.125 },
        { { 0, 0, 0, -1 }, 0.9 },
        { { 0, 0, 0, 0, 1 }, 0.5 },
        { { 0, 0, 0, 1, 0, 0, 0, 2 }, 0.5625 },
        { { 0 }, 1.0 },
    };
    // k is a copy, so whatever Get_coef2 does to k.L leaves the const table untouched.
    for (Size k : sizes)
        EXPECT_NEAR(p.Get_coef2(k.L), k.c, 1e-12);
}

TEST(Lattice_plot_geometry, NothingDividesByZeroOrLeavesTheFiniteNumbers)
{
    Netplot p;
    double X = 0, Y = 0;
    // z = 9 is the default z_pp shown by the dump, the depth where a perspective division would
    // reach zero.
    p.Convert_xyz_to_XY(1, 2, 9, X, Y);  // at the observer's depth
    EXPECT_TRUE(std::isfinite(X) && std::isfinite(Y));
    std::vector<int> L { 0, 1, 1, 9 };
    EXPECT_TRUE(std::isfinite(p.Get_coef2(L)));
    std::vector<int> far { 0, 100000, -100000, 8, 1, -1, 1, -1 };
    p.Calcul_Ln_to_XY(far, X, Y);
    EXPECT_TRUE(std::isfinite(X) && std::isfinite(Y));

    struct Case
    {
        double in, out;
    };
    // C2 is clamped to [0, 1]; NaN falls back to 0.5, the dumped default, and infinity to 1. Every
    // case also sets redraw to 2.
    const Case clamps[] = { { 1.7, 1.0 }, { -0.2, 0.0 }, { 0.3, 0.3 },
                            { std::numeric_limits<double>::quiet_NaN(), 0.5 },
                            { std::numeric_limits<double>::infinity(), 1.0 } };
    for (const Case& k : clamps) {
        p.C2 = k.in;
        p.redraw = 0;
        p.af_changes();
        EXPECT_EQ(p.C2, k.out) << k.in;
        EXPECT_EQ(p.redraw, 2);
    }
}

TEST(Lattice_plot_geometry, FirstPaintFramesThePointZero)
{
    // Images and graphics need JUCE's GUI side initialised for the scope of the test.
    juce::ScopedJuceInitialiser_GUI gui;
    // With nothing placed, the box stays all zeros and no second paint is asked for; reset_range
    // widens the visible range to ±2 by ±1.5 instead of ±1, and is cleared by the paint.
    for (int reset : { 0, 1 }) {
        Netplot p;
        p.canvas.w = 200;
        p.canvas.h = 100;
        p.reset_range = reset;
        Paint(200, 100, [&](juce::Graphics& g) { p.Dessin(g); });
        EXPECT_EQ(p.x_min, 0);
        EXPECT_EQ(p.x_max, 0);
        EXPECT_EQ(p.z_max, 0);
        EXPECT_EQ(p.reset_range, 0);
        EXPECT_EQ(p.redraw, 0);
        EXPECT_DOUBLE_EQ(p.xv_min, reset ? -2 : -1);
        EXPECT_DOUBLE_EQ(p.xv_max, reset ? 2 : 1);
        EXPECT_DOUBLE_EQ(p.yv_min, reset ? -1.5 : -1);
        EXPECT_DOUBLE_EQ(p.yv_max, reset ? 1.5 : 1);
    }
}

// The exact text: any change to a default, a field's order or the heading breaks this check.
TEST(Lattice_plot_geometry, DumpWritesItsSettings)
{
    Netplot p;
    std::ostringstream s;
    s << p;
    const std::string want = " Parametres pour la classe Netplot\n"
                             " ################################\n"
                             " verbose=0\n o_min=3\n o_max=8\n opt_smooth=1\n etat_smooth=0\n opt_grid=0\n"
                             " opt_show_pitch_shift=0\n opt_perspective=1\n x_pp=5\n y_pp=6\n z_pp=9\n"
                             " x_min=-2\n x_max=3\n y_min=-2\n y_max=2\n z_min=-1\n z_max=1\n coef=1\n"
                             " R2=0.24\n C2=0.5\n";
    EXPECT_EQ(s.str(), want);
}

// An instance with its lattice plot on a 500 x 400 canvas, painted with no editor.
class Lattice_plot : public ::testing::Test
{
protected:
    // Members are built in declaration order: JUCE first, then the processor, and then the
    // references into it, which need proc already built; they must not be used after proc.reset().
    juce::ScopedJuceInitialiser_GUI juce_init;
    std::unique_ptr<Processor> proc = New_processor();
    Netplot& plot = *proc->netplot;
    Tunplot& tunplot = *proc->tunplot;
    Tuning& te = *proc->tuning;
    Quorvel& lattice = *proc->quorvel;

    Lattice_plot()
    {
        plot.canvas.w = 500;
        plot.canvas.h = 400;
    }

    juce::Image Paint_plot()
    {
        return Paint(plot.canvas.w, plot.canvas.h, [&](juce::Graphics& g) { plot.Dessin(g); });
    }

    // Gives the note the same pitch at every stage and its channel's colour. The returned
    // reference points into L_notes and stays valid only until the next push_back.
    Note& Add_note(double pitch, int ch_in, std::vector<int> L_n, int key_in)
    {
        Note n;
        n.ch_in = ch_in;
        n.key_in = key_in;
        n.vel = 100;
        n.pitch_n = pitch;
        n.pitch_in = pitch;
        n.pitch_out = pitch;
        n.L_n = std::move(L_n);
        n.col = static_cast<std::uint32_t>(L_colors_ch[static_cast<size_t>(ch_in)]);
        lattice.L_notes.push_back(n);
        return lattice.L_notes.back();
    }

    // The engine-side tuning1 is written under mtx_tuning1 so paints and blocks see the same
    // temperament; the ASSERT returns only from this helper.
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
        // The list is shared with block processing, so it is read and cleared under its mutex.
        std::lock_guard<std::mutex> lock(plot.mtx_L_midi_messages);
        return Hex(plot.L_midi_messages);
    }
    void Clear_messages()
    {
        std::lock_guard<std::mutex> lock(plot.mtx_L_midi_messages);
        plot.L_midi_messages.clear();
    }
    void Point_at(double x, double y)
    {
        // Any non-negative pixel marks the pointer as inside the plot (Mouse_exit sets px back to
        // -1); the paint uses the user coordinates x_mouse and y_mouse.
        plot.px = plot.py = 10;
        plot.x_mouse = x;
        plot.y_mouse = y;
    }
    // The pixel of a user point.
    std::pair<int, int> Pixel(double x, double y)
    {
        int px = -1, py = -1;
        // convert_xy_to_pxpy returns false for a point off the canvas, which fails the test here.
        EXPECT_TRUE(plot.canvas.convert_xy_to_pxpy(x, y, px, py));
        return { px, py };
    }
};

TEST_F(Lattice_plot, PlotCentreFollowsTheReferenceOnlyFarAlongThreeAndFive)
{
    struct Case
    {
        std::vector<int> reference, centre;
    };
    // Entries 1 and 2 move the centre only from magnitude 3 on (2 and -2 leave zero), while entry
    // 3 is followed from 1; the centre keeps the reference's length.
    const Case cases[] = {
        { { 0, 2 }, { 0, 0 } },
        { { 0, 3 }, { 0, 3 } },
        { { 0, 1, 0, 1 }, { 0, 0, 0, 1 } },
        { { 0, 0, -2 }, { 0, 0, 0 } },
    };
    for (const Case& k : cases) {
        // Reset each time so no case inherits the previous centre.
        plot.Ln_np = { 0, 0, 0, 0 };
        lattice.Ln_min = k.reference;
        Paint_plot();
        EXPECT_EQ(plot.Ln_np, k.centre);
    }
}

TEST_F(Lattice_plot, MajorChordShowsItsNotesAndLinks)
{
    // C, E = 5/4 and G = 3/2 on three channels.
    Add_note(60.0, 0, { 0 }, 60);
    Add_note(60 + Pitch_x({ -2, 0, 1 }), 1, { -2, 0, 1 }, 64);
    Add_note(60 + Pitch_x({ -1, 1 }), 2, { -1, 1 }, 67);
    plot.reset_range = 1;
    Paint_plot();  // the box of the notes is known from the second paint on
    plot.reset_range = 1;
    auto img = Paint_plot();
    Keep_png(img, "netplot_c_major");
    // The box of the notes (the power of 2 counts in it, though it is not drawn).
    EXPECT_EQ(plot.Ln_min_notes, (std::vector<int> { -2 }));
    EXPECT_EQ(plot.Ln_max_notes, (std::vector<int> { 0, 1, 1 }));
    struct Point
    {
        XY at;
        int ch;
    };
    // Each note's circle, at its rightmost point (angle 0), in its channel colour.
    const Point points[] = { { { 0, 0 }, 0 }, { { 0, 1 }, 1 }, { { 1, 0 }, 2 } };
    for (const Point& p : points) {
        // R2, 0.24 by default, reaches the circle's edge; the few pixels around it allow for
        // antialiasing.
        const auto [px, py] = Pixel(p.at.X + plot.R2, p.at.Y);
        const auto want = juce::Colour(static_cast<juce::uint32>(L_colors_ch[static_cast<size_t>(p.ch)]));
        EXPECT_GT(Count(img, px - 2, py - 2, px + 3, py + 3, [&](juce::Colour c) { return c == want; }), 0)
            << p.ch << " at " << px << "," << py;
    }
    // The links from E and G to C, half-way, and nothing where no link runs.
    for (XY mid : { XY { 0, 0.5 }, XY { 0.5, 0 } }) {
        const auto [px, py] = Pixel(mid.X, mid.Y);
        // Opaque black is the background, so anything else means a link was drawn there.
        EXPECT_NE(Argb(img, px, py), 0xFF000000u) << mid.X << "," << mid.Y;
    }
    // Half-way between E at (0,1) and G at (1,0): black there shows that no E–G link is drawn.
    const auto [bx, by] = Pixel(0.5, 0.5);
    EXPECT_EQ(Argb(img, bx, by), 0xFF000000u);
}

// A paint frames the box of the scene before it: the first one, drawn before
// any key had its place, framed the point zero alone and left out every depth
// but the first. It asks for another paint, which frames what it drew and asks
// for nothing more; a project saved after the editor's first paint kept a box
// of zeros.
TEST_F(Lattice_plot, AScenePaintedInAnothersFrameIsPaintedAgainInItsOwn)
{
    Paint_plot();
    EXPECT_EQ(plot.x_min, 0);
    EXPECT_EQ(plot.x_max, 0);
    EXPECT_EQ(plot.redraw, 1);
    Paint_plot();
    const std::array<int, 6> framed { plot.x_min, plot.x_max, plot.y_min, plot.y_max, plot.z_min, plot.z_max };
    EXPECT_LT(plot.x_min, plot.x_max);
    EXPECT_EQ(plot.redraw, 0);
    Paint_plot();
    EXPECT_EQ((std::array<int, 6> { plot.x_min, plot.x_max, plot.y_min, plot.y_max, plot.z_min, plot.z_max }), framed);
    EXPECT_EQ(plot.redraw, 0);
    // A note beyond the keys' box: one paint more, then still.
    Add_note(60 + Pitch_x({ 0, 0, 0, 2 }), 0, { 0, 0, 0, 2 }, 60);
    Paint_plot();
    EXPECT_EQ(plot.redraw, 1);
    Paint_plot();
    EXPECT_GT(plot.z_max, framed[5]);
    EXPECT_EQ(plot.redraw, 0);
}

TEST_F(Lattice_plot, EveryStatePaints)
{
    Add_note(60.0, 0, { 0 }, 60);
    Add_note(60 + Pitch_x({ -2, 0, 1 }), 1, { -2, 0, 1 }, 64);
    Add_note(72 + Pitch_x({ -1, 1 }), 2, { -1, 1 }, 79);
    Add_note(60 + Pitch_x({ -2, 0, 0, 1 }), 3, { -2, 0, 0, 1 }, 70);
    // Limits the keys drawn to octaves 4 to 6.
    plot.o_min = 4;
    plot.o_max = 6;
    plot.reset_range = 1;
    Paint_plot();
    auto plain = Paint_plot();
    Keep_png(plain, "netplot_state_plain");
    struct State
    {
        const char* name;
        void (*set)(Netplot&, Tuning&);
    };
    const State states[] = {
        { "netplot_state_grid", [](Netplot& p, Tuning&) { p.opt_grid = 1; } },
        { "netplot_state_forest", [](Netplot& p, Tuning&) { p.opt_forest = 1; } },
        { "netplot_state_rulers",
          [](Netplot& p, Tuning&) { p.opt_show_pitch_shift = p.opt_show_audio_pitch_shift = 1; } },
        { "netplot_state_parallel", [](Netplot& p, Tuning&) { p.opt_perspective = 0; } },
        { "netplot_state_6keys", [](Netplot&, Tuning& t) { t.N_keys = 1; } },
        { "netplot_state_pythagore",
          [](Netplot&, Tuning& t) { t.temperament = Temperament_index(t, "Pythagore"); } },
        { "netplot_state_hold", [](Netplot&, Tuning& t) { t.hold = 1; } },
    };
    // Each state is applied alone and undone before the next, so each picture differs from the
    // plain one by one setting; two paints let the framing settle.
    for (const State& s : states) {
        s.set(plot, te);
        plot.reset_range = 1;
        Paint_plot();
        auto img = Paint_plot();
        Keep_png(img, s.name);
        EXPECT_FALSE(Same_pixels(img, plain)) << s.name;
        Netplot fresh;
        plot.opt_grid = fresh.opt_grid;
        plot.opt_forest = fresh.opt_forest;
        plot.opt_show_pitch_shift = plot.opt_show_audio_pitch_shift = 0;
        plot.opt_perspective = 1;
        te.N_keys = 0;
        te.temperament = 0;
        te.hold = 0;
    }
}

TEST_F(Lattice_plot, OutOfRangeSettingsPaintWithoutFault)
{
    // Checks a negative radius, a NaN C2 (brought back to 0.5 by af_changes), octaves past key
    // 127, and then an inverted octave range with a pending click at the origin.
    Add_note(60.0, 0, { 0, 0, 0, 9 }, 60);  // at the observer's depth
    plot.R2 = -3;
    plot.C2 = std::numeric_limits<double>::quiet_NaN();
    plot.af_changes();
    plot.o_min = 9;
    plot.o_max = 10;  // keys above 126 have no entry
    plot.Ln_max_keys = { 0, 0, 0, 9 };
    Paint_plot();
    plot.o_min = 5;
    plot.o_max = 2;  // an empty range
    Point_at(0, 0);
    plot.clicked = 1;
    Paint_plot();
    EXPECT_EQ(Plot_messages(), "");  // no key to play
    EXPECT_TRUE(std::isfinite(plot.xv_min) && std::isfinite(plot.yv_max));
}

//------------------------------------------------------------------------------
// The pointer.

TEST_F(Lattice_plot, PointerSelectsTheNearestKeyAndTellsThePitchPlot)
{
    // The first paint lays out the keys; the second uses the pointer, finds key 67 nearest, hands
    // it to the pitch plot and asks that plot to redraw.
    Use_temperament("Pythagore");
    Paint_plot();
    Point_at(0.86, -0.08);
    Paint_plot();
    EXPECT_EQ(tunplot.key_from_netplot, 67);
    EXPECT_EQ(tunplot.redraw, 1);
    // Leaving clears both this plot's pointer and the key shown by the pitch plot.
    plot.Mouse_exit();
    EXPECT_EQ(plot.px, -1);
    EXPECT_EQ(tunplot.key_from_netplot, -1);
}

TEST_F(Lattice_plot, ClickPlaysTheKeyThroughTheInstanceAndASecondReleasesIt)
{
    te.ch_in = 3;
    te.vel_last = 50;
    Paint_plot();
    // L_key_xyp holds each key's x and y on the plane, and its pitch in entry 2, as used by the
    // wheel test.
    const auto& xyp = plot.L_key_xyp[62];
    const auto [px, py] = Pixel(xyp[0], xyp[1]);
    plot.Mouse_down(px, py);
    plot.Mouse_down(1, 1);  // a second press before the paint is ignored
    auto img = Paint_plot();
    Keep_png(img, "netplot_pointer_click");
    // Note-on for key 62 on input channel 3 with vel_last 50, then controller 2 with the same
    // value on that channel.
    EXPECT_EQ(Plot_messages(), "93 3E 32, B3 02 32");
    EXPECT_EQ(plot.clicked, 0);

    Messages out = Play(*proc, {});
    EXPECT_EQ(Plot_messages(), "");
    int ch_out = -1;
    bool note_on = false;
    // The note-on must come on the channel of the pitch bend sent last before it.
    for (const Bytes& m : out) {
        if (m.size() == 3 && (m[0] & 0xF0) == 0xE0)
            ch_out = m[0] & 0x0F;
        if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[1] == 62 && m[2] == 50) {
            note_on = true;
            EXPECT_EQ(m[0] & 0x0F, ch_out) << Hex(out);
        }
    }
    EXPECT_TRUE(note_on) << Hex(out);
    // Brings the engine-side lattice into the editor's copy to check that the note is held.
    lattice.Copy_from(*quorvel1);
    ASSERT_EQ(lattice.L_notes.size(), 1u);
    EXPECT_EQ(lattice.L_notes[0].ch_in, 3);

    // The same key again (the note moved the framing): the instance releases the note.
    Paint_plot();
    const auto [px2, py2] = Pixel(plot.L_key_xyp[62][0], plot.L_key_xyp[62][1]);
    plot.Mouse_down(px2, py2);
    Paint_plot();
    out = Play(*proc, {});
    bool note_off = false;
    for (const Bytes& m : out)
        if (m.size() == 3 && (((m[0] & 0xF0) == 0x80) || ((m[0] & 0xF0) == 0x90 && m[2] == 0)) && m[1] == 62)
            note_off = true;
    EXPECT_TRUE(note_off) << Hex(out);
    lattice.Copy_from(*quorvel1);
    EXPECT_TRUE(lattice.L_notes.empty());
}

// With the pointer hidden a press sets nothing; the wheel step is kept (wheel 1) but is used only
// once the pointer is shown and painted: 50 becomes 55, so one step of 1.0 adds 5.
TEST_F(Lattice_plot, MouseOffDoesNothingAndTheWheelWaits)
{
    Paint_plot();
    plot.opt_show_mouse = 0;
    plot.Mouse_down(250, 200);
    EXPECT_EQ(plot.clicked, 0);
    plot.Mouse_wheel(1.0f);
    te.vel_last = 50;
    Paint_plot();
    EXPECT_EQ(plot.wheel, 1);
    EXPECT_EQ(te.vel_last, 50);
    plot.opt_show_mouse = 1;
    plot.Mouse_move(250, 200);
    Paint_plot();
    EXPECT_EQ(plot.wheel, 0);
    EXPECT_EQ(te.vel_last, 55);
}

TEST_F(Lattice_plot, WheelChangesTheNoteUnderThePointerOrTheBreath)
{
    te.ch_in = 1;
    Paint_plot();
    const auto xyp = plot.L_key_xyp[64];
    Note& n = Add_note(xyp[2], 1, { -2, 0, 1 }, 64);
    n.vel = 125;
    n.ch_out = 7;
    Point_at(xyp[0], xyp[1]);
    plot.Mouse_wheel(1.0f);
    Paint_plot();
    // Controller 9 carries the note's output channel 7 and controller 2 its new velocity: 125 + 5
    // is clamped to 127 (7F). The breath value takes the note's former velocity.
    EXPECT_EQ(Plot_messages(), "B1 09 07, B1 02 7F");
    EXPECT_EQ(te.vel_last, 125);
    Clear_messages();
    lattice.L_notes[0].vel = 3;
    plot.Mouse_wheel(-1.0f);
    Paint_plot();
    // 3 - 5 is clamped to 1, never 0, while a sounding note is changed.
    EXPECT_EQ(Plot_messages(), "B1 09 07, B1 02 01");
    Clear_messages();
    lattice.L_notes.clear();
    te.vel_last = 2;
    plot.Mouse_wheel(-1.0f);
    Paint_plot();
    // With no note under the pointer the breath value itself moves, clamped to 0..127.
    EXPECT_EQ(te.vel_last, 0);
    te.vel_last = 125;
    plot.Mouse_wheel(3.0f);
    Paint_plot();
    EXPECT_EQ(te.vel_last, 127);
    plot.Mouse_wheel(0.0f);
    EXPECT_EQ(plot.wheel, 0);
    EXPECT_EQ(Plot_messages(), "");
}

TEST_F(Lattice_plot, PitchPlotSelectionIsMarked)
{
    Paint_plot();
    const auto before = Paint_plot();
    // Pointer off, so only the pitch plot's selection, key 64, is marked, in pure green near its
    // circle.
    plot.px = plot.py = -1;
    plot.key_from_tunplot = 64;
    auto img = Paint_plot();
    Keep_png(img, "netplot_from_tunplot");
    const auto& xyp = plot.L_key_xyp[64];
    const auto [px, py] = Pixel(xyp[0], xyp[1]);
    EXPECT_GT(Count(img, px - 3, py - 3, px + 4, py + 4, [](juce::Colour c) { return c.getARGB() == 0xFF00FF00u; }),
              0);
}

//------------------------------------------------------------------------------
// Temperament editing.

class Lattice_editing : public Lattice_plot
{
protected:
    std::vector<Question> asked;
    std::vector<Question_answer> answers;

    Lattice_editing()
    {
        // Questions are recorded instead of shown, so tests can answer later; the destructor
        // clears the global hook so no later test calls into a destroyed fixture.
        question_asker = [this](const Question& q, Question_answer a) {
            asked.push_back(q);
            answers.push_back(std::move(a));
        };
        te.Edit_Temperament = 1;
        plot.opt_forest = 1;
    }
    ~Lattice_editing() override { question_asker = nullptr; }
};

TEST_F(Lattice_editing, QuestionNamesTheNeighbourKeysAndAnswersRewriteBothSides)
{
    Use_temperament("Pythagore");
    const size_t index = static_cast<size_t>(te.temperament);
    const auto before = te.L_temperaments[index];
    Paint_plot();
    // The candidate named E nearest to key 64's circle.
    const auto& xyp = plot.L_key_xyp[64];
    Point_at(xyp[0], xyp[1]);
    plot.clicked = 1;
    auto img = Paint_plot();
    Keep_png(img, "netplot_editing");
    ASSERT_EQ(asked.size(), 1u);
    const Question& q = asked[0];
    EXPECT_EQ(q.title, "Question to modify the temperament");
    ASSERT_FALSE(plot.Ln_select.empty());
    std::string first = q.first;
    EXPECT_EQ(q.message,
              "you have selected a note in the interval [" + q.first + "," + q.second + "]. Choose which note to replace:");
    ASSERT_EQ(first, "E") << q.message;
    EXPECT_EQ(q.second, "F");
    // The candidate played at once, with its coordinates.
    EXPECT_NE(Plot_messages(), "");

    // Answer 2 cancels; so does a choice of 0 built through Question_choice.
    answers[0](2);  // Cancel, and Escape, which the box answers as Cancel
    EXPECT_EQ(te.L_temperaments[index], before);
    answers[0](Question_choice(0));
    EXPECT_EQ(te.L_temperaments[index], before);

    std::vector<int> kept = plot.Ln_select;
    Remove_end_zeroes(kept);
    // Answer 1 replaces entry 5 of the temperament with the selected vector and writes the result
    // to both tunings.
    answers[0](1);  // "F" takes the candidate
    auto after = te.L_temperaments[index];
    EXPECT_NE(after, before);
    // Entry 5 was replaced before the list was sorted again.
    auto expected = before;
    expected[5] = plot.Ln_select;
    // Expected is built the same way, replacement first, then Compute_Ln0 over the whole list.
    Tuning::Compute_Ln0(expected);
    EXPECT_EQ(after, expected);
    {
        std::lock_guard<std::mutex> lock(proc->mtx_tuning1);
        EXPECT_EQ(proc->tuning1->L_temperaments[index], after);
    }
    // Under the adaptive temperament no answer changes anything.
    te.temperament = 0;
    const auto all = te.L_temperaments;
    answers[0](0);
    EXPECT_EQ(te.L_temperaments, all);
}

// An edit restored under the adaptive temperament has no fixed temperament
// to rewrite: a click plays the key under the pointer, and asks nothing.
TEST_F(Lattice_editing, UnderTheAdaptiveTemperamentAClickPlaysAndAsksNothing)
{
    te.temperament = 0;
    Paint_plot();
    const auto& xyp = plot.L_key_xyp[64];
    Point_at(xyp[0], xyp[1]);
    plot.clicked = 1;
    Paint_plot();
    EXPECT_TRUE(asked.empty());
    // No question: key 64 (0x40) is played on channel 0, with the same value in the note-on and
    // controller 2.
    EXPECT_EQ(Plot_messages(), "90 40 32, B0 02 32");
    EXPECT_EQ(plot.clicked, 0);
}

TEST_F(Lattice_editing, NoCandidateNoQuestionAndLateAnswersAreHarmless)
{
    Use_temperament("Pythagore");
    // With opt_forest off there are no candidates, so a click neither asks nor plays.
    plot.opt_forest = 0;
    Paint_plot();
    Point_at(0, 0);
    plot.clicked = 1;
    Paint_plot();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Plot_messages(), "");
    EXPECT_EQ(plot.clicked, 0);

    plot.opt_forest = 1;
    Paint_plot();
    plot.clicked = 1;
    Paint_plot();
    ASSERT_EQ(answers.size(), 1u);
    // Destroys the processor and its plot while an answer is still held; reaching SUCCEED without
    // a crash is the check.
    proc.reset();
    answers[0](0);  // the plot is gone: nothing is touched
    SUCCEED();
}

} // namespace
