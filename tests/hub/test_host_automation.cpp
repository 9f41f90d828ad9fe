// The six host parameters as a host drives them: automation from the audio
// thread while blocks play, and a change made in the editor, which the host
// must hear of exactly once.
#include <atomic>
#include <thread>

#include "hub/parameters.h"
#include "hub_fixture.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

namespace {

// What a host hears from the instance: one call per parameter change.
struct Host_listener : juce::AudioProcessorListener {
    std::array<std::atomic<int>, Parameters::n_host> changes {};
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        if (index >= 0 && index < Parameters::n_host)
            ++changes[static_cast<std::size_t>(index)];
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    int total() const
    {
        int n = 0;
        for (const auto& c : changes)
            n += c.load();
        return n;
    }
};

void Set(juce::RangedAudioParameter& p, float plain) { p.setValueNotifyingHost(p.convertTo0to1(plain)); }

} // namespace

// A host's audio thread automates four parameters around every block while the
// message thread runs its loop: the engines end on the last values, on both
// sides, and nothing races.
TEST_F(Processor_test, HostAutomationThreadsReachTheEnginesFromTheAudioThread)
{
    auto p = New_processor();
    Parameters& pa = *p->parameters;
    // A fixed number of blocks: the message loop is pumped until the queue
    // runs dry, which it never does while the blocks keep posting.
    std::atomic<bool> done { false };
    std::thread audio([&] {
        Capture quiet;
        for (int i = 0; i < 300; ++i) {
            Set(*pa.Tuning_temperament, static_cast<float>(i % 3));
            Set(*pa.Tuning_i_dim, static_cast<float>(1 + i % 4));
            Set(*pa.Tuning_leader, static_cast<float>(i % 2));
            Set(*pa.Midi_choix_PC, static_cast<float>(i % 100));
            const auto key = static_cast<unsigned char>(48 + i % 24);
            Play(*p, { { 0x90, key, 100 } });
            Play(*p, { { 0x80, key, 0 } });
        }
        Set(*pa.Tuning_temperament, 2);
        Set(*pa.Tuning_i_dim, 3);
        Set(*pa.Tuning_leader, 0);
        Set(*pa.Midi_choix_PC, 42);
        done = true;
    });
    while (!done)
        Pump(5);
    audio.join();
    Pump(50);
    EXPECT_EQ(p->tuning->temperament, 2);
    EXPECT_EQ(p->tuning->i_dim, 3);
    EXPECT_EQ(p->tuning->leader, 0);
    EXPECT_EQ(p->midi->choix_PC, 42);
    // The last dimension's table is built off the threads that asked for it.
    ASSERT_TRUE(p->tuning1->Wait_rational_table(10000));
    std::lock_guard<std::mutex> lock(p->mtx_tuning1);
    EXPECT_EQ(p->tuning1->temperament, 2);
    EXPECT_EQ(p->tuning1->i_dim, 3);
    EXPECT_EQ(p->tuning1->leader, 0);
}

