// A project that a host saved right after inserting the plug-in, before
// anyone opened its editor, restored into either bundle: the editor shows
// what was saved, and what it shows is what the instance plays.
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "hub_fixture.h"
#include "hub/parameters.h"
#include "pages/field_editor.h"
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

namespace {

// The six two-value sliders, by the attributes of their two ends.
struct Pair_names {
    const char* lo;
    const char* hi;
};
constexpr std::array<Pair_names, 6> pair_names { { { "Tuning_shift_key_min", "Tuning_shift_key_max" },
                                                   { "Tunplot_o_min", "Tunplot_o_max" },
                                                   { "Netplot_o_min", "Netplot_o_max" },
                                                   { "Netplot_x_min", "Netplot_x_max" },
                                                   { "Netplot_y_min", "Netplot_y_max" },
                                                   { "Netplot_z_min", "Netplot_z_max" } } };

using Pairs = std::array<std::array<int, 2>, 6>;

std::string Text_of(const Pairs& pairs)
{
    std::string s;
    for (const auto& [lo, hi] : pairs)
        s += (s.empty() ? "" : " ") + std::to_string(lo) + ".." + std::to_string(hi);
    return s;
}

juce::MemoryBlock State_of(const Pairs& pairs)
{
    std::string xml = "<Params";
    for (std::size_t i = 0; i < pairs.size(); ++i)
        xml += std::string(" ") + pair_names[i].lo + "=\"" + std::to_string(pairs[i][0]) + "\" " + pair_names[i].hi
             + "=\"" + std::to_string(pairs[i][1]) + "\"";
    return State_of(xml + "/>");
}

std::string Pairs_saved(const juce::MemoryBlock& state)
{
    std::string s;
    for (const Pair_names& p : pair_names)
        s += (s.empty() ? "" : " ") + Attribute(state, p.lo) + ".." + Attribute(state, p.hi);
    return s;
}

std::string Pairs_shown(Com& com)
{
    std::string s;
    for (const Pair_names& p : pair_names) {
        auto* slider = dynamic_cast<juce::Slider*>(com.slot(p.lo).widget());
        s += (s.empty() ? "" : " ")
           + (slider == nullptr ? std::string("none")
                                : std::to_string(static_cast<int>(slider->getMinValue())) + ".."
                                      + std::to_string(static_cast<int>(slider->getMaxValue())));
    }
    return s;
}

} // namespace

// A two-value slider was set one end after the other, each held by the other
// end's old place: a restored minimum above the slider's maximum as built
// (3..4 for the pitch plot's octaves) came back through the slider's change
// message as that maximum, and the project saved 4..9 for 6..9. Every pair,
// wholly above, wholly below and across what its slider is built with,
// restored with the editor open, or before it opens, shows and saves back as
// restored, and again after the editor is closed and reopened.
TEST_F(RestoredProject, EveryTwoValueSliderKeepsTheRestoredPairAcrossOpenings)
{
    // Built at 0..6, 3..4, 3..8, 0..3, 0..2 and 0..1: a page gives a slider
    // its pair before its range, which holds the pair in 0..10 until then.
    struct Case {
        const char* where;
        Pairs pairs;
    };
    const Case cases[] = {
        { "wholly above", { { { 8, 15 }, { 6, 9 }, { 9, 10 }, { 5, 9 }, { 3, 5 }, { 2, 3 } } } },
        { "wholly below", { { { -15, -9 }, { 0, 2 }, { 0, 2 }, { -9, -5 }, { -5, -3 }, { -3, -2 } } } },
        { "across", { { { -12, 12 }, { 2, 6 }, { 1, 10 }, { -6, 8 }, { -4, 4 }, { -3, 3 } } } },
    };
    for (const Bundle& b : bundles)
        for (const Case& c : cases)
            for (const bool open_first : { true, false }) {
                SCOPED_TRACE(std::string(b.name) + ", " + c.where
                             + (open_first ? ", restored into an open editor" : ", restored before the editor opens"));
                const std::string want = Text_of(c.pairs);
                Project_instance project(b.instrument);
                if (open_first)
                    project.open();
                project.restore(State_of(c.pairs));
                if (!open_first)
                    project.open();
                EXPECT_EQ(Pairs_shown(*project.com), want);
                EXPECT_EQ(Pairs_saved(project.save()), want);
                project.close();
                project.open();
                EXPECT_EQ(Pairs_shown(*project.com), want);
                EXPECT_EQ(Pairs_saved(project.save()), want);
            }
}

