// The hub's binding table and the read and refresh rules of each widget kind,
// through a processor's real editor.
#include <array>
#include <functional>
#include <set>

#include "hub/parameters.h"
#include "hub_fixture.h"
#include "pages/colour_change_button.h"
#include "sound/edsyn.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace bi = binding_index;

TEST(Binding_table, DeclaresEveryBindingOnceInEngineOrder)
{
    // The asserted total must match the per-engine counts below, which sum to 223 (83 + 4 + 24 +
    // 29 + 15 + 32 + 13 + 1 + 7 + 15), so a row added to or removed from the table changes both.
    ASSERT_EQ(Com::n_bindings, 223);
    // Order matters: the loop walks this list in step with the table, so each engine must appear
    // here in the table's own order.
    const std::vector<std::pair<std::string, int>> counts = { { "Tuning", 83 }, { "Quorvel", 4 }, { "Manager", 24 },
                                                              { "Pitch", 29 },  { "Tunplot", 15 }, { "Netplot", 32 },
                                                              { "Markov", 13 }, { "Musician", 1 }, { "EdSyn", 7 },
                                                              { "Midi", 15 } };
    std::set<std::string> names;
    int windows = 0;
    size_t group = 0;
    int in_group = 0;
    for (int i = 0; i < Com::n_bindings; ++i) {
        // Each row is checked for its index, its name rule, uniqueness and lookup, then counted
        // into its engine's group.
        const Binding_info& b = Com::bindings()[i];
        EXPECT_EQ(b.index, i);
        // A name is its engine and setting joined by an underscore, so the engine Tuning with the
        // setting ch_in gives Tuning_ch_in.
        EXPECT_EQ(std::string(b.name), std::string(b.engine) + "_" + std::string(b.setting));
        // set::insert returns false as its second member when the name is already present, which
        // flags a duplicate row.
        EXPECT_TRUE(names.insert(std::string(b.name)).second) << b.name;
        // Lookup by name must return the address of this very row, not an equal copy.
        EXPECT_EQ(Com::find_binding(b.name), &b);
        // The comparison adds 1 for each Window row and 0 otherwise.
        windows += b.kind == Binding_kind::Window;
        // Engines come in table order, each engine's rows together.
        if (b.engine != counts[group].first) {
            // On the first row of a new engine, the group just left must have had exactly its
            // listed number of rows; a first row that is not Tuning fails here with 0 counted.
            EXPECT_EQ(in_group, counts[group].second) << counts[group].first;
            ++group;
            in_group = 0;
            // Stops before counts is indexed past its end when an engine follows the last listed
            // one.
            ASSERT_LT(group, counts.size());
            EXPECT_EQ(b.engine, counts[group].first);
        }
        ++in_group;
    }
    // The loop checks a group only when the next one starts, so the last group, Midi, is checked
    // here.
    EXPECT_EQ(in_group, counts.back().second);
    // Ending on the last index proves that every listed engine appeared, none skipped.
    EXPECT_EQ(group, counts.size() - 1);
    EXPECT_EQ(windows, 9);
    EXPECT_EQ(Com::find_binding("Tuning_nothing"), nullptr);
}

// Tests here put widgets of their own into slots; the page's own go back
// before the editor closes, as the page deletes what the slots hold then.
class Hub : public Editor_test {
protected:
    void SetUp() override
    {
        // Records the widget the page put in each slot, so that TearDown can restore it after a
        // test swaps in a local one.
        Editor_test::SetUp();
        for (int i = 0; i < Com::n_bindings; ++i)
            own[static_cast<size_t>(i)] = com->slot(i).widget();
    }
    void TearDown() override
    {
        // The loop stops at once when com is null, as after a test that closed the editor itself.
        for (int i = 0; com != nullptr && i < Com::n_bindings; ++i)
            com->slot(i).set_widget(own[static_cast<size_t>(i)]);
        Editor_test::TearDown();
    }

private:
    // One entry per binding, all null until SetUp fills them.
    std::array<juce::Component*, Com::n_bindings> own {};
};

