// The editor opened and closed again and again while another thread plays
// MIDI into the instance, as a host's audio thread does.
#include <atomic>
#include <thread>

#include "hub_fixture.h"
#include "tuning/tuning.h"

TEST_F(Processor_test, EditorThreadsOpenAndCloseWhileMidiPlays)
{
    Ignore_x_errors();
    auto p = New_processor();
    std::atomic<bool> run { true };
    // Plays note-on then note-off, cycling the key from 48 up to 72 and wrapping back to 48, until
    // run is cleared.
    std::thread audio([&] {
        int key = 48;
        while (run) {
            Play(*p, { { 0x90, static_cast<unsigned char>(key), 100 } });
            Play(*p, { { 0x80, static_cast<unsigned char>(key), 0 } });
            key = key == 72 ? 48 : key + 1;
        }
    });
    for (int i = 0; i < 50; ++i) {
        std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
        auto* com = static_cast<Editor*>(editor.get())->p_com;
        ASSERT_EQ(p->p_com, com);
        // The combo box shows channel plus one: at i = 17, ch_in is 1 and the selected id is 2.
        p->tuning->ch_in = i % 16;
        com->Met_a_jour_Tuning_ch_in();
        // The message loop runs longer on every tenth pass here, and at the fifth of each ten
        // after closing, so posted calls run both while open and while closed.
        Pump(i % 10 == 0 ? 120 : 0);
        EXPECT_EQ(com->Tuning_ch_in->getSelectedId(), i % 16 + 1);
        editor.reset();
        EXPECT_EQ(p->p_com, nullptr);
        EXPECT_EQ(p->tuning->p_com, nullptr);
        EXPECT_EQ(p->manager->p_com, nullptr);
        EXPECT_TRUE(p->manager_timer->running());
        Pump(i % 10 == 5 ? 120 : 0);
    }
    // Stop and join the audio thread, then drain posted calls before the processor is destroyed.
    run = false;
    audio.join();
    Pump();
    p.reset();
}
