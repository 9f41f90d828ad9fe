// What the pages' widgets do to their engines, through the real editor: values
// the sliders snap when the editor opens, the temperament shifts, texts that
// are only shown, switches that enable other widgets or fall back, and which
// switches ask the plots for a redraw.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hub_fixture.h"
#include "net/qvnet.h"
#include "pages/field_editor.h"
#include "pages/page_rows.h"
#include "pitch/pitch.h"
#include "plots/netplot.h"
#include "plots/tunplot.h"
#include "tuning/tuning.h"

namespace {

// A port of this machine where nothing listens: one the system just gave out
// and took back.
std::string Closed_port()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0)
            close(s);
        return {};
    }
    close(s);
    return std::to_string(ntohs(a.sin_port));
}

double Field(Com& c, std::string_view binding)
{
    const Binding_row& r = binding_rows()[Com::find_binding(binding)->index];
    return field_number(r.type, r.field(c));
}

} // namespace

class PageBehaviour : public Editor_test {
protected:
    // Closes the editor, lets `set` change the engines as a host or a saved
    // state would, and opens it again without running the message loop.
    template <class F> void Reopen_after(F set)
    {
        close();
        Pump();
        set();
        Ignore_x_errors();
        editor.reset(static_cast<Editor*>(p->createEditor()));
        com = editor->p_com;
        com->stopTimer(0);
    }
};

TEST_F(PageBehaviour, PitchSlidersShowFieldsOffTheirGridOnItAndKeepThem)
{
    Count_apply fmin_apply(binding_index::Pitch_fmin);
    Reopen_after([this] {
        p->pitch->fmax = 3000;
        p->pitch->r = 0.4;
        p->pitch->fmin = 260;
        p->pitch->settings_changed = 0;
    });
    EXPECT_DOUBLE_EQ(com->Pitch_fmax->getValue(), 3010);
    EXPECT_NEAR(com->Pitch_r->getValue(), 0.41, 1e-12);
    EXPECT_DOUBLE_EQ(com->Pitch_fmin->getValue(), 260);
    // Neither the refresh nor the slider's late notification writes back.
    Pump();
    EXPECT_EQ(p->pitch->fmax, 3000);
    EXPECT_EQ(p->pitch->r, 0.4);
    EXPECT_EQ(p->pitch->settings_changed.load(), 0);
    EXPECT_DOUBLE_EQ(p->pitch->fmin, 260);
    EXPECT_EQ(fmin_apply.calls, 0);
}

TEST_F(PageBehaviour, ResonantNotesCountShowsBetweenTwoAndThirtyAndKeepsItsValue)
{
    struct Case {
        int engine, shown;
    };
    for (const Case c : { Case { 1, 2 }, Case { 40, 30 }, Case { 17, 17 } }) {
        SCOPED_TRACE(c.engine);
        Reopen_after([this, c] { p->tuning->N_res = c.engine; });
        EXPECT_DOUBLE_EQ(com->Tuning_N_res->getValue(), c.shown);
        Pump();
        EXPECT_EQ(p->tuning->N_res, c.engine);
    }
    // Its buttons step by one and store without applying anything: nothing
    // is handed to the audio side and the plots stay as they are.
    p->manager->changed = 0;
    p->tunplot->redraw = 0;
    com->Tuning_N_res->setValue(com->Tuning_N_res->getValue() + com->Tuning_N_res->getInterval(),
                                juce::sendNotificationSync);
    Pump();
    EXPECT_EQ(p->tuning->N_res, 18);
    EXPECT_EQ(p->manager->changed.load(), 0);
    EXPECT_EQ(p->tunplot->redraw, 0);
}

TEST_F(PageBehaviour, KeyShiftSliderShowsTheEnginesRangeAfterTheRefresh)
{
    juce::Slider* s = com->Tuning_shift_key_min;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(p->tuning->shift_key_min, -7);
    EXPECT_EQ(p->tuning->shift_key_max, 6);
    EXPECT_DOUBLE_EQ(s->getMinValue(), -7);
    EXPECT_DOUBLE_EQ(s->getMaxValue(), 6);
    EXPECT_EQ(s->getTextFromValue(s->getMaxValue()), "-7 | 6");
}