// Each binding kind accepts only its widget type. Combo and ListCombo take a ComboBox, Slider and
// Slider2 a Slider, and FileName, Action and Window a TextButton.
TEST_F(Hub, SlotsStoreOnlyTheirKindOfWidget)
{
    juce::ComboBox box;
    juce::ToggleButton toggle;
    juce::Slider slider;
    juce::TextEditor text;
    juce::TextButton button;
    double progress = 0;
    juce::ProgressBar bar(progress);
    ColourChangeButton colour;
    juce::HyperlinkButton link;
    const std::vector<std::pair<Binding_kind, juce::Component*>> right = {
        { Binding_kind::Combo, &box },    { Binding_kind::ListCombo, &box }, { Binding_kind::Toggle, &toggle },
        { Binding_kind::Slider, &slider }, { Binding_kind::Slider2, &slider }, { Binding_kind::Text, &text },
        { Binding_kind::FileName, &button }, { Binding_kind::Gauge, &bar },   { Binding_kind::Colour, &colour },
        { Binding_kind::Action, &button }, { Binding_kind::Window, &button }, { Binding_kind::Link, &link },
    };
    for (int i = 0; i < Com::n_bindings; ++i) {
        Binding_slot s = com->slot(i);
        const Binding_kind k = s.info().kind;
        // Kept so that the page's widget goes back into the slot at the end of each pass.
        juce::Component* before = s.widget();
        for (const auto& [kind, w] : right) {
            if (kind != k)
                continue;
            EXPECT_TRUE(s.set_widget(w)) << s.info().name;
            EXPECT_EQ(s.widget(), w);
        }
        // A widget of an unrelated type is refused and changes nothing.
        juce::Component* wrong = k == Binding_kind::Toggle ? static_cast<juce::Component*>(&box) : &toggle;
        EXPECT_FALSE(s.set_widget(wrong)) << s.info().name;
        EXPECT_NE(s.widget(), wrong);
        // Only a FileName slot exposes an editor, only a Gauge a progress value and only a Window
        // a window.
        EXPECT_EQ(s.editor() != nullptr, k == Binding_kind::FileName);
        EXPECT_EQ(s.progress() != nullptr, k == Binding_kind::Gauge);
        EXPECT_EQ(s.window() != nullptr, k == Binding_kind::Window);
        s.set_widget(before);
    }
    // An unknown name gives an invalid slot whose widget is null rather than a failure.
    EXPECT_FALSE(com->slot("no_such_binding").valid());
    EXPECT_EQ(com->slot("no_such_binding").widget(), nullptr);
    // The slot found by name and the editor's named member refer to the same widget.
    EXPECT_EQ(com->slot("Tuning_ch_in").widget(), com->Tuning_ch_in);
}

TEST_F(Hub, EveryRefreshAndReadWithoutWidgetsDoesNothing)
{
    // Bindings whose pages do not exist: both functions only test the member.
    Capture out;
    // Every binding is refreshed. A read is tried only where the slot has no widget and the kind
    // is not Action, FileName or Window. The test passes if none of these calls crashes.
    for (int i = 0; i < Com::n_bindings; ++i) {
        const Binding_kind k = Com::bindings()[i].kind;
        com->refresh_binding(i);
        if (k != Binding_kind::Action && k != Binding_kind::FileName && k != Binding_kind::Window
            && com->slot(i).widget() == nullptr)
            com->read_binding(i);
    }
    // Runs any messages the calls queued, so that their effects also happen inside the test.
    Pump();
}

