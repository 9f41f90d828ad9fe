// The manager's tick keeps the two pitch engines of an instance in step.
#include <gtest/gtest.h>

#include "hub/manager.h"
#include "pitch/pitch.h"
#include "plugin/PluginProcessor.h"

TEST(PitchTick, SettingsGoToTheAudioSideAndResultsComeBackOnlyWhenFlagged)
{
    Processor p;
    ASSERT_TRUE(manager_links.pitch_tick);
    Pitch& editor = *p.pitch;
    Pitch& audio = *p.pitch1;

    // A setting not yet applied stays on the editor side.
    editor.fmin = 500.0;
    manager_links.pitch_tick(*p.manager);
    EXPECT_NE(audio.fmin, 500.0);

    editor.af_changes_pitch_to_process();
    manager_links.pitch_tick(*p.manager);
    EXPECT_EQ(audio.fmin, 500.0);
    EXPECT_EQ(editor.settings_changed, 0);

    // Results are copied once the audio side announces them, and the
    // displays are asked to repaint.
    editor.display_changed = 0;
    audio.pitch_detect = 61.5;
    manager_links.pitch_tick(*p.manager);
    EXPECT_NE(editor.pitch_detect, 61.5);
    EXPECT_EQ(editor.display_changed, 0);

    audio.results_changed = 1;
    manager_links.pitch_tick(*p.manager);
    EXPECT_EQ(editor.pitch_detect, 61.5);
    EXPECT_EQ(editor.display_changed, 1);
    EXPECT_EQ(audio.results_changed, 0);
}