TEST_F(PageBehaviour, ShiftByAFifthAndBackLeavesTheTemperamentWhereItWas)
{
    // The shifts work on a fixed temperament: choosing one enables them.
    ASSERT_GE(com->Tuning_temperament->getNumItems(), 2);
    com->Tuning_temperament->setSelectedItemIndex(1, juce::sendNotificationSync);
    Pump();
    ASSERT_EQ(p->tuning->temperament, 1);
    ASSERT_TRUE(com->Tuning_n3p_shift->isEnabled());
    const std::vector<int> ref = p->tuning->Ln_ref;
    const int key = p->tuning->key_ref;

    com->Tuning_n3p_shift->triggerClick();
    Pump();
    EXPECT_NE(p->tuning->Ln_ref, ref);
    com->Tuning_n3m_shift->triggerClick();
    Pump();
    EXPECT_EQ(p->tuning->Ln_ref, ref);
    EXPECT_EQ(p->tuning->key_ref, key);

    // Back on the adaptive temperament the shifts cannot be clicked.
    com->Tuning_temperament->setSelectedItemIndex(0, juce::sendNotificationSync);
    Pump();
    EXPECT_FALSE(com->Tuning_n3p_shift->isEnabled());
    EXPECT_FALSE(com->Tuning_n3m_shift->isEnabled());
}

TEST_F(PageBehaviour, TypingIntoAFileFieldChangesNoSetting)
{
    for (const char* b : { "Manager_directory_name_config", "Tuning_file_name_temperaments",
                           "Markov_nom_fichier_markov" }) {
        SCOPED_TRACE(b);
        Binding_slot slot = com->slot(b);
        const Binding_row& r = binding_rows()[slot.info().index];
        ASSERT_NE(slot.editor(), nullptr);
        juce::TextEditor* e = *slot.editor();
        ASSERT_NE(e, nullptr);
        const std::string before = *static_cast<std::string*>(r.field(*com));
        e->setText("", false);
        e->insertTextAtCaret("/typed/by/hand");
        Pump();
        EXPECT_EQ(e->getText(), "/typed/by/hand");
        EXPECT_EQ(*static_cast<std::string*>(r.field(*com)), before);
        // The refresh shows the setting again (its path, the file's name at
        // least), all of it kept.
        slot.refresh();
        auto* field = dynamic_cast<Field_editor*>(e);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->full_text().toStdString(), before);
        EXPECT_TRUE(e->getText().endsWith(Field_editor::name_of(before))) << e->getText();
    }
}

TEST_F(PageBehaviour, BuiltInSynthesizerWidgetsFollowItsSwitch)
{
    const std::vector<juce::Component*> widgets = { com->EdSyn_choix_category, com->EdSyn_choix_name,
                                                    com->EdSyn_choix_PC,       com->EdSyn_choix_volume,
                                                    com->EdSyn_choix_reverb,   com->EdSyn_choix_chorus,
                                                    com->EdSyn_choix_sature };
    juce::ToggleButton* on = com->Tuning_opt_ondrix;
    for (int click = 0; click < 2; ++click) {
        on->triggerClick();
        Pump();
        const int state = p->tuning->opt_ondrix;
        EXPECT_EQ(state, on->getToggleState() ? 1 : 0);
        for (juce::Component* w : widgets)
            EXPECT_EQ(w->isEnabled(), state == 1) << "click " << click << ": " << w->getName();
    }
}

// The MIDI effect switches its built-in synthesizer off on the manager's
// twentieth tick: the switch shows it off, as the widgets it greys do.
TEST_F(PageBehaviour, TheMidiEffectsTwentiethTickShowsTheSynthesizerSwitchOff)
{
    ASSERT_EQ(p->getName(), "Quorvel_DuriVU");
    juce::ToggleButton* on = com->Tuning_opt_ondrix;
    ASSERT_TRUE(on->getToggleState());
    while (p->manager->tick < 20)
        p->manager->Loop_manager();
    Pump();
    EXPECT_EQ(p->tuning->opt_ondrix, 0);
    EXPECT_FALSE(on->getToggleState());
    EXPECT_FALSE(com->EdSyn_choix_PC->isEnabled());
}