// A user who dragged the low end of the octaves to 5 and reopened the editor
// saw 5 | 9 while the project saved 4: the slider, built at 3..4, held the
// refreshed 5 at its old maximum.
TEST_F(RestoredProject, ARangeDraggedWithTheMouseSurvivesTheEditorsReopening)
{
    for (const Bundle& b : bundles) {
        SCOPED_TRACE(b.name);
        Project_instance project(b.instrument);
        project.open();
        ASSERT_EQ(project.octaves(), "2..9 2..9");
        project.com->Tunplot_o_min->setMinValue(5, juce::sendNotificationSync);
        Pump();
        EXPECT_EQ(project.octaves(), "5..9 5..9");
        project.close();
        project.open();
        EXPECT_EQ(project.octaves_shown(), "5..9 5..9");
        const juce::MemoryBlock saved = project.save();
        EXPECT_EQ(Octaves(saved), "5..9 5..9");

        Project_instance reloaded(b.instrument);
        reloaded.restore(saved);
        reloaded.open();
        EXPECT_EQ(reloaded.octaves_shown(), "5..9 5..9");
        EXPECT_EQ(Octaves(reloaded.save()), "5..9 5..9");
    }
}

namespace {

// Keys as the field receives them from its window: its first key begins
// the user's editing.
void Type(Field_editor& box, const std::string& keys)
{
    box.keyPressed(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));  // select all
    for (char c : keys)
        box.keyPressed(juce::KeyPress(c, 0, c));
    Pump();
}

void Press_return(Field_editor& box)
{
    box.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    Pump();
}

// The field of a text binding as a double or a string.
std::string Held(Com& com, int index)
{
    const Binding_row& r = binding_rows()[index];
    void* f = r.field(com);
    if (r.type == Field_type::s)
        return *static_cast<std::string*>(f);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", field_number(r.type, f));
    return buf;
}

} // namespace

// ":shift pitch value" took 999999999 typed and the engine played it, while
// the project came back with 1000, the state's bound. Every number box and
// text field of the pages takes what a restore of its setting keeps; the box
// shows it once the typing ends; the project saves it and a reload plays it.
TEST_F(RestoredProject, WhatIsTypedPastASettingsBoundIsWhatTheProjectKeepsAndShows)
{
    struct Case {
        const char* binding;
        std::string typed;
        const char* held;   // the engine's value as Held writes it
        const char* shown;  // the box, once Return is pressed
    };
    const std::string long_name(300, 'h'), long_path = "/dev/" + std::string(5000, 'p');
    const Case cases[] = {
        { "Tuning_d_pitch", "999999999", "1000.000000", "1000.000000" },
        { "Tuning_d_pitch", "-3", "0.000000", "0.000000" },
        { "Tuning_d_pitch", "12.5", "12.500000", "12.5" },
        { "Tuning_d_key", "999999999", "1000.000000", "1000.000000" },
        { "Manager_c_stab_shift", "1e400", "1000.000000", "1000.000000" },
        { "Tuning_opt_select", "99999999999999999999999", "1000.000000", "1000" },
        { "Tuning_opt_select", "-7", "0.000000", "0" },
        { "Tuning_opt_select", "12.7", "12.000000", "12" },
        { "Tuning_d_key", "abc", "0.000000", "0.000000" },
        { "Tuning_adjust_pitch_dt", "0", "1.000000", "1" },
        { "Tuning_adjust_key_dt", "100001", "100000.000000", "100000" },
        { "Tuning_adjust_key_dt", "250", "250.000000", "250" },
        { "Tuning_name_server_IP", long_name, nullptr, nullptr },
        { "Pitch_nom_fichier_USB", long_path, nullptr, nullptr },
    };
    std::set<std::string> covered;
    for (const Case& c : cases)
        covered.insert(c.binding);
    for (int i = 0; i < Com::n_bindings; ++i)
        if (Com::bindings()[i].kind == Binding_kind::Text)
            EXPECT_TRUE(covered.count(std::string(Com::bindings()[i].name))) << Com::bindings()[i].name;

    for (const Bundle& b : bundles)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.name) + ", " + c.binding + " typed " + c.typed.substr(0, 24));
            const bool text = c.held == nullptr;
            const std::string held = text ? c.typed.substr(0, c.binding == std::string("Tuning_name_server_IP") ? 253 : 4096)
                                          : c.held;
            Project_instance project(b.instrument);
            project.open();
            const int index = Com::find_binding(c.binding)->index;
            auto* box = dynamic_cast<Field_editor*>(project.com->slot(index).widget());
            ASSERT_NE(box, nullptr);
            Type(*box, c.typed);
            EXPECT_EQ(Held(*project.com, index), held);
            // Nothing is written under the caret while the user types.
            EXPECT_EQ(box->full_text().toStdString(), c.typed);
            Press_return(*box);
            EXPECT_EQ(box->full_text().toStdString(), text ? held : std::string(c.shown));
            EXPECT_EQ(Held(*project.com, index), held);

            const juce::MemoryBlock saved = project.save();
            Project_instance reloaded(b.instrument);
            reloaded.restore(saved);
            reloaded.open();
            EXPECT_EQ(Held(*reloaded.com, index), held);
            EXPECT_TRUE(reloaded.save() == saved);
        }
}