// The combo's item id is the engine index plus one: index 0 shows id 1, id 3 stores 2 and id 5
// stores 4.
TEST_F(Hub, ComboShowsTheEngineIndexAndAppliesOnlyChanges)
{
    juce::ComboBox& box = *com->Tuning_ch_in;
    p->tuning->ch_in = 0;
    box.setSelectedId(4, juce::dontSendNotification);
    {
        // While this counter is in scope it counts calls to this binding's apply step, which a
        // refresh must not make.
        Count_apply apply(bi::Tuning_ch_in);
        com->Met_a_jour_Tuning_ch_in();
        Pump();
        EXPECT_EQ(box.getSelectedId(), 1);
        EXPECT_EQ(apply.calls, 0);

        // An asynchronous notification reaches onChange only when Pump runs the message loop.
        box.setSelectedId(3, juce::sendNotificationAsync);
        Pump();
        EXPECT_EQ(p->tuning->ch_in, 2);
        EXPECT_EQ(apply.calls, 1);

        // No selection is no item: the engine keeps its index.
        box.setSelectedId(0, juce::sendNotificationAsync);
        Pump();
        EXPECT_EQ(p->tuning->ch_in, 2);
        EXPECT_EQ(apply.calls, 1);
    }
    // The real apply method: the channel's colour reaches the colour button.
    box.setSelectedId(5, juce::sendNotificationAsync);
    Pump();
    EXPECT_EQ(p->tuning->ch_in, 4);
    EXPECT_EQ(com->Tuning_col->findColour(juce::TextButton::buttonColourId).getARGB(), p->tuning->col);
}

// A refresh replaces the box's items with the engine's temperament names, so the stale item goes,
// and it selects id temperament + 1 (here 2) without writing to the engine.
TEST_F(Hub, ListComboIsRebuiltFromTheEngineList)
{
    juce::ComboBox box;
    box.addItem("stale", 1);
    com->slot("Tuning_temperament").set_widget(&box);
    box.onChange = [this] { com->Process_message_Tuning_temperament(); };
    p->tuning->temperament = 1;
    com->Met_a_jour_Tuning_temperament();
    Pump();
    const auto& names = p->tuning->L_temperament_names;
    ASSERT_EQ(box.getNumItems(), static_cast<int>(names.size()));
    for (int i = 0; i < box.getNumItems(); ++i)
        EXPECT_EQ(box.getItemText(i).toStdString(), names[static_cast<size_t>(i)]);
    EXPECT_EQ(box.getSelectedId(), 2);
    EXPECT_EQ(p->tuning->temperament, 1);
    // Clears the slot before the local box goes out of scope.
    com->slot("Tuning_temperament").set_widget(nullptr);
}

TEST_F(Hub, SliderShowsAnOutOfRangeValueAtItsEndAndKeepsIt)
{
    juce::Slider slider;
    slider.setRange(0, 127, 1);
    com->slot("Tuning_bite_midi_code").set_widget(&slider);
    slider.onValueChange = [this] { com->Process_message_Tuning_bite_midi_code(); };
    Count_apply apply(bi::Tuning_bite_midi_code);
    // 200 lies outside the slider's 0 to 127 range, so the slider shows its end, 127, while the
    // engine keeps 200 and nothing is applied.
    p->tuning->bite_midi_code = 200;
    com->Met_a_jour_Tuning_bite_midi_code();
    Pump();
    EXPECT_EQ(slider.getValue(), 127);
    EXPECT_EQ(p->tuning->bite_midi_code, 200);
    EXPECT_EQ(apply.calls, 0);

    // A refresh to the value shown changes nothing; a move stores it truncated.
    com->Met_a_jour_Tuning_bite_midi_code();
    Pump();
    EXPECT_EQ(apply.calls, 0);
    // With an interval of 0 the slider keeps 12.9 instead of snapping it to 13, so the stored 12
    // shows the fraction was truncated.
    slider.setRange(0, 127, 0);
    slider.setValue(12.9, juce::sendNotificationAsync);
    Pump();
    EXPECT_EQ(p->tuning->bite_midi_code, 12);
    EXPECT_EQ(apply.calls, 1);
    com->slot("Tuning_bite_midi_code").set_widget(nullptr);
}

