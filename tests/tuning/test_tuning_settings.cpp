/*
 * Checks the defaults a Tuning sets up in its constructor for both engines, chosen by its second
 * argument, and how its af_ apply methods react to a change. For each method it checks which
 * callbacks in the global tuning_links are called, how values are folded back into range, and what
 * is printed. The Links fixture puts counting lambdas into tuning_links before each test and
 * restores a default Tuning_links afterwards, so its counters are shared by every test of the
 * fixture. Open_editor marks an editor as open by making p_com non-null, and printed text is
 * checked through Capture_stdout and Captured_stdout.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/capture.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

namespace {

// One int field of a Tuning: its name, its value read as int, and the value a newly built Tuning
// should hold.
struct Int_default {
    const char* name;
    int value;
    int expected;
};

// Reads the listed fields of t through the F macro, which turns the member name into a string,
// casts its value to int and pairs it with the expected default. fp is compared with itself here;
// the test checks it against the constructor argument on its own.
std::vector<Int_default> Int_defaults(Tuning& t) {
#define F(m, v) Int_default{#m, static_cast<int>(t.m), v}
    return {
        F(fp, t.fp), F(ch_out_last, -1), F(force_breath, 0), F(vel_last, 50), F(temperament, 0), F(leader, 1),
        F(notes_changed, 1), F(i_dim, 4), F(N_keys, 0), F(M, 20), F(key_min, 60), F(key_ref, 60),
        F(Edit_Temperament, 0), F(N_res, 5), F(opt_select, 1), F(ch_out_min, 0), F(ch_out_max, 15),
        F(opt_adjust_pitch, 0), F(adjust_pitch_dt, 20), F(opt_adjust_key, 0), F(adjust_key_dt, 20),
        F(opt_sustain, 2), F(opt_pre_filter, 1), F(hold, 0), F(latency_dt, 10), F(latency_count, 0),
        F(bite_midi_code, 20), F(breath_max, 0), F(bite_value, 0), F(bite_threshold_1, 1),
        F(bite_threshold_2, 60), F(breath_gain, 64), F(bite_gain, 64), F(bite_ac_gain, 64), F(bend_gain, 64),
        F(key_delay, 8), F(opt_transform_midi_out, 0), F(verbose, 0), F(verbose_MM1, 0), F(verbose_MMpitch1, 0),
        F(verbose_MMtunplot, 0), F(verbose_MMnetplot, 0), F(verbose_MMmusician, 0), F(verbose_MMmanager, 0),
        F(verbose_MMtuning, 0), F(verbose_MMtuning1, 0), F(verbose_MMmidi, 0), F(verbose_MMEC, 0),
        F(verbose_MM2, 0), F(verbose_MM3, 0), F(verbose_MMms1, 0), F(verbose_MMms2, 0),
        F(opt_scan_midicontrol, 0), F(opt_trivial_midi_transmit, 0), F(opt_STM_mode, 0), F(opt_MM_filter, 0),
        F(opt_candidate, 0), F(opt_force_change, 1), F(opt_avoid_same, 0), F(shift_key_min, -7),
        F(shift_key_max, 6), F(best_reson, 0), F(I_key_min, 48), F(I_key_max, 96), F(opt_restrict_D, 0),
        F(ch_in, 0), F(opt_ondrix, 1), F(opt_external_connect, 0), F(id_input, 11), F(id_output, 0),
        F(opt_mute_EC, 0), F(s_MM_changed, 0), F(users_changed, 0), F(EC_run, 0),
    };
#undef F
}

// Builds a Tuning with fp 0 and then fp 1 and checks every default. SCOPED_TRACE tags any failure
// with the fp that caused it.
TEST(TuningDefaults, EveryFieldOfBothEngines) {
    for (int fp : {0, 1}) {
        Tuning t(0, fp);
        SCOPED_TRACE(fp);
        for (const Int_default& d : Int_defaults(t))
            EXPECT_EQ(d.value, d.expected) << d.name;
        EXPECT_EQ(t.fp, fp);
        EXPECT_EQ(t.p_com, nullptr);
        EXPECT_EQ(t.p_quorvel, nullptr);
        EXPECT_EQ(t.p_manager, nullptr);
        EXPECT_EQ(t.p_processor, nullptr);
        EXPECT_EQ(t.Ln_ref, std::vector<int>{0});
        EXPECT_EQ(t.file_name_temperaments, "./List_of_fixed_temperaments.temper");
        EXPECT_EQ(t.col, Plugin_color[0]);
        // All 16 output channels start with no key, held as -1.
        EXPECT_EQ(t.L_ch_out_key, std::vector<int>(16, -1));
        EXPECT_EQ(t.d_pitch, 0.1);
        EXPECT_EQ(t.d_key, 0.7);
        EXPECT_EQ(t.latency, 0.0);
        EXPECT_EQ(t.latency_mean, 0.0);
        EXPECT_EQ(t.latency_sum, 0.0);
        EXPECT_EQ(t.s_MM, "no message yet");
        EXPECT_EQ(t.s_EC, "no message yet");
        EXPECT_FALSE(t.name_server_IP.empty());
        EXPECT_EQ(t.EC, nullptr);
        EXPECT_EQ(t.sender, nullptr);
        EXPECT_EQ(t.th_EC_sender, nullptr);
        EXPECT_TRUE(t.L_users.empty());
        EXPECT_TRUE(t.EC_in.empty());
        // Room for at least 100 entries is already reserved, although the list starts empty.
        EXPECT_GE(t.EC_in.capacity(), 100u);
        EXPECT_TRUE(t.L_midi_messages.empty());
        EXPECT_EQ(t.L_temperament_names.size(), 9u);
        EXPECT_EQ(t.L_TR.size(), 5280u);
        // ASSERT rather than EXPECT, because the indexes below reach 119 and would read past a
        // shorter list.
        ASSERT_EQ(t.L_key_names.size(), 120u);
        EXPECT_EQ(t.L_key_names[0], "C0");
        EXPECT_EQ(t.L_key_names[48], "C4");
        // Names run 12 to an octave from C0, so index 61 is 5 octaves plus one step, which is Db5.
        EXPECT_EQ(t.L_key_names[61], "Db5");
        EXPECT_EQ(t.L_key_names[119], "B9");
    }
}

// The per-channel input tables are filled only when fp is 1; with fp 0 only L_ch_out_key is sized.
TEST(TuningDefaults, PerChannelTablesOnlyOnTheAudioSide) {
    Tuning editor(0, 0), audio(0, 1);
    EXPECT_TRUE(editor.L_mode_ch_in.empty());
    EXPECT_TRUE(editor.L_cc_Ln.empty());
    EXPECT_TRUE(editor.L_cc_ch_in.empty());
    EXPECT_TRUE(editor.L_cc_key_in.empty());
    EXPECT_TRUE(editor.L_cc_lead.empty());
    EXPECT_TRUE(editor.L_dx_ch_in.empty());
    EXPECT_EQ(editor.L_ch_out_key.size(), 16u);

    EXPECT_EQ(audio.L_mode_ch_in, std::vector<int>(16, 0));
    // There are 16 channels, each holding 8 values of -64.
    EXPECT_EQ(audio.L_cc_Ln, std::vector<std::vector<int>>(16, std::vector<int>(8, -64)));
    EXPECT_EQ(audio.L_cc_ch_in, std::vector<int>(16, -1));
    EXPECT_EQ(audio.L_cc_key_in, std::vector<int>(16, -1));
    EXPECT_EQ(audio.L_cc_lead, std::vector<int>(16, 0));
    EXPECT_EQ(audio.L_dx_ch_in, std::vector<double>(16, -10.0));
}

// The colour first comes from the instance number: instance 5 gives Plugin_color[1]. After
// af_ch_in runs, the colour follows L_colors_ch for the input channel.
TEST(TuningDefaults, ColourFollowsInstanceThenInputChannel) {
    Tuning t(5, 0);
    EXPECT_EQ(t.col, Plugin_color[1]);
    t.ch_in = 3;
    t.af_ch_in();
    EXPECT_EQ(t.col, static_cast<uint32_t>(L_colors_ch[3]));
}

// Records what the engine asks of the manager, the plots and the widgets.
struct Links : ::testing::Test {
    // These are static because the lambdas installed in SetUp capture nothing and can reach only
    // static storage.
    static inline int manager = 0, redraw = 0;
    static inline std::vector<std::string> refreshed;
    static inline std::map<std::string, bool> enabled;
    // -1 means edit_temperament_plots was never called; otherwise it holds the bool it was given,
    // as 0 or 1.
    static inline int plots_editing = -1;
    int com_stand_in = 0;

    void SetUp() override {
        // The counters must be reset here because statics keep their values from one test to the
        // next.
        manager = redraw = 0;
        refreshed.clear();
        enabled.clear();
        plots_editing = -1;
        tuning_links.manager_changed = [](Tuning&) { ++manager; };
        tuning_links.redraw_plots = [](Tuning&) { ++redraw; };
        tuning_links.refresh_widget = [](Tuning&, const char* b) { refreshed.push_back(b); };
        tuning_links.enable_widget = [](Tuning&, const char* b, bool on) { enabled[b] = on; };
        tuning_links.edit_temperament_plots = [](Tuning&, bool e) { plots_editing = e; };
    }
    // Restoring default links keeps tests outside this fixture from calling these recording
    // lambdas.
    void TearDown() override { tuning_links = Tuning_links{}; }
    // An editor is open: the engine only tests the hub pointer for null.
    void Open_editor(Tuning& t) { t.p_com = reinterpret_cast<Com*>(&com_stand_in); }
};

// Sorts apply methods by what they ask for. The first group only calls manager_changed, the second
// also calls redraw_plots, and af_opt_select calls neither but sets notes_changed to 2.
TEST_F(Links, ApplyMethodsThatOnlyRaiseTheManagerFlag) {
    Tuning t(0, 0);
    using Af = void (Tuning::*)();
    for (Af af : {&Tuning::af_leader, &Tuning::af_mem, &Tuning::af_hold, &Tuning::af_opt_pre_filter,
                  &Tuning::af_transform_midi_out, &Tuning::af_ChangeChord, &Tuning::af_shift_key_min,
                  &Tuning::af_opt_mute_EC}) {
        // The counters are reset on each pass, so every method is held to exactly one call.
        manager = redraw = 0;
        (t.*af)();
        EXPECT_EQ(manager, 1);
        EXPECT_EQ(redraw, 0);
    }
    for (Af af : {&Tuning::af_N_keys, &Tuning::af_col, &Tuning::af_i_dim}) {
        manager = redraw = 0;
        (t.*af)();
        EXPECT_EQ(manager, 1);
        EXPECT_EQ(redraw, 1);
    }
    manager = 0;
    t.notes_changed = 0;
    t.af_opt_select();
    EXPECT_EQ(t.notes_changed, 2);
    EXPECT_EQ(manager, 0);
}

// The bound that was just set is clamped into 0..15 and then moved onto the other bound if it
// crosses it. A min of 9 over a max of 4 becomes 4, and a max of 3 under a min of 5 becomes 5.
TEST_F(Links, OutputChannelBoundsAreFoldedBack) {
    struct Case {
        int min, max;
        bool set_min;
        int want_min, want_max;
    };
    const Case cases[] = {
        {-2, 15, true, 0, 15}, {9, 4, true, 4, 4}, {0, 20, false, 0, 15},
        {5, 3, false, 5, 5},   {3, 9, true, 3, 9}, {0, -4, false, 0, 0},
    };
    for (const Case& c : cases) {
        for (bool editor : {true, false}) {
            Tuning t(0, 0);
            if (editor)
                Open_editor(t);
            refreshed.clear();
            t.ch_out_min = c.min;
            t.ch_out_max = c.max;
            c.set_min ? t.af_ch_out_min() : t.af_ch_out_max();
            EXPECT_EQ(t.ch_out_min, c.want_min) << c.min << " " << c.max;
            EXPECT_EQ(t.ch_out_max, c.want_max) << c.min << " " << c.max;
            // A widget is refreshed once only when a value was changed and an editor is open;
            // otherwise nothing is refreshed.
            const bool corrected = c.want_min != c.min || c.want_max != c.max;
            EXPECT_EQ(refreshed.size(), (editor && corrected) ? 1u : 0u);
        }
    }
}

// The same folding is held in 24..96. A min of 10 becomes 24, and a max of 40 under a min of 48
// becomes 48.
TEST_F(Links, KeyRangeOfTheChordChangeIsHeldIn24To96) {
    struct Case {
        int min, max;
        bool set_min;
        int want_min, want_max;
    };
    const Case cases[] = {
        {10, 96, true, 24, 96},  {100, 96, true, 96, 96}, {48, 100, false, 48, 96},
        {48, 40, false, 48, 48}, {50, 60, true, 50, 60},
    };
    for (const Case& c : cases) {
        Tuning t(0, 0);
        t.I_key_min = c.min;
        t.I_key_max = c.max;
        c.set_min ? t.af_I_key_min() : t.af_I_key_max();
        EXPECT_EQ(t.I_key_min, c.want_min);
        EXPECT_EQ(t.I_key_max, c.want_max);
    }
}

// ch_in 16 prints a message naming the value and becomes 15, and the colour then follows channel
// 15; -1 becomes 0.
TEST_F(Links, InputChannelOutOfRangeIsClampedWithAMessage) {
    Tuning t(0, 0);
    t.ch_in = 16;
    Capture_stdout();
    t.af_ch_in();
    EXPECT_NE(Captured_stdout().find("ch_in=16"), std::string::npos);
    EXPECT_EQ(t.ch_in, 15);
    EXPECT_EQ(t.col, static_cast<uint32_t>(L_colors_ch[15]));
    t.ch_in = -1;
    Capture_stdout();
    t.af_ch_in();
    // The printed text is taken only to clear the capture; only the clamp is checked.
    Captured_stdout();
    EXPECT_EQ(t.ch_in, 0);
}

// With fp 1, each of these methods prints its error and returns without calling any link or
// changing temperament.
TEST_F(Links, AudioSideRefusesEditorOnlyOperations) {
    Tuning t(0, 1);
    Open_editor(t);
    struct Case {
        void (Tuning::*op)();
        const char* message;
    };
    const Case cases[] = {
        {&Tuning::af_temperament, "*** Error,Tuning::af_temperament() is forbidden for Processor)"},
        {&Tuning::Adjust_pitch, "*** Error,Tuning::Adjust_pitch() is forbidden for Processor)"},
        {&Tuning::Adjust_key, "*** Error,Tuning::Adjust_key() is forbidden for Processor)"},
    };
    t.temperament = 3;
    for (const Case& c : cases) {
        Capture_stdout();
        (t.*c.op)();
        // The whole output must match exactly, with no trailing newline.
        EXPECT_EQ(Captured_stdout(), c.message);
    }
    EXPECT_EQ(manager, 0);
    EXPECT_EQ(redraw, 0);
    EXPECT_TRUE(enabled.empty());
    EXPECT_EQ(t.temperament, 3);
    // On the editor side the two adjustments do nothing.
    Tuning e(0, 0);
    Capture_stdout();
    e.Adjust_pitch();
    e.Adjust_key();
    EXPECT_EQ(Captured_stdout(), "");
}

TEST_F(Links, TemperamentSwitchesTheEditorBetweenAdaptiveAndFixed) {
    Tuning t(0, 0);
    // No editor: no widget, but the audio side still has to receive it.
    t.af_temperament();
    EXPECT_EQ(manager, 1);
    EXPECT_TRUE(enabled.empty());
    manager = redraw = 0;

    // With an editor open and fixed temperament 7, the fixed-temperament widgets are enabled and
    // the adaptive ones disabled. Edit_Temperament stays 1 and the plots are redrawn.
    Open_editor(t);
    t.temperament = 7;
    t.Edit_Temperament = 1;
    t.af_temperament();
    EXPECT_TRUE(enabled["Tuning_Center_Temperament"]);
    EXPECT_TRUE(enabled["Tuning_Edit_Temperament"]);
    EXPECT_TRUE(enabled["Tuning_n7m_shift"]);
    EXPECT_FALSE(enabled["Tuning_N_keys"]);
    EXPECT_FALSE(enabled["Tuning_Adjust_key_min"]);
    EXPECT_EQ(t.Edit_Temperament, 1);
    EXPECT_EQ(manager, 1);
    EXPECT_EQ(redraw, 1);

    // Temperament 0, the adaptive one, swaps the widgets back, clears Edit_Temperament, takes the
    // plots out of editing and refreshes the edit widget.
    t.temperament = 0;
    t.af_temperament();
    EXPECT_FALSE(enabled["Tuning_Center_Temperament"]);
    EXPECT_FALSE(enabled["Tuning_n3p_shift"]);
    EXPECT_TRUE(enabled["Tuning_N_keys"]);
    EXPECT_TRUE(enabled["Tuning_Adjust_key_min"]);
    EXPECT_EQ(t.Edit_Temperament, 0);
    EXPECT_EQ(plots_editing, 0);
    EXPECT_EQ(refreshed, std::vector<std::string>{"Tuning_Edit_Temperament"});
}

// An edit ends when the adaptive temperament replaces a fixed one, editor or
// not; the temperament in force applied again, or a fixed one for another,
// leaves it and the plots as they are.
TEST_F(Links, OnlyTheAdaptiveTemperamentReplacingAFixedOneEndsAnEdit) {
    struct Case {
        bool editor;
        int from, to;
        bool ends;
    };
    const Case cases[] = {
        {false, 4, 0, true}, {true, 4, 0, true},  {false, 0, 0, false},
        {true, 0, 0, false}, {true, 4, 7, false}, {false, 4, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + (c.editor ? ", editor" : ", no editor"));
        Tuning t(0, 0);
        if (c.editor)
            Open_editor(t);
        // The first af_temperament puts from in force. The edit flag is then raised by hand, so
        // only the second call decides whether the edit ends.
        t.temperament = c.from;
        t.af_temperament();
        t.Edit_Temperament = 1;
        manager = 0;
        refreshed.clear();
        plots_editing = -1;
        t.temperament = c.to;
        t.af_temperament();
        EXPECT_EQ(t.Edit_Temperament, c.ends ? 0 : 1);
        EXPECT_EQ(plots_editing, c.ends ? 0 : -1);
        EXPECT_EQ(refreshed, c.ends && c.editor ? std::vector<std::string>{"Tuning_Edit_Temperament"}
                                                : std::vector<std::string>{});
        // manager_changed is called on every switch, whether or not an edit ends.
        EXPECT_EQ(manager, 1);
    }
}

// Indexes of 9 or more, or below 0, lie outside the 9 names. Each one prints a message naming it
// and resets temperament to 0.
TEST_F(Links, TemperamentIndexPastTheListFallsBackToAdaptive) {
    Quorvel q(0);
    for (int bad : {9, 42, -1}) {
        Tuning t(0, 0);
        t.p_quorvel = &q;
        t.temperament = bad;
        Capture_stdout();
        t.af_temperament();
        EXPECT_NE(Captured_stdout().find("temperament " + std::to_string(bad)),
                  std::string::npos);
        EXPECT_EQ(t.temperament, 0);
    }
    // The audio side meets it when a note is tuned.
    Tuning a(0, 1);
    a.p_quorvel = &q;
    a.temperament = 12;
    std::vector<int> L_n;
    double dis;
    Capture_stdout();
    // Tuning key 60 while temperament is 12 prints the same message and resets temperament to 0.
    a.Get_pitch(60, L_n, dis);
    EXPECT_NE(Captured_stdout().find("temperament 12"), std::string::npos);
    EXPECT_EQ(a.temperament, 0);
}

// i_dim -1 becomes 0 and 7 becomes 5, each with a message. M and the 5280 entries of L_TR keep
// their values from construction.
TEST_F(Links, LatticeDimensionOutOfRangeIsClampedWithAMessage) {
    Tuning t(0, 0);
    for (auto [bad, want, M] : {std::tuple{-1, 0, 20}, std::tuple{7, 5, 20}}) {
        t.i_dim = bad;
        Capture_stdout();
        t.af_i_dim();
        EXPECT_NE(Captured_stdout().find("i_dim = " + std::to_string(bad)),
                  std::string::npos);
        EXPECT_EQ(t.i_dim, want);
        EXPECT_EQ(t.M, M);
        EXPECT_EQ(t.L_TR.size(), 5280u);
    }
}

// ec_apply runs only once an editor is open. EC_send_name with a null EC prints its reason when
// opt_external_connect is set and nothing when it is not, and ec_send_name is never reached.
TEST_F(Links, ExternalConnectionNeedsAnEditorAndAClient) {
    // These are static so the capture-less lambdas can reach them, and reset because a static
    // local keeps its value across runs of the test.
    static int applied = 0, sent = 0;
    applied = sent = 0;
    tuning_links.ec_apply = [](Tuning&) { ++applied; };
    tuning_links.ec_send_name = [](Tuning&) { ++sent; };
    Tuning t(0, 0);
    t.opt_external_connect = 1;
    t.af_opt_external_connect();
    EXPECT_EQ(applied, 0);
    Open_editor(t);
    t.af_opt_external_connect();
    EXPECT_EQ(applied, 1);

    Capture_stdout();
    t.EC_send_name();
    EXPECT_EQ(Captured_stdout(), "We can not send, because EC is nullptr\n");
    t.opt_external_connect = 0;
    Capture_stdout();
    t.EC_send_name();
    EXPECT_EQ(Captured_stdout(), "");
    EXPECT_EQ(sent, 0);
}

// Select_notes_from_ch_in copies the notes whose ch_in matches, in list order, so the note on
// channel 2 is left out.
TEST(TuningSelect, NotesOfOneInputChannelInListOrder) {
    Tuning t(0, 0);
    std::vector<Note> list(4), out;
    list[0].ch_in = 1;
    list[0].key_in = 60;
    list[1].ch_in = 2;
    list[2].ch_in = 1;
    list[2].key_in = 64;
    list[3].ch_in = 1;
    list[3].key_in = 67;
    t.Select_notes_from_ch_in(list, out, 1);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].key_in, 60);
    EXPECT_EQ(out[1].key_in, 64);
    EXPECT_EQ(out[2].key_in, 67);
}

} // namespace
