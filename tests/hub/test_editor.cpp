// The editor as a host opens and closes it: its hub, its size, the engines'
// links to the hub and the timer that runs the manager.
#include "hub_fixture.h"
#include "pages/colour_change_button.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "tuning/tuning.h"

using Editor_life = Editor_test;

TEST_F(Editor_life, OpensAtItsSizeWithTheHubLinked)
{
    EXPECT_EQ(editor->getWidth(), 1024);
    EXPECT_EQ(editor->getHeight(), 790);
    editor->setSize(300, 200);
    EXPECT_EQ(editor->getWidth(), 1024);
    EXPECT_EQ(editor->getHeight(), 790);
    ASSERT_NE(com, nullptr);
    ASSERT_NE(com->root_page(), nullptr);
    EXPECT_EQ(com->pages[0], com->root_page());
    EXPECT_EQ(com->root_page()->getBounds(), editor->getLocalBounds());
    EXPECT_EQ(p->p_com, com);
    EXPECT_EQ(p->tuning->p_com, com);
    EXPECT_EQ(p->manager->p_com, com);
    EXPECT_EQ(p->edsyn->p_com, com);
    EXPECT_EQ(p->midi->p_com, com);
    EXPECT_FALSE(p->manager_timer->running());
}

TEST_F(Editor_life, ClosingUnlinksAndReopeningShowsTheCurrentValues)
{
    Com* first = com;
    close();
    EXPECT_EQ(p->p_com, nullptr);
    EXPECT_EQ(p->tuning->p_com, nullptr);
    EXPECT_EQ(p->manager->p_com, nullptr);
    EXPECT_EQ(p->edsyn->p_com, nullptr);
    EXPECT_EQ(p->midi->p_com, nullptr);
    EXPECT_TRUE(p->manager_timer->running());

    // Changes while closed refresh nothing and show at the next opening.
    p->tuning->ch_in = 5;
    p->tuning->af_ch_in();
    open();
    EXPECT_NE(com, nullptr);
    EXPECT_EQ(p->p_com, com);
    EXPECT_EQ(com->Tuning_ch_in->getSelectedId(), 6);
    EXPECT_EQ(p->tuning->ch_in, 5);
    (void)first;
}

TEST_F(Editor_life, PostedCallsRunOnlyWhileAnEditorIsOpen)
{
    int runs = 0;
    Com::post(*p, [&runs](Com&) { ++runs; });
    Pump();
    EXPECT_EQ(runs, 1);
    Com::post(*p, [&runs](Com&) { ++runs; });
    close();
    Pump();
    EXPECT_EQ(runs, 1);
    // A processor gone before the call runs is not reached.
    open();
    Com::post(*p, [&runs](Com&) { ++runs; });
    close();
    p.reset();
    Pump();
    EXPECT_EQ(runs, 1);
    p = New_processor();
    open();
}

TEST_F(Editor_life, TheManagerRunsOnTheHubsTimerWhileOpenAndOnItsOwnOtherwise)
{
    close();
    const int before = p->manager->tick;
    p->tuning->ch_out_max = 9;
    p->tuning->af_ch_out_max();
    Pump(350);
    EXPECT_GT(p->manager->tick, before);
    EXPECT_EQ(p->tuning1->ch_out_max, 9);
    EXPECT_EQ(p->manager->changed, 0);

    manager_ticks = true;
    open();
    EXPECT_FALSE(p->manager_timer->running());
    const int opened = p->manager->tick;
    p->tuning->ch_out_max = 11;
    p->tuning->af_ch_out_max();
    Pump(350);
    EXPECT_GT(p->manager->tick, opened);
    EXPECT_EQ(p->tuning1->ch_out_max, 11);
}

TEST_F(Editor_life, ApplyMethodsEnableTheWidgetsThatExist)
{
    juce::TextButton center;
    // The page's own button goes back at the end: the page deletes what the slot holds.
    juce::Component* own = com->slot("Tuning_Center_Temperament").widget();
    com->slot("Tuning_Center_Temperament").set_widget(&center);
    p->tuning->temperament = 0;
    p->tuning->af_temperament();
    EXPECT_FALSE(center.isEnabled());
    p->tuning->temperament = 1;
    p->tuning->af_temperament();
    EXPECT_TRUE(center.isEnabled());
    com->slot("Tuning_Center_Temperament").set_widget(nullptr);
    // Without the widget nothing is touched.
    p->tuning->temperament = 0;
    p->tuning->af_temperament();
    com->slot("Tuning_Center_Temperament").set_widget(own);
}

TEST_F(Editor_life, RefreshesAskedOffTheMessageThreadArePosted)
{
    const juce::uint32 before = com->Tuning_col->findColour(juce::TextButton::buttonColourId).getARGB();
    std::thread other([this] {
        p->tuning->ch_in = 3;
        p->tuning->af_ch_in();
    });
    other.join();
    EXPECT_EQ(com->Tuning_col->findColour(juce::TextButton::buttonColourId).getARGB(), before);
    Pump();
    EXPECT_EQ(com->Tuning_col->findColour(juce::TextButton::buttonColourId).getARGB(), p->tuning->col);
    EXPECT_NE(p->tuning->col, before);

    // Closed before the posted call runs: it finds no hub and does nothing.
    std::thread again([this] {
        p->tuning->ch_in = 6;
        p->tuning->af_ch_in();
    });
    again.join();
    close();
    Pump();
}