// A sound's program is kept as stored: 128 on a slider that stops at 127
// shows at 127, and only a move of the user's changes it.
TEST_F(Hub, ASoundProgramPastItsSliderStaysUntilTheUserMovesIt)
{
    // Drives the binding only through the generic slot calls, refresh and process_message, instead
    // of the generated per-binding methods.
    juce::Slider slider;
    slider.setRange(1, 127, 1);
    com->slot("EdSyn_choix_PC").set_widget(&slider);
    slider.onValueChange = [this] { com->slot("EdSyn_choix_PC").process_message(); };
    Count_apply apply(bi::EdSyn_choix_PC);
    p->edsyn->choix_PC = 128;
    com->slot("EdSyn_choix_PC").refresh();
    Pump();
    EXPECT_EQ(slider.getValue(), 127);
    EXPECT_EQ(p->edsyn->choix_PC, 128);
    EXPECT_EQ(apply.calls, 0);

    slider.setValue(90, juce::sendNotificationAsync);
    Pump();
    EXPECT_EQ(p->edsyn->choix_PC, 90);
    EXPECT_EQ(apply.calls, 1);
    com->slot("EdSyn_choix_PC").set_widget(nullptr);
}

TEST_F(Hub, TextFieldsShowSixDecimalsAndReadEveryChange)
{
    juce::TextEditor field;
    com->slot("Tuning_d_pitch").set_widget(&field);
    field.onTextChange = [this] { com->Process_message_Tuning_d_pitch(); };
    // The field shows six decimals, so 0.1234567 is displayed rounded as 0.123457 while the engine
    // keeps the full value.
    p->tuning->d_pitch = 0.1234567;
    com->Met_a_jour_Tuning_d_pitch();
    Pump();
    EXPECT_EQ(field.getText(), "0.123457");
    EXPECT_EQ(p->tuning->d_pitch, 0.1234567);

    // What the engine takes is what a restore of the setting keeps (0 to
    // 1000); where the text does not say that value whole, the box shows it.
    struct Typed {
        const char* text;
        double value;
        const char* shown;
    };
    // Text that does not give a value from 0 to 1000 as written is replaced by that value. abc
    // gives 0, -1e2 gives 0, 999999999 and 1e400 give 1000. Valid text such as 2.5 or 2.5e0 with
    // spaces stays exactly as typed.
    const Typed typed[] = { { "abc", 0.0, "0.000000" },
                            { "2.5", 2.5, "2.5" },
                            { " 2.5e0 ", 2.5, " 2.5e0 " },
                            { "-1e2", 0.0, "0.000000" },
                            { "999999999", 1000.0, "1000.000000" },
                            { "1e400", 1000.0, "1000.000000" } };
    for (const Typed& t : typed) {
        // The true argument makes the editor send its change message, which reaches onTextChange
        // once Pump runs.
        field.setText(t.text, true);
        Pump();
        EXPECT_DOUBLE_EQ(p->tuning->d_pitch, t.value) << t.text;
        EXPECT_EQ(field.getText(), t.shown) << t.text;
    }
    com->slot("Tuning_d_pitch").set_widget(nullptr);

    // A string field takes the whole text; an int field its number.
    juce::TextEditor name, select;
    com->slot("Tuning_name_server_IP").set_widget(&name);
    com->slot("Tuning_opt_select").set_widget(&select);
    name.onTextChange = [this] { com->Process_message_Tuning_name_server_IP(); };
    select.onTextChange = [this] { com->Process_message_Tuning_opt_select(); };
    name.setText("host one", true);
    // An int field takes the leading number, so 7 keys stores 7 and its text is rewritten to 7.
    // The string field keeps host one whole.
    select.setText("7 keys", true);
    Pump();
    EXPECT_EQ(p->tuning->name_server_IP, "host one");
    EXPECT_EQ(p->tuning->opt_select, 7);
    EXPECT_EQ(select.getText(), "7");
    com->slot("Tuning_name_server_IP").set_widget(nullptr);
    com->slot("Tuning_opt_select").set_widget(nullptr);
}

