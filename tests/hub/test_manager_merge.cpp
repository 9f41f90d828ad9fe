// The tick's merge of the fields both sides write, when both wrote one since
// they last agreed: the later write stays on both sides, whatever value it
// wrote, and the lattice's sounding notes keep their points.
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "hub_fixture.h"
#include "plots/netplot.h"
#include "plots/tunplot.h"
#include "tuning/divers.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

namespace {

void Tick(Processor& p, int n = 1)
{
    for (int i = 0; i < n; ++i)
        p.manager->Loop_manager();
}

// A project restored on the message thread, as a host does while it plays.
void Restore(Processor& p, const std::string& params)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML("<Params " + params + "/>"), b);
    p.setStateInformation(b.getData(), static_cast<int>(b.getSize()));
}

// Restores `params` and, once the restore has written every setting and
// applies them, plays the bite on `p` (as a host's audio thread may meanwhile).
void Bite_while_restoring(Processor& p, const std::string& params)
{
    static Processor* playing;
    static Tuning_links kept;
    static bool bitten;
    playing = &p;
    kept = tuning_links;
    bitten = false;
    tuning_links.manager_changed = [](Tuning& t) {
        // A setting restored after hold: the rows are all written.
        if (!bitten && t.bite_gain == 65) {
            bitten = true;
            Play(*playing, Parse("B0 14 05"));
        }
        kept.manager_changed(t);
    };
    Restore(p, params + " Tuning_bite_gain=\"65\"");
    tuning_links = kept;
    ASSERT_TRUE(bitten) << "the restore applied no setting after writing them";
    std::lock_guard<std::mutex> lock(p.mtx_tuning1);
    ASSERT_EQ(p.tuning1->hold, p.tuning->hold) << "the restore handed nothing over";
}

// One turn of the wheel upwards over a plot, where no note sounds under the
// pointer: the plot acts on it at its next paint.
void Wheel_over_pitch_plot(Processor& p)
{
    Tunplot& plot = *p.tunplot;
    plot.canvas.w = 500;
    plot.canvas.h = 400;
    plot.o_min = plot.o_max = 5;
    plot.Mouse_move(179, 267);
    plot.Mouse_wheel(1.0f);
    juce::Image img(juce::Image::ARGB, plot.canvas.w, plot.canvas.h, true);
    juce::Graphics g(img);
    plot.Dessin(g);
}

void Wheel_over_lattice_plot(Processor& p)
{
    Netplot& plot = *p.netplot;
    plot.canvas.w = 500;
    plot.canvas.h = 400;
    plot.Mouse_move(250, 200);
    plot.Mouse_wheel(1.0f);
    juce::Image img(juce::Image::ARGB, plot.canvas.w, plot.canvas.h, true);
    juce::Graphics g(img);
    plot.Dessin(g);
}

// A peer heard over the connection plays `messages`: the audio side treats
// them with the peer's state swapped in.
void Peer_plays(Processor& p, const char* messages)
{
    p.tuning->opt_external_connect = 1;
    {
        std::lock_guard<std::mutex> lock(p.tuning1->mtx_EC_in);
        p.tuning1->EC_in = Parse(messages);
    }
    Play(p, {});
    p.tuning->opt_external_connect = 0;
}

// The lattice points of the notes of a lattice, from its origin.
std::vector<std::vector<int>> Points(const Quorvel& q)
{
    std::vector<std::vector<int>> points;
    for (const Note& n : q.L_notes)
        points.push_back(n.L_n + q.Ln_min);
    return points;
}

class Merge_test : public Processor_test {
protected:
    void SetUp() override
    {
        p = New_processor();
        p->Stop_manager_timer();
    }
    std::unique_ptr<Processor> p;
};

} // namespace

