// The bindings whose widgets do more than copy one value, through the real
// editor's pages.

#include <atomic>
#include <thread>

#include "compose/markov.h"
#include "compose/markov_window.h"
#include "hub/parameters.h"
#include "hub_fixture.h"
#include "pages/colour_change_button.h"
#include "plots/tunplot.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "tuning/tuning.h"

namespace {

// Takes the same mutex the sound side holds while it fills L_midi_messages, so the count is never
// read halfway through a push.
size_t Queued(Sound_choice& s)
{
    std::lock_guard<std::mutex> lock(s.mtx_L_midi_messages);
    return s.L_midi_messages.size();
}

// Clears what earlier steps queued, so a later Queued count holds only what the step under test
// sent.
void Drop_queue(Sound_choice& s)
{
    std::lock_guard<std::mutex> lock(s.mtx_L_midi_messages);
    s.L_midi_messages.clear();
}

} // namespace

class BindingCases : public Editor_test {};

TEST_F(BindingCases, OctaveSliderDraggedToSixRedrawsThePlotAndShowsBothEnds)
{
    juce::Slider* s = com->Tunplot_o_min;
    ASSERT_NE(s, nullptr);
    // Both ends are set in the engine and then shown through the refresh, so the two-value slider
    // starts at 3 | 4 before the drag.
    p->tunplot->o_min = 3;
    p->tunplot->o_max = 4;
    com->Met_a_jour_Tunplot_o_min();
    Pump();
    // Cleared here so the check after the drag proves that the drag itself asked for the redraw.
    p->tunplot->redraw = 0;
    // A synchronous notification runs the slider's listener at once, as a user's drag of the upper
    // thumb would.
    s->setMaxValue(6, juce::sendNotificationSync);
    Pump();
    EXPECT_EQ(p->tunplot->o_min, 3);
    EXPECT_EQ(p->tunplot->o_max, 6);
    EXPECT_NE(p->tunplot->redraw, 0);
    EXPECT_EQ(s->getTextFromValue(s->getMaxValue()), "3 | 6");
}

TEST_F(BindingCases, PlotSettingsAndColourAskForARedraw)
{
    p->tunplot->redraw = 0;
    com->Tunplot_opt_staff->triggerClick();
    Pump();
    EXPECT_EQ(p->tunplot->opt_staff, 1);
    EXPECT_NE(p->tunplot->redraw, 0);

    p->tunplot->redraw = 0;
    // The colour is put on the button and its message handler is called directly, as the colour
    // chooser would do once a colour is picked.
    com->Tunplot_C_forest->setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF102030));
    com->Process_message_Tunplot_C_forest();
    EXPECT_EQ(static_cast<juce::uint32>(p->tunplot->C_forest), 0xFF102030u);
    EXPECT_NE(p->tunplot->redraw, 0);
}

TEST_F(BindingCases, NoSynthesizerDisablesItsSixWidgetsAndSendsNothing)
{
    juce::ComboBox* synthe = com->Midi_choix_synthe;
    ASSERT_NE(synthe, nullptr);
    // Four entries are expected; going by this test, index 0 is the choice that leaves no
    // synthesizer.
    ASSERT_EQ(synthe->getNumItems(), 4);
    synthe->setSelectedItemIndex(1, juce::sendNotificationSync);
    Pump();
    EXPECT_EQ(p->midi->choix_synthe, 1);
    EXPECT_TRUE(com->Midi_choix_PC->isEnabled());
    EXPECT_GT(com->Midi_choix_name->getNumItems(), 0);
    // Emptied so the switch back to index 0 can be shown to queue nothing at all.
    Drop_queue(*p->midi);

    synthe->setSelectedItemIndex(0, juce::sendNotificationSync);
    Pump();
    EXPECT_EQ(p->midi->choix_synthe, 0);
    EXPECT_EQ(Queued(*p->midi), 0u);
    for (juce::Component* w : std::initializer_list<juce::Component*> {
             com->Midi_choix_bank, com->Midi_choix_category, com->Midi_choix_name, com->Midi_choix_MSB,
             com->Midi_choix_LSB, com->Midi_choix_PC })
        EXPECT_FALSE(w->isEnabled()) << w->getName();
}