TEST_F(Hub, TwoValueSliderStoresEachEndAndShowsBoth)
{
    juce::Slider slider(juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    slider.setRange(-12, 12, 1);
    slider.setMinAndMaxValues(-12, 12, juce::dontSendNotification);
    // One slot bound under the minimum's name drives both ends: refresh sets both thumbs, and each
    // moved end is written to its own engine field.
    com->slot("Tuning_shift_key_min").set_widget(&slider);
    slider.onValueChange = [this] { com->Process_message_Tuning_shift_key_min(); };
    p->tuning->shift_key_min = 3;
    p->tuning->shift_key_max = 4;
    com->Met_a_jour_Tuning_shift_key_min();
    Pump();
    EXPECT_EQ(slider.getMinValue(), 3);
    EXPECT_EQ(slider.getMaxValue(), 4);
    {
        Count_apply apply(bi::Tuning_shift_key_min);
        slider.setMaxValue(6, juce::sendNotificationAsync);
        Pump();
        EXPECT_EQ(p->tuning->shift_key_min, 3);
        EXPECT_EQ(p->tuning->shift_key_max, 6);
        EXPECT_EQ(apply.calls, 1);
        // The text shows both ends as min | max, whatever value is passed to getTextFromValue.
        EXPECT_EQ(slider.getTextFromValue(0), "3 | 6");

        // Both ends at once: one apply per end.
        slider.setMinAndMaxValues(-2, 8, juce::sendNotificationAsync);
        Pump();
        EXPECT_EQ(p->tuning->shift_key_min, -2);
        EXPECT_EQ(p->tuning->shift_key_max, 8);
        // Moving both ends at once adds two applies, one per end, taking the count from 1 to 3.
        EXPECT_EQ(apply.calls, 3);
        EXPECT_EQ(slider.getTextFromValue(0), "-2 | 8");

        // A minimum above the maximum shows the two ends in order, and the
        // engine keeps both as they are.
        p->tuning->shift_key_min = 10;
        p->tuning->shift_key_max = 8;
        com->Met_a_jour_Tuning_shift_key_min();
        Pump();
        // The slider can show only ordered ends, so 10 and 8 appear as 8 to 10, while the refresh
        // leaves the engine's pair and the apply count untouched.
        EXPECT_EQ(slider.getMinValue(), 8);
        EXPECT_EQ(slider.getMaxValue(), 10);
        EXPECT_EQ(p->tuning->shift_key_min, 10);
        EXPECT_EQ(p->tuning->shift_key_max, 8);
        EXPECT_EQ(apply.calls, 3);
    }
    com->slot("Tuning_shift_key_min").set_widget(nullptr);
}

TEST_F(Hub, ToggleWritesAndAppliesOnEveryClick)
{
    juce::ToggleButton toggle;
    com->slot("Tuning_leader").set_widget(&toggle);
    toggle.onClick = [this] { com->Process_message_Tuning_leader(); };
    p->tuning->leader = 1;
    // The toggle's state is already set here without a Pump, before any click.
    com->Met_a_jour_Tuning_leader();
    EXPECT_TRUE(toggle.getToggleState());
    Count_apply apply(bi::Tuning_leader);
    // Each click flips the engine value (1 to 0, then back to 1) and applies once, so two clicks
    // give two applies.
    toggle.triggerClick();
    Pump();
    EXPECT_EQ(p->tuning->leader, 0);
    toggle.triggerClick();
    Pump();
    EXPECT_EQ(p->tuning->leader, 1);
    EXPECT_EQ(apply.calls, 2);
    com->slot("Tuning_leader").set_widget(nullptr);
}

TEST_F(Hub, GaugesStayWithinTheBar)
{
    double progress = 0;
    juce::ProgressBar bar(progress);
    struct Case {
        const char* binding;
        std::function<void()> set;
        double shown;
    };
    // The value a gauge shows is held within 0 to 1: latency 2.5 shows 1, bite_value -5 shows 0
    // and 127 shows 1, dis_tot 45 shows 1, and latency 0.25 and N_lead 3 show 0.25 and 0.1.
    const std::vector<Case> cases = {
        { "Tuning_latency", [this] { p->tuning->latency = 2.5; }, 1.0 },
        { "Tuning_latency", [this] { p->tuning->latency = 0.25; }, 0.25 },
        { "Tuning_bite_value", [this] { p->tuning->bite_value = 127; }, 1.0 },
        { "Tuning_bite_value", [this] { p->tuning->bite_value = -5; }, 0.0 },
        { "Quorvel_dis_tot", [this] { p->quorvel->dis_tot = 45.0; }, 1.0 },
        { "Quorvel_N_lead", [this] { p->quorvel->N_lead = 3; }, 0.1 },
    };
    for (const Case& c : cases) {
        Binding_slot s = com->slot(c.binding);
        // The page's own bar goes back afterwards: the page deletes what the
        // slot holds, and a bar left out would outlive the value it shows.
        juce::Component* own = s.widget();
        s.set_widget(&bar);
        c.set();
        s.refresh();
        // progress() points at the number the bar reads, so the refresh is checked straight after,
        // without a Pump.
        EXPECT_DOUBLE_EQ(*s.progress(), c.shown) << c.binding;
        s.set_widget(own);
    }
}

// A page deletes the widgets it made even when their slots hold others by
// then (a gauge's bar left behind would go on reading the deleted hub's
// value), and never a widget someone else put in a slot.
TEST_F(Hub, PagesDeleteTheirOwnWidgetsWhateverTheSlotsHold)
{
    double progress = 0;
    juce::ProgressBar foreign(progress);
    struct Case {
        const char* binding;
        juce::Component* replacement;
    };
    // Slots are emptied or given a foreign bar, so at close each page finds something other than
    // its own widget in them.
    const Case cases[] = {
        { "Tuning_latency", nullptr },
        { "Quorvel_dis_tot", &foreign },
        { "Tuning_col", nullptr },
        { "Tuning_leader", nullptr },
    };
    // A SafePointer becomes null when its component is deleted, so the checks after close never
    // touch freed memory.
    std::vector<juce::Component::SafePointer<juce::Component>> made;
    for (const Case& c : cases) {
        Binding_slot s = com->slot(c.binding);
        made.emplace_back(s.widget());
        ASSERT_NE(made.back().getComponent(), nullptr) << c.binding;
        s.set_widget(c.replacement);
        ASSERT_EQ(s.widget(), c.replacement) << c.binding;
    }
    // Closing here also leaves com null, which TearDown allows for.
    close();
    Pump();
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i].getComponent(), nullptr) << cases[i].binding;
    // The foreign bar is deleted once, here, at the end of the test.
}