TEST_F(Merge_test, TheLaterOfTwoChangesStaysOnBothSides)
{
    // Between two ticks each side writes the field; the later write is what
    // the musician did last and must hold on both sides after the tick.
    struct Case {
        const char* what;
        void (*between)(Processor&);
        int editor, audio;  // the field on each side after the tick
        int (*field)(const Tuning&);
    };
    const Case cases[] = {
        // The host plays a block while the message thread restores a
        // project: the block's bite turns hold on after the restore wrote it
        // off, before the restore hands its settings over.
        { "the bite while a restore of hold off runs, then another setting",
          [](Processor& q) {
              Bite_while_restoring(q, "Tuning_hold=\"0\"");
              q.tuning->leader = 0;
              q.tuning->af_leader();
          },
          1, 1, [](const Tuning& t) { return t.hold; } },
        // Clicked on and off again while the bite turned it on: the click off
        // came last, though it leaves the box as both sides last held it.
        { "hold clicked on, the bite, hold clicked off",
          [](Processor& q) {
              q.tuning->hold = 1;
              q.tuning->af_hold();
              Play(q, Parse("B0 14 05"));
              q.tuning->hold = 0;
              q.tuning->af_hold();
          },
          0, 0, [](const Tuning& t) { return t.hold; } },
        { "a breath, then the wheel over the pitch plot",
          [](Processor& q) {
              Play(q, Parse("B0 02 1E"));
              q.tuning->vel_last = 50;
              Wheel_over_pitch_plot(q);
          },
          55, 55, [](const Tuning& t) { return t.vel_last; } },
        { "a breath, then the wheel over the lattice plot",
          [](Processor& q) {
              Play(q, Parse("B0 02 1E"));
              q.tuning->vel_last = 50;
              Wheel_over_lattice_plot(q);
          },
          55, 55, [](const Tuning& t) { return t.vel_last; } },
        // A peer's breath changes the peer's figures, not the local player's.
        { "a breath, the wheel, then a peer's breath",
          [](Processor& q) {
              Play(q, Parse("B0 02 1E"));
              q.tuning->vel_last = 50;
              Wheel_over_pitch_plot(q);
              Peer_plays(q, "B0 02 28");
          },
          55, 55, [](const Tuning& t) { return t.vel_last; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Tick(*p);
        c.between(*p);
        Pump();
        Tick(*p);
        std::lock_guard<std::mutex> lock(p->mtx_tuning1);
        EXPECT_EQ(c.field(*p->tuning), c.editor) << "the editor side";
        EXPECT_EQ(c.field(*p->tuning1), c.audio) << "the audio side";
    }
}

// E sounds and moves the shared lattice's reference to its point; a tick
// later E ends and G sounds, moving it to G's; the host restores a project
// before the next tick. The restore holds no reference of its own, only a
// figure of the one measured when it was saved: G sounds on at its point.
TEST_F(Merge_test, ARestoreBeforeTheTickLeavesTheSoundingNoteAtItsPoint)
{
    Tick(*p);
    Play(*p, Parse("90 40 64"));
    Tick(*p);
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        ASSERT_EQ(Points(*quorvel1), (std::vector<std::vector<int>> { { -2, 0, 1 } }));
    }
    Play(*p, Parse("80 40 00, 90 43 64"));
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        ASSERT_EQ(Points(*quorvel1), (std::vector<std::vector<int>> { { -1, 1 } }));
    }
    Restore(*p, "Tuning_hold=\"0\" Quorvel_dis_Ln_min=\"0\"");
    Pump();
    Tick(*p);
    const std::vector<std::vector<int>> G { { -1, 1 } };
    std::lock_guard<std::mutex> lock(p->mtx_tuning1);
    std::lock_guard<std::mutex> q(mtx_quorvel);
    EXPECT_EQ(Points(*quorvel1), G) << "the shared lattice";
    EXPECT_EQ(Points(*p->quorvel), G) << "the editor's copy";
    EXPECT_EQ(quorvel1->Ln_min, std::vector<int>({ -1, 1 }));
    EXPECT_EQ(p->quorvel->Ln_min, quorvel1->Ln_min);
    EXPECT_EQ(p->tuning->key_min.load(), p->tuning1->key_min.load());
}
