// A project that a host saved right after inserting the plug-in, before
// anyone opened its editor, restored into either bundle: the editor shows
// what was saved, and what it shows is what the instance plays.
#include <array>
#include <string>
#include <vector>

#include "hub_fixture.h"
#include "hub/parameters.h"
#include "plots/netplot.h"
#include "plots/tunplot.h"
#include "sound/edsyn.h"
#include "sound/synth_processor.h"
#include "tuning/tuning.h"

namespace {

// One instance of either bundle, its editor opened and closed as a host
// does, its manager ticked by hand.
struct Project_instance {
    explicit Project_instance(bool instrument)
        : p(instrument ? std::make_unique<SynthProcessor>() : std::make_unique<Processor>())
    {
        p->Stop_manager_timer();
    }
    ~Project_instance() { close(); }

    void open()
    {
        Ignore_x_errors();
        editor.reset(static_cast<Editor*>(p->createEditor()));
        com = editor->p_com;
        com->stopTimer(0);
        Pump();
    }
    void close()
    {
        if (editor == nullptr)
            return;
        editor.reset();
        com = nullptr;
        p->Stop_manager_timer();
        Pump();
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            p->manager->Loop_manager();
        Pump();
    }
    juce::MemoryBlock save()
    {
        juce::MemoryBlock b;
        p->getStateInformation(b);
        return b;
    }
    void restore(const juce::MemoryBlock& b)
    {
        p->setStateInformation(b.getData(), static_cast<int>(b.getSize()));
        Pump();
    }

    // "lowest..highest" of the pitch plot, then of the lattice plot.
    std::string octaves() const
    {
        return std::to_string(p->tunplot->o_min) + ".." + std::to_string(p->tunplot->o_max) + " "
             + std::to_string(p->netplot->o_min) + ".." + std::to_string(p->netplot->o_max);
    }
    // The same as the editor's two octave sliders show it.
    std::string octaves_shown() const
    {
        std::string s;
        for (juce::Slider* slider : { com->Tunplot_o_min, com->Netplot_o_min })
            s += (s.empty() ? "" : " ") + std::to_string(static_cast<int>(slider->getMinValue())) + ".."
               + std::to_string(static_cast<int>(slider->getMaxValue()));
        return s;
    }

    std::unique_ptr<Processor> p;
    std::unique_ptr<Editor> editor;
    Com* com = nullptr;
};

// The octaves a saved state holds, in the form above.
std::string Octaves(const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr)
        return "no state";
    auto v = [&xml](const char* name) { return xml->getStringAttribute(name, "?").toStdString(); };
    return v("Tunplot_o_min") + ".." + v("Tunplot_o_max") + " " + v("Netplot_o_min") + ".." + v("Netplot_o_max");
}

std::string Attribute(const juce::MemoryBlock& state, const char* name)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    return xml != nullptr ? xml->getStringAttribute(name, "?").toStdString() : "no state";
}

juce::MemoryBlock State_of(const std::string& text)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(text), b);
    return b;
}

struct Bundle {
    const char* name;
    bool instrument;
};
constexpr std::array<Bundle, 2> bundles { { { "effect", false }, { "instrument", true } } };

} // namespace

using RestoredProject = Processor_test;

// Saved before the editor ever opened, the plots held their own defaults (3
// to 4) while every editor showed the sound's (2 to 9 for "sinus"): the
// project came back on two octaves, with no row for middle C.
TEST_F(RestoredProject, AStateSavedBeforeTheEditorOpenedHoldsAndRestoresTheSoundsOctaves)
{
    for (const Bundle& b : bundles) {
        SCOPED_TRACE(b.name);
        Project_instance fresh(b.instrument);
        EXPECT_EQ(fresh.octaves(), "2..9 2..9");
        const juce::MemoryBlock saved = fresh.save();
        EXPECT_EQ(Octaves(saved), "2..9 2..9");

        Project_instance restored(b.instrument);
        restored.restore(saved);
        EXPECT_EQ(restored.octaves(), "2..9 2..9");
        EXPECT_TRUE(restored.save() == saved);
        restored.open();
        EXPECT_EQ(restored.octaves_shown(), "2..9 2..9");
        EXPECT_EQ(restored.com->Tunplot_o_min->getTextFromValue(0).toStdString(), "2 | 9");
        EXPECT_EQ(Octaves(restored.save()), "2..9 2..9");

        // What a fresh instance's editor shows.
        fresh.open();
        EXPECT_EQ(fresh.octaves_shown(), "2..9 2..9");
    }
}