// Each editor widget of a host parameter: one change tells the host once, the
// echo applies nothing again, and no other parameter moves.
TEST_F(Editor_test, AnEditorChangeReachesTheHostOnce)
{
    Host_listener host;
    p->addListener(&host);
    // Every apply of a temperament setting marks the manager's copy: counted
    // here on the way.
    static int applied;
    static void (*saved)(Tuning&);
    saved = tuning_links.manager_changed;
    tuning_links.manager_changed = [](Tuning& t) {
        ++applied;
        if (saved != nullptr)
            saved(t);
    };
    struct Case {
        const char* binding;
        int index;
    };
    const Case cases[] = {
        { "Tuning_temperament", 0 }, { "Tuning_leader", 1 },   { "Tuning_i_dim", 2 },
        { "Tuning_N_keys", 3 },      { "EdSyn_choix_PC", 4 }, { "Midi_choix_PC", 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        juce::Component* w = com->slot(c.binding).widget();
        ASSERT_NE(w, nullptr);
        juce::RangedAudioParameter& param = *p->parameters->host(c.index);
        const float before = param.getValue();
        for (auto& n : host.changes)
            n = 0;
        if (auto* box = dynamic_cast<juce::ComboBox*>(w))
            box->setSelectedItemIndex((box->getSelectedItemIndex() + 1) % box->getNumItems(), juce::sendNotificationSync);
        else if (auto* toggle = dynamic_cast<juce::ToggleButton*>(w)) {
            // A click as the button makes it, without waiting for the message loop.
            toggle->setToggleState(!toggle->getToggleState(), juce::dontSendNotification);
            toggle->onClick();
        }
        else if (auto* slider = dynamic_cast<juce::Slider*>(w))
            slider->setValue(slider->getValue() + 1, juce::sendNotificationSync);
        else if (auto* text = dynamic_cast<juce::TextEditor*>(w)) {
            text->setText(juce::String(text->getText().getIntValue() + 1), true);
            com->slot(c.binding).process_message();
        } else
            FAIL() << "a widget of another kind";
        // The change is applied and pushed; its echo waits in the message
        // loop and must find the engine equal: no setting applied again.
        EXPECT_EQ(host.changes[static_cast<std::size_t>(c.index)].load(), 1);
        applied = 0;
        Pump(20);
        EXPECT_EQ(applied, 0) << "the echo applied the value again";
        EXPECT_EQ(host.changes[static_cast<std::size_t>(c.index)].load(), 1);
        EXPECT_EQ(host.total(), 1);
        EXPECT_NE(param.getValue(), before);
    }
    tuning_links.manager_changed = saved;
    p->removeListener(&host);
}

// A host change that waits for the message thread while the widget of the
// value before it still has its notification to deliver: that read finds
// the value it shows applied and must leave the host's newer one alone, which
// the engine then takes and the widget shows.
TEST_F(Editor_test, AHostValueOnItsWayIsNotUndoneByTheEditor)
{
    Parameters& pa = *p->parameters;
    struct Case {
        const char* binding;
        int index;
        float first, second;  // in the parameter's own units
        int (*member)(Processor&);
    };
    const Case cases[] = {
        { "Tuning_temperament", 0, 2, 3, [](Processor& q) { return q.tuning->temperament; } },
        { "Tuning_i_dim", 2, 1, 3, [](Processor& q) { return q.tuning->i_dim; } },
        { "Tuning_N_keys", 3, 1, 2, [](Processor& q) { return q.tuning->N_keys; } },
        { "EdSyn_choix_PC", 4, 74, 1, [](Processor& q) { return q.edsyn->choix_PC; } },
        { "Midi_choix_PC", 5, 7, 9, [](Processor& q) { return q.midi->choix_PC; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        juce::RangedAudioParameter& param = *pa.host(c.index);
        Set(param, c.first);
        // The message thread applies it: the widget is refreshed, and its
        // notification waits in the message loop.
        pa.Apply_host_changes();
        EXPECT_EQ(c.member(*p), static_cast<int>(c.first));
        // The host's next value, not applied yet; then that notification.
        Set(param, c.second);
        com->slot(c.binding).process_message();
        EXPECT_EQ(param.convertFrom0to1(param.getValue()), c.second) << "the editor undid the host's value";
        Pump(20);
        EXPECT_EQ(param.convertFrom0to1(param.getValue()), c.second);
        EXPECT_EQ(c.member(*p), static_cast<int>(c.second));
        juce::Component* w = com->slot(c.binding).widget();
        if (auto* box = dynamic_cast<juce::ComboBox*>(w))
            EXPECT_EQ(box->getSelectedId() - 1, static_cast<int>(c.second));
        else if (auto* slider = dynamic_cast<juce::Slider*>(w))
            EXPECT_EQ(slider->getValue(), c.second);
        else
            ADD_FAILURE() << "a widget of another kind";
    }
}