TEST_F(Hub, ColourButtonShowsAndStoresTheColour)
{
    // Refresh paints the engine's ARGB value onto the button; the button's callback reads the
    // button's colour back into the engine.
    ColourChangeButton& button = *com->Tuning_col;
    p->tuning->col = 0xff112233;
    com->Met_a_jour_Tuning_col();
    EXPECT_EQ(button.findColour(juce::TextButton::buttonColourId).getARGB(), 0xff112233u);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff445566));
    // The page must have set a callback, since calling an empty std::function throws.
    ASSERT_TRUE(button.callback);
    button.callback();
    EXPECT_EQ(p->tuning->col, 0xff445566u);
}

TEST_F(Hub, ActionsRunTheEngineAction)
{
    juce::TextButton button;
    // A button is put in the slot before the action runs, and Capture collects the engine's
    // printed line.
    com->slot("Manager_Print_event").set_widget(&button);
    Capture out;
    com->Process_message_Manager_Print_event();
    EXPECT_NE(out.out().find("In manager, print_event()."), std::string::npos);
    com->slot("Manager_Print_event").set_widget(nullptr);
}

namespace {
// Counts value changes on the parameters it listens to and ignores gesture changes.
struct Count_changes : juce::AudioProcessorParameter::Listener {
    int n = 0;
    void parameterValueChanged(int, float) override { ++n; }
    void parameterGestureChanged(int, bool) override {}
};
} // namespace