TEST_F(PageBehaviour, UnreachableServerTurnsTheConnectionSwitchBackOff)
{
    const std::string port = Closed_port();
    ASSERT_FALSE(port.empty());
    const char* saved = qvnet_relay_service;
    qvnet_relay_service = port.c_str();

    com->Tuning_name_server_IP->setText("127.0.0.1", true);
    Pump();
    ASSERT_EQ(p->tuning->name_server_IP, "127.0.0.1");
    Capture out;
    com->Tuning_opt_external_connect->triggerClick();
    Pump();
    qvnet_relay_service = saved;

    EXPECT_NE(out.out().find("EC not connected, error."), std::string::npos) << out.out();
    EXPECT_EQ(p->tuning->opt_external_connect, 0);
    EXPECT_EQ(p->tuning->EC, nullptr);
    EXPECT_FALSE(com->Tuning_opt_external_connect->getToggleState());
    EXPECT_FALSE(com->Tuning_id_input->isEnabled());
    EXPECT_FALSE(com->Tuning_id_output->isEnabled());
}

// Every switch of the two trace pages: off, a click stores 1, another 0, and
// no other trace moves.
TEST_F(PageBehaviour, TraceSwitchesStoreOneThenZero)
{
    std::vector<std::string_view> switches;
    for (int page : { 44, 45 })
        for (const auto& row : quorvel_pages::page_info(page).rows)
            if (row.kind == quorvel_pages::Kind::Toggle)
                switches.emplace_back(row.binding);
    ASSERT_GE(switches.size(), 20u);
    auto all = [&] {
        std::vector<double> v;
        for (auto b : switches)
            v.push_back(Field(*com, b));
        return v;
    };
    Capture traces;
    for (size_t i = 0; i < switches.size(); ++i) {
        SCOPED_TRACE(std::string(switches[i]));
        auto* t = static_cast<juce::ToggleButton*>(com->slot(switches[i]).widget());
        ASSERT_FALSE(t->getToggleState());
        std::vector<double> expected = all();
        ASSERT_EQ(expected[i], 0);
        for (double stored : { 1.0, 0.0 }) {
            t->triggerClick();
            Pump();
            expected[i] = stored;
            EXPECT_EQ(all(), expected);
        }
    }
}

// The plots' switches and the smoothing threshold: what each asks of its plot
// (the pitch plot: redraw 1; the lattice plot: 2 for new settings, 1 for a new
// range; 0 for what only the next mouse move or recentring reads).
TEST_F(PageBehaviour, PlotSettingsAskForTheRedrawTheirPlotNeeds)
{
    struct Case {
        const char* binding;
        int tunplot_redraw, netplot_redraw;
    };
    const Case cases[] = {
        { "Tunplot_opt_show_mouse", 0, 0 },
        { "Tunplot_opt_display_note_properties", 0, 0 },
        { "Tunplot_opt_label_frac", 1, 0 },
        { "Tunplot_opt_staff", 1, 0 },
        { "Tunplot_opt_display_ch_in", 1, 0 },
        { "Tunplot_verbose", 0, 0 },
        { "Netplot_opt_show_mouse", 0, 0 },
        { "Netplot_opt_forest", 0, 2 },
        { "Netplot_opt_grid", 0, 2 },
        { "Netplot_opt_smooth", 0, 2 },
        { "Netplot_opt_perspective", 0, 2 },
        { "Netplot_verbose", 0, 0 },
    };
    Capture traces;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        auto* t = static_cast<juce::ToggleButton*>(com->slot(c.binding).widget());
        for (int click = 0; click < 2; ++click) {
            const double before = Field(*com, c.binding);
            p->tunplot->redraw = 0;
            p->netplot->redraw = 0;
            Pump();
            t->triggerClick();
            Pump();
            EXPECT_NE(Field(*com, c.binding), before);
            EXPECT_EQ(p->tunplot->redraw, c.tunplot_redraw);
            EXPECT_EQ(p->netplot->redraw, c.netplot_redraw);
        }
    }
    p->netplot->redraw = 0;
    juce::Slider* seuil = com->Netplot_seuil_smooth;
    seuil->setValue(seuil->getValue() == seuil->getMinimum() ? seuil->getMaximum() : seuil->getMinimum(),
                    juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(p->netplot->seuil_smooth, seuil->getValue());
    EXPECT_EQ(p->netplot->redraw, 0);
}

