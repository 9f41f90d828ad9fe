#pragma once
// Calls from the sound selection (`Midi`, `EdSyn`) towards what sits on top of
// it: the editor's widgets and the instance's pitch plot. The hub and the plots
// install these once at start-up; a hook left empty does nothing, so the
// selection runs headless and in tests.

class Com;
class EdSyn;

struct Sound_links {
    // Refresh the widget bound under `binding` ("Midi_choix_bank") from its engine.
    // Called on the message thread, only while an editor exists.
    void (*refresh_widget)(Com& com, const char* binding) = nullptr;
    // Enable or disable the widget bound under `binding`; a widget that does
    // not exist (yet) is skipped. Message thread, editor open.
    void (*enable_widget)(Com& com, const char* binding, bool on) = nullptr;
    // Set the octave range that the pitch plot of the sound editor's instance
    // (reached through `EdSyn::processor`, which may be null) shows and apply
    // it (`Tunplot::af_o_min`); works with no editor. Message thread.
    void (*set_plot_octaves)(EdSyn& e, int o_min, int o_max) = nullptr;
};

// One set per loaded bundle; written at start-up only, read from any thread.
extern Sound_links sound_links;