TEST_F(Hub, HostPushSendsOnlyWhatTheEditorChanged)
{
    juce::AudioParameterChoice& temperament = *p->parameters->Tuning_temperament;
    juce::AudioParameterBool& leader = *p->parameters->Tuning_leader;
    ASSERT_GT(temperament.choices.size(), 2);
    Count_changes changes;
    temperament.addListener(&changes);
    leader.addListener(&changes);

    juce::ComboBox box;
    juce::ToggleButton toggle;
    com->slot("Tuning_temperament").set_widget(&box);
    com->slot("Tuning_leader").set_widget(&toggle);
    box.onChange = [this] { com->Process_message_Tuning_temperament(); };
    toggle.onClick = [this] { com->Process_message_Tuning_leader(); };
    com->Met_a_jour_Tuning_temperament();
    com->Met_a_jour_Tuning_leader();
    Pump();
    // Reading widgets that still show the engine's values pushes nothing to the host, so no change
    // is counted.
    com->Process_message_Tuning_temperament();
    com->Process_message_Tuning_leader();
    EXPECT_EQ(changes.n, 0);

    box.setSelectedId(3, juce::sendNotificationAsync);
    Pump();
    EXPECT_EQ(p->tuning->temperament, 2);
    EXPECT_EQ(temperament.getIndex(), 2);
    toggle.triggerClick();
    Pump();
    EXPECT_FALSE(leader.get());
    // One host notification per edited binding: the temperament parameter moves to index 2 and
    // leader to false.
    EXPECT_EQ(changes.n, 2);

    // A parameter that disagrees holds a host value on its way to the engine:
    // a read that changed nothing leaves it, and the engine takes it.
    temperament.setValueNotifyingHost(temperament.convertTo0to1(1.0f));
    // Reset after setValueNotifyingHost, because that call itself notifies the listeners.
    changes.n = 0;
    com->Process_message_Tuning_temperament();
    EXPECT_EQ(temperament.getIndex(), 1);
    EXPECT_EQ(changes.n, 0);
    // The pending host value reaches the engine on Pump, and the box follows it to id 2, index 1
    // plus one.
    Pump();
    EXPECT_EQ(p->tuning->temperament, 1);
    EXPECT_EQ(box.getSelectedId(), 2);
    EXPECT_EQ(temperament.getIndex(), 1);

    // Listeners are removed before the local counter goes out of scope.
    temperament.removeListener(&changes);
    leader.removeListener(&changes);
    com->slot("Tuning_temperament").set_widget(nullptr);
    com->slot("Tuning_leader").set_widget(nullptr);
}

TEST_F(Hub, LogWindowShowsTheEngineLogWhileOpen)
{
    juce::Component window;
    {
        // s_MM is written under its mutex, as the engine guards that string with it.
        std::lock_guard<std::mutex> lock(p->tuning->mtx_s_MM);
        p->tuning->s_MM = "90 3C 64";
    }
    com->Met_a_jour_Tuning_s_MM();
    // With no window set, a refresh leaves the document empty; the log is copied only while a
    // window pointer is present.
    EXPECT_EQ(com->Tuning_s_MM_document.getAllContent(), "");
    com->Tuning_s_MM_window = &window;
    com->Met_a_jour_Tuning_s_MM();
    EXPECT_EQ(com->Tuning_s_MM_document.getAllContent(), "90 3C 64");
    // Cleared before the local window goes out of scope.
    com->Tuning_s_MM_window = nullptr;
}