namespace {

// The three pairs of page "3 Window2" as their sliders show them, and as the
// lattice plot holds them.
struct Bounds_pair {
    const char* binding;
    int Netplot::*lo;
    int Netplot::*hi;
};
constexpr Bounds_pair bounds_pairs[] = { { "Netplot_x_min", &Netplot::x_min, &Netplot::x_max },
                                         { "Netplot_y_min", &Netplot::y_min, &Netplot::y_max },
                                         { "Netplot_z_min", &Netplot::z_min, &Netplot::z_max } };

std::string Shown(Com& c, const Bounds_pair& b)
{
    auto* s = static_cast<juce::Slider*>(c.slot(b.binding).widget());
    return std::to_string(static_cast<int>(s->getMinValue())) + ".." + std::to_string(static_cast<int>(s->getMaxValue()))
         + " \"" + s->getTextFromValue(s->getValue()).toStdString() + "\"";
}

std::string Held(const Netplot& n, const Bounds_pair& b)
{
    const std::string lo = std::to_string(n.*b.lo), hi = std::to_string(n.*b.hi);
    return lo + ".." + hi + " \"" + lo + " | " + hi + "\"";
}

} // namespace

// The lattice plot frames what it draws at each paint, but its three bounds'
// sliders kept what they were built with (-2 | 2 along 5 while the project
// held -1), and after a drag what was dragged (7 | 15 while the plot drew and
// saved -2..3). After each paint that changes the frame they show it, and
// showing it writes nothing back: no redraw is asked.
TEST_F(PageBehaviour, TheLatticeBoundsSlidersShowTheFrameOfTheLastPaint)
{
    Netplot& n = *p->netplot;
    auto paint_until_still = [&] {
        juce::Image img(juce::Image::ARGB, 400, 300, true);
        for (int i = 0; i < 4; ++i) {
            juce::Graphics g(img);
            n.Dessin(g);
            if (n.redraw == 0)
                break;
        }
        Pump();
    };
    paint_until_still();
    for (const Bounds_pair& b : bounds_pairs)
        EXPECT_EQ(Shown(*com, b), Held(n, b)) << b.binding << " as the editor opens";
    const std::string framed = Held(n, bounds_pairs[0]) + Held(n, bounds_pairs[1]) + Held(n, bounds_pairs[2]);

    // A drag of either thumb or of both, as far as each slider goes.
    struct Drag {
        const char* binding;
        double lo, hi;
    };
    const Drag drags[] = { { "Netplot_x_min", 7, 15 },  { "Netplot_x_min", -20, 20 }, { "Netplot_y_min", 3, 5 },
                           { "Netplot_y_min", -5, -4 }, { "Netplot_z_min", -3, -2 },  { "Netplot_z_min", 2, 3 } };
    for (const Drag& d : drags) {
        SCOPED_TRACE(testing::Message() << d.binding << " dragged to " << d.lo << " | " << d.hi);
        auto* s = static_cast<juce::Slider*>(com->slot(d.binding).widget());
        s->setMinAndMaxValues(d.lo, d.hi, juce::sendNotificationSync);
        Pump();
        // The drag reached the plot and asked for its paint.
        const Bounds_pair& b = *std::find_if(std::begin(bounds_pairs), std::end(bounds_pairs),
                                             [&](const Bounds_pair& x) { return std::string(x.binding) == d.binding; });
        EXPECT_EQ(n.*b.lo, static_cast<int>(d.lo));
        EXPECT_EQ(n.*b.hi, static_cast<int>(d.hi));
        EXPECT_EQ(n.redraw, 2);
        paint_until_still();
        EXPECT_EQ(n.redraw, 0);
        for (const Bounds_pair& other : bounds_pairs)
            EXPECT_EQ(Shown(*com, other), Held(n, other)) << other.binding;
        EXPECT_EQ(Held(n, bounds_pairs[0]) + Held(n, bounds_pairs[1]) + Held(n, bounds_pairs[2]), framed);
    }
}