// The editor's opening re-selects the instance's sound; it left the user's
// range in place only when a state had set it, and put the sound's back over
// one set with the slider. A sound chosen afterwards sets its own.
TEST_F(RestoredProject, ARangeTheUserOrAStateSetStaysUntilASoundIsChosen)
{
    for (const Bundle& b : bundles) {
        SCOPED_TRACE(b.name);
        juce::MemoryBlock users;
        {
            Project_instance set_by_hand(b.instrument);
            set_by_hand.open();
            set_by_hand.com->Tunplot_o_min->setMinAndMaxValues(4, 6, juce::sendNotificationSync);
            Pump();
            EXPECT_EQ(set_by_hand.octaves(), "4..6 4..6");
            set_by_hand.close();
            set_by_hand.open();
            EXPECT_EQ(set_by_hand.octaves_shown(), "4..6 4..6");
            EXPECT_EQ(set_by_hand.octaves(), "4..6 4..6");
            users = set_by_hand.save();
        }
        struct Case {
            const char* name;
            juce::MemoryBlock state;
            const char* octaves;
        };
        const Case cases[] = {
            { "set with the slider", users, "4..6 4..6" },
            // As an earlier version saved a project before its editor opened.
            { "an older project", State_of("<Params Tunplot_o_min=\"3\" Tunplot_o_max=\"4\"/>"), "3..4 3..8" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Project_instance restored(b.instrument);
            restored.restore(c.state);
            EXPECT_EQ(restored.octaves(), c.octaves);
            restored.open();
            EXPECT_EQ(restored.octaves_shown(), c.octaves);
            EXPECT_EQ(Octaves(restored.save()), c.octaves);

            // The flute chosen through its host parameter.
            juce::AudioParameterInt* program = restored.p->parameters->EdSyn_choix_PC;
            ASSERT_NE(program, nullptr);
            *program = 74;
            Pump();
            EXPECT_EQ(restored.p->edsyn->choix_PC, 74);
            EXPECT_EQ(restored.octaves(), "4..8 4..8");
            EXPECT_EQ(restored.octaves_shown(), "4..8 4..8");
            restored.close();
            restored.open();
            EXPECT_EQ(restored.octaves_shown(), "4..8 4..8");
        }
    }
}

// Saved in the MIDI effect's first two seconds, a state holds the built-in
// synthesizer switched on: restored, the effect showed it ticked, its sound
// offered, while a note played nothing but MIDI. Whenever the restore comes,
// twenty ticks later the switch and its widgets show what the block
// processing plays; the instrument plays what it restored.
TEST_F(RestoredProject, TheMidiEffectRestoredFromAnEarlyStateShowsTheSynthesizerItPlays)
{
    for (const Bundle& b : bundles)
        for (const int restored_at : { 0, 25 }) {
            SCOPED_TRACE(std::string(b.name) + ", restored after " + std::to_string(restored_at) + " ticks");
            juce::MemoryBlock early;
            {
                Project_instance inserted(b.instrument);
                inserted.ticks(5);
                early = inserted.save();
            }
            ASSERT_EQ(Attribute(early, "Tuning_opt_ondrix"), "1");

            Project_instance restored(b.instrument);
            restored.ticks(restored_at);
            restored.restore(early);
            restored.open();
            restored.ticks(20);

            int plays = 0;
            {
                std::lock_guard<std::mutex> lock(restored.p->mtx_tuning1);
                plays = b.instrument ? restored.p->tuning1->opt_ondrix : 0;
            }
            EXPECT_EQ(plays, b.instrument ? 1 : 0);
            Com& com = *restored.com;
            EXPECT_EQ(com.Tuning_opt_ondrix->getToggleState(), plays == 1);
            const std::vector<juce::Component*> sound = { com.EdSyn_choix_category, com.EdSyn_choix_name,
                                                          com.EdSyn_choix_PC,       com.EdSyn_choix_volume,
                                                          com.EdSyn_choix_reverb,   com.EdSyn_choix_chorus,
                                                          com.EdSyn_choix_sature };
            for (juce::Component* w : sound)
                EXPECT_EQ(w->isEnabled(), plays == 1) << w->getName();
            // What the next save holds is what the page shows.
            EXPECT_EQ(Attribute(restored.save(), "Tuning_opt_ondrix"), std::to_string(plays));
        }
}