TEST_F(BindingCases, ChoosingAnInstrumentByNameShowsAndSendsItsNumbers)
{
    com->Midi_choix_synthe->setSelectedItemIndex(1, juce::sendNotificationSync);
    Pump();
    juce::ComboBox* names = com->Midi_choix_name;
    ASSERT_GE(names->getNumItems(), 2);
    Drop_queue(*p->midi);
    names->setSelectedItemIndex(1, juce::sendNotificationSync);
    Pump();
    EXPECT_EQ(p->midi->choix_name, 1);
    EXPECT_GT(Queued(*p->midi), 0u);
    // The program slider follows the number the engine chose for the instrument picked by name.
    EXPECT_EQ(com->Midi_choix_PC->getValue(), p->midi->choix_PC);
}

TEST_F(BindingCases, HostPushSkipsAProgramItsParameterCannotHold)
{
    // The host parameter is read before and after; a program of 128 must leave it as it was, while
    // 12 goes through.
    juce::AudioParameterInt& pc = *p->parameters->Midi_choix_PC;
    const int before = pc.get();
    p->midi->choix_PC = 5;
    com->Midi_choix_PC->setValue(128, juce::sendNotificationSync);
    Pump();
    EXPECT_EQ(pc.get(), before);
    com->Midi_choix_PC->setValue(12, juce::sendNotificationSync);
    Pump();
    EXPECT_EQ(pc.get(), 12);
}

TEST_F(BindingCases, ComposerSettingsReachTheComposerAndItsCaptionComesBack)
{
    com->Markov_opt_sus->triggerClick();
    Pump();
    EXPECT_EQ(p->markov->opt_sus.load(), 1);
    // No Pump is needed here: the synchronous notification writes Dt1 before setValue returns.
    com->Markov_Dt1->setValue(com->Markov_Dt1->getMaximum(), juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ(p->markov->Dt1.load(), com->Markov_Dt1->getMaximum());

    // What the composer's thread changes shows once the message thread runs.
    p->markov->opt_sus = 0;
    // The call runs on another thread and is joined, so the widget change is posted; the toggle
    // keeps its old state until Pump runs the message thread.
    std::thread([this] { markov_links.refresh_widget(*p->markov, "Markov_opt_sus"); }).join();
    EXPECT_TRUE(com->Markov_opt_sus->getToggleState());
    Pump();
    EXPECT_FALSE(com->Markov_opt_sus->getToggleState());

    std::thread([this] { markov_links.start_text(*p->markov, "Stop"); }).join();
    Pump();
    EXPECT_EQ(com->Markov_Start->getButtonText(), "Stop");
}

TEST_F(BindingCases, ComposerThreadsChangeTheSustainWhileTheEditorOpensAndCloses)
{
    // The composer thread stops after 2000 rounds or once done is set, whichever comes first,
    // while the editor is closed and reopened four times.
    std::atomic<bool> done { false };
    std::thread composer([this, &done] {
        for (int i = 0; i < 2000 && !done; ++i) {
            p->markov->opt_sus = i & 1;
            markov_links.refresh_widget(*p->markov, "Markov_opt_sus");
            markov_links.start_text(*p->markov, (i & 1) ? "Stop" : "Start");
        }
    });
    for (int k = 0; k < 4; ++k) {
        Pump(5);
        close();
        Pump(5);
        open();
    }
    done = true;
    composer.join();
    Pump();
    // After the join and a final Pump, the last value the thread wrote must be the one the toggle
    // shows.
    EXPECT_EQ(com->Markov_opt_sus->getToggleState(), p->markov->opt_sus.load() != 0);
}

TEST_F(BindingCases, RoutingWindowButtonOpensTheComposersGrid)
{
    // The window exists only once its button has been clicked.
    ASSERT_EQ(com->Markov_Draw_plugins_window, nullptr);
    com->Markov_Draw_plugins->triggerClick();
    Pump();
    ASSERT_NE(com->Markov_Draw_plugins_window, nullptr);
    EXPECT_NE(dynamic_cast<TCanvas_Markov_Draw_plugins*>(com->Markov_Draw_plugins_window), nullptr);
}
