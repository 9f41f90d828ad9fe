// The manager's tick and copies, its resets and replayed notes, and its
// print-out, on processors played in this process without an editor.
#include <atomic>
#include <set>
#include <thread>

#include "hub_fixture.h"
#include "sound/synth_processor.h"
#include "tuning/note_output.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

namespace {

// Ticks by hand: the processor's own timer is stopped.
class Manager_test : public Processor_test {
protected:
    void SetUp() override
    {
        p = New_processor();
        p->Stop_manager_timer();
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            p->manager->Loop_manager();
    }
    Messages Queued()
    {
        std::lock_guard<std::mutex> lock(p->manager->mtx_L_midi_messages);
        return p->manager->L_midi_messages;
    }
    std::unique_ptr<Processor> p;
};

Note Make_note(int ch_in, int key_in, std::vector<int> L_n, int vel, int ch_out = 0)
{
    Note n;
    n.ch_in = ch_in;
    n.key_in = key_in;
    n.L_n = std::move(L_n);
    n.vel = vel;
    n.ch_out = ch_out;
    n.key_out = key_in;
    n.pitch_out = key_in + 0.25;
    return n;
}

// A block played by the tick itself, where it hands over to the pitch engine:
// between its copy of the notes and the remote map's requests, as the audio
// thread plays one while the tick runs.
class Between_copy_and_requests {
public:
    Between_copy_and_requests(Processor& q, const char* block)
    {
        playing = &q;
        text = block;
        saved = manager_links.pitch_tick;
        manager_links.pitch_tick = [](Manager& m) {
            if (playing != nullptr)
                Play(*playing, Parse(text));
            playing = nullptr;
            if (saved != nullptr)
                saved(m);
        };
    }
    ~Between_copy_and_requests()
    {
        manager_links.pitch_tick = saved;
        playing = nullptr;
    }
    Between_copy_and_requests(const Between_copy_and_requests&) = delete;
    Between_copy_and_requests& operator=(const Between_copy_and_requests&) = delete;

private:
    static inline Processor* playing = nullptr;
    static inline const char* text = "";
    static inline void (*saved)(Manager&) = nullptr;
};

} // namespace

TEST_F(Manager_test, SettingsReachTheAudioSideOnTheNextTick)
{
    Ticks(1);  // the first tick copies everything
    EXPECT_EQ(p->manager->changed, 0);
    Tuning& te = *p->tuning;
    te.ch_out_min = 2;
    te.ch_out_max = 5;
    te.opt_sustain = 1;
    te.temperament = 1;
    te.af_temperament();
    EXPECT_EQ(p->manager->changed, 1);
    EXPECT_NE(p->tuning1->ch_out_max, 5);
    Ticks(1);
    EXPECT_EQ(p->manager->changed, 0);
    EXPECT_EQ(p->tuning1->ch_out_min, 2);
    EXPECT_EQ(p->tuning1->ch_out_max, 5);
    EXPECT_EQ(p->tuning1->opt_sustain, 1);
    EXPECT_EQ(p->tuning1->temperament, 1);
}

TEST_F(Manager_test, ANewDimensionSwapsInTheAudioSidesTable)
{
    Ticks(1);
    p->tuning->i_dim = 2;
    p->tuning->af_i_dim();
    Ticks(1);
    // Built off the message thread, swapped in when ready.
    ASSERT_TRUE(p->tuning1->Wait_rational_table(10000));
    std::lock_guard<std::mutex> lock(p->mtx_tuning1);
    EXPECT_EQ(p->tuning1->i_dim, 2);
    EXPECT_EQ(p->tuning1->L_TR, Tuning::Build_rational_table(2).L_TR);
    EXPECT_EQ(p->tuning1->L_TR, p->tuning->L_TR);
}

TEST_F(Manager_test, NotesAndFiguresComeBackFromTheAudioSide)
{
    Ticks(1);
    Play(*p, Parse("90 3C 64, 90 40 64"));
    EXPECT_GE(p->tuning1->notes_changed, 1);
    Ticks(1);
    EXPECT_EQ(p->tuning1->notes_changed, 0);
    ASSERT_EQ(p->quorvel->L_notes.size(), 2u);
    EXPECT_EQ(p->quorvel->L_notes[0].key_in, 60);
    EXPECT_EQ(p->tuning->vel_last, p->tuning1->vel_last);

    // Latency alone is copied on the tenth ticks only, then restarts at 0.
    p->manager->tick = 0;
    p->tuning1->latency = 0.5;
    Ticks(9);
    EXPECT_NE(p->tuning->latency, 0.5);
    Ticks(1);
    EXPECT_EQ(p->tuning->latency, 0.5);
    EXPECT_EQ(p->tuning1->latency, 0.0);
}

TEST_F(Manager_test, TheReferenceResetsAfterThirtyOneSilentTicks)
{
    Ticks(25);  // past the first tick's copies and those of tick 20
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        quorvel1->Ln_min = { 1, 1 };
        quorvel1->pitch_Ln_min = 63.86;
    }
    p->tuning1->key_min = 63;
    p->manager->idle = 0;
    Ticks(30);
    EXPECT_EQ(quorvel1->Ln_min, std::vector<int>({ 1, 1 }));
    Ticks(1);
    EXPECT_EQ(quorvel1->Ln_min, std::vector<int>({ 0 }));
    EXPECT_EQ(quorvel1->pitch_Ln_min, 60.0);
    EXPECT_EQ(p->tuning1->key_min, 60);
    EXPECT_EQ(p->manager->idle, 0);
    Ticks(1);
    EXPECT_EQ(p->tuning->key_min, 60);

    // A sounding note keeps the reference and the count at 0.
    Play(*p, Parse("90 40 64"));
    Ticks(40);
    EXPECT_EQ(p->manager->idle, 0);
    // Switched off, silence never resets.
    Play(*p, Parse("80 40 00"));
    p->manager->opt_ajust_pitch = 0;
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        quorvel1->Ln_min = { 2 };
    }
    Ticks(40);
    EXPECT_EQ(quorvel1->Ln_min, std::vector<int>({ 2 }));
}

TEST_F(Manager_test, AReferenceOrColourChangedInTheEditorSurvivesTheAudioSidesNewsOfTheSameTick)
{
    // The audio side has news for the next tick (a note played, or the reset
    // of a silent lattice) just after the user shifts the fixed temperament
    // by a fifth or picks a colour: the change reaches the audio side, and
    // the editor keeps it.
    struct News {
        const char* what;
        void (*make)(Processor&);
    };
    const News cases[] = {
        { "a note", [](Processor& q) { Play(q, Parse("90 3C 64")); } },
        { "the silent reset", [](Processor& q) { q.manager->Reset_pitch(); } },
    };
    for (const News& news : cases) {
        SCOPED_TRACE(news.what);
        SetUp();
        Tuning& te = *p->tuning;
        te.temperament = 1;
        te.af_temperament();
        Ticks(1);
        const std::vector<int> ref = te.Ln_ref;
        const int key = te.key_ref;
        const std::uint32_t colour = te.col ^ 0x00ffffffu;

        te.col = colour;
        te.n3p_shift();
        news.make(*p);
        ASSERT_GE(p->tuning1->notes_changed, 1);
        Ticks(1);

        EXPECT_NE(te.Ln_ref, ref);
        EXPECT_NE(te.key_ref, key);
        EXPECT_EQ(te.col, colour);
        EXPECT_EQ(p->tuning1->Ln_ref, te.Ln_ref);
        EXPECT_EQ(p->tuning1->key_ref, te.key_ref);
        EXPECT_EQ(p->tuning1->col, colour);
        // With nothing pending in the editor, the audio side's figures still come back.
        p->tuning1->vel_last = 77;
        p->tuning1->notes_changed = 1;
        Ticks(1);
        EXPECT_EQ(te.vel_last, 77);
        EXPECT_EQ(te.Ln_ref, p->tuning1->Ln_ref);
    }
}

TEST_F(Manager_test, EveryFieldCarriedBothWaysKeepsTheChangeOfTheSideThatMadeIt)
{
    // The musician changes a field in the editor, then the audio side has
    // news in the same tick that does not touch that field (a breath, a
    // bite under its threshold): the change reaches the audio side and the
    // editor keeps it.
    struct Editor_change {
        const char* field;
        void (*make)(Tuning&);
        const char* news;
        bool (*kept)(const Tuning& te, const Tuning& ta);
    };
    const char* breath = "B0 02 40";
    const char* bite = "B0 14 01";
    const Editor_change cases[] = {
        { "hold", [](Tuning& t) { t.hold = 1; t.af_hold(); }, breath,
          [](const Tuning& te, const Tuning& ta) { return te.hold == 1 && ta.hold == 1; } },
        { "pre-filter", [](Tuning& t) { t.opt_pre_filter = 0; t.af_opt_pre_filter(); }, breath,
          [](const Tuning& te, const Tuning& ta) { return te.opt_pre_filter == 0 && ta.opt_pre_filter == 0; } },
        { "key_min", [](Tuning& t) { t.key_min = 57; t.af_shift_key_min(); }, breath,
          [](const Tuning& te, const Tuning& ta) { return te.key_min == 57 && ta.key_min == 57; } },
        { "key_ref and Ln_ref", [](Tuning& t) { t.n3p_shift(); }, breath,
          [](const Tuning& te, const Tuning& ta) {
              return te.Ln_ref != std::vector<int> { 0 } && ta.Ln_ref == te.Ln_ref && ta.key_ref == te.key_ref;
          } },
        { "colour", [](Tuning& t) { t.col = 0xff123456u; t.af_hold(); }, breath,
          [](const Tuning& te, const Tuning& ta) { return te.col == 0xff123456u && ta.col == 0xff123456u; } },
        { "vel_last", [](Tuning& t) { t.vel_last = 99; t.af_hold(); }, bite,
          [](const Tuning& te, const Tuning& ta) { return te.vel_last == 99 && ta.vel_last == 99; } },
        { "breath_max", [](Tuning& t) { t.breath_max = 98; t.af_hold(); }, bite,
          [](const Tuning& te, const Tuning& ta) { return te.breath_max == 98 && ta.breath_max == 98; } },
    };
    for (const Editor_change& c : cases) {
        SCOPED_TRACE(c.field);
        SetUp();
        Tuning& te = *p->tuning;
        te.temperament = 1;
        te.af_temperament();
        Ticks(1);
        c.make(te);
        Play(*p, Parse(c.news));
        ASSERT_GE(p->tuning1->notes_changed, 1);
        Ticks(1);
        EXPECT_TRUE(c.kept(te, *p->tuning1));
        Ticks(3);
        EXPECT_TRUE(c.kept(te, *p->tuning1));
    }
}

TEST_F(Manager_test, WhatTheAudioSideChangesReachesTheEditorAndTheLaterOfTwoChangesWins)
{
    Tuning& te = *p->tuning;
    Tuning& ta = *p->tuning1;
    Ticks(1);

    // The bite toggles hold on the audio side: the editor shows it, even
    // while it has a change of its own waiting.
    te.leader = 0;
    te.af_leader();
    Play(*p, Parse("B0 14 05"));
    ASSERT_EQ(ta.hold, 1);
    Ticks(1);
    EXPECT_EQ(te.hold, 1);
    EXPECT_EQ(ta.leader, 0);
    Play(*p, Parse("B0 14 00, B0 14 05"));
    Ticks(1);
    EXPECT_EQ(te.hold, 0);
    EXPECT_EQ(ta.hold, 0);

    // Both sides change the same field in one tick: the later change stays.
    te.vel_last = 90;
    te.af_hold();
    Play(*p, Parse("B0 02 1E"));
    Ticks(1);
    EXPECT_EQ(te.vel_last, 30);
    EXPECT_EQ(ta.vel_last, 30);
    Play(*p, Parse("B0 02 28"));
    te.vel_last = 91;
    te.af_hold();
    Ticks(1);
    EXPECT_EQ(te.vel_last, 91);
    EXPECT_EQ(ta.vel_last, 91);

    // The silent lattice's reset moves key_min: the editor takes it.
    te.key_min = 58;
    te.af_shift_key_min();
    Ticks(1);
    ASSERT_EQ(ta.key_min, 58);
    p->manager->Reset_pitch();
    Ticks(1);
    EXPECT_EQ(te.key_min, 60);

    // The editor's own field is older than the audio side's change, though
    // the editor applied another setting after both: the audio side's stays.
    te.key_min = 58;
    te.af_shift_key_min();
    Ticks(1);
    ASSERT_EQ(ta.key_min, 58);
    te.key_min = 61;
    te.Mark_changed(Tuning::carried_key_min);
    p->manager->Reset_pitch();
    te.leader = 1;
    te.af_leader();
    Ticks(1);
    EXPECT_EQ(te.key_min, 60);
    EXPECT_EQ(ta.key_min, 60);
}

TEST_F(Manager_test, ARestoredProjectsSettingsAreTheLatestChange)
{
    // The bite held the notes on the audio side; the project then restored
    // holds none: it wins, though it sets hold back to what both last held.
    Tuning& te = *p->tuning;
    Tuning& ta = *p->tuning1;
    Ticks(1);
    Play(*p, Parse("B0 14 05"));
    ASSERT_EQ(ta.hold, 1);
    const std::string state = "<Params Tuning_hold=\"0\" Tuning_opt_pre_filter=\"1\"/>";
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(state), b);
    p->setStateInformation(b.getData(), static_cast<int>(b.getSize()));
    Pump();
    Ticks(1);
    EXPECT_EQ(ta.hold, 0);
    EXPECT_EQ(te.hold, 0);
}

TEST_F(Manager_test, AnAudioSideChangeBetweenTheTwoCopiesOfATickIsNotOverwritten)
{
    Tuning& te = *p->tuning;
    Tuning& ta = *p->tuning1;
    Ticks(1);
    te.temperament = 1;
    te.af_temperament();
    // The tick's first half has run; a breath and a move of the shared
    // reference come before its second half (or before a host change is
    // handed over at once).
    p->manager->Data_processor_to_manager();
    Play(*p, Parse("90 40 64, B0 02 21"));
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        quorvel1->Ln_min = { 1, 1 };
        quorvel1->pitch_Ln_min = 63.86;
        for (Tuning* t : quorvel1->L_tunings)
            t->key_min = 63;
    }
    p->manager->Data_manager_to_processor();
    // The copy's notes come with the reference they are relative to.
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        EXPECT_EQ(p->quorvel->Ln_min, quorvel1->Ln_min);
        ASSERT_EQ(p->quorvel->L_notes.size(), quorvel1->L_notes.size());
        for (size_t i = 0; i < quorvel1->L_notes.size(); ++i)
            EXPECT_EQ(p->quorvel->L_notes[i].L_n, quorvel1->L_notes[i].L_n);
    }
    EXPECT_EQ(ta.temperament, 1);
    EXPECT_EQ(ta.vel_last, 0x21);
    EXPECT_EQ(ta.key_min, 63);
    EXPECT_EQ(quorvel1->Ln_min, std::vector<int>({ 1, 1 }));
    EXPECT_EQ(quorvel1->pitch_Ln_min, 63.86);
    Ticks(1);
    EXPECT_EQ(te.vel_last, 0x21);
    EXPECT_EQ(te.key_min, 63);
    EXPECT_EQ(p->quorvel->Ln_min, std::vector<int>({ 1, 1 }));
}

TEST_F(Manager_test, ResetPitchLeavesASoundingLatticeAlone)
{
    Play(*p, Parse("90 3C 64"));
    std::vector<int> before;
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        quorvel1->Ln_min = { 1, 1 };
        before = quorvel1->Ln_min;
    }
    p->manager->Reset_pitch();
    EXPECT_EQ(quorvel1->Ln_min, before);
}

// The reset is acted on by the block that reaches it, on the notes as they
// sound then: not on the editor's copy, which may hold a note released since
// (its note-on would start it again) and lack one begun since.
TEST_F(Manager_test, ResetEndsWhatSoundsWhenTheBlockActsNotWhatTheCopyHeld)
{
    struct Case {
        const char* name;
        int pre_filter, hold;
    };
    const Case cases[] = { { "pre-filter on", 1, 0 }, { "pre-filter off", 0, 0 }, { "pre-filter off, held", 0, 1 },
                           { "pre-filter on, held", 1, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p = New_processor();
        p->Stop_manager_timer();
        p->tuning1->opt_pre_filter = c.pre_filter;
        Play(*p, Parse("90 3C 64, 90 43 64"));
        Ticks(1);
        ASSERT_EQ(p->quorvel->L_notes.size(), 2u);
        // Released and begun after the tick's copy, before the reset.
        p->tuning1->hold = 0;
        Play(*p, Parse("80 3C 00, 90 40 64"));
        p->tuning1->hold = c.hold;
        p->manager->Reset_notes();
        const Messages out = Play(*p, {});
        std::multiset<std::pair<int, int>> ons, offs;
        for (const Bytes& m : out) {
            if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0)
                ons.emplace(m[0] & 0x0F, m[1]);
            if (m.size() == 3 && (m[0] & 0xF0) == 0x80)
                offs.emplace(m[0] & 0x0F, m[1]);
        }
        EXPECT_TRUE(ons.empty()) << "the reset started a note: " << Hex(out);
        EXPECT_EQ(offs.size(), 2u) << "G and E end, nothing else: " << Hex(out);
        std::lock_guard<std::mutex> q(mtx_quorvel);
        EXPECT_TRUE(quorvel1->L_notes.empty());
    }
}

// Each instance ends only the notes it plays, at its own next block: a
// release of another instance's note would start a note there.
TEST_F(Manager_test, ResetAllNotesEndsEveryInstancesNotesAndStartsNone)
{
    auto second = New_processor();
    second->Stop_manager_timer();
    Play(*p, Parse("90 3C 64"));
    Play(*second, Parse("91 40 64, 92 43 64"));
    p->manager->Reset_all_notes();
    Play(*p, {});
    EXPECT_EQ(quorvel1->L_notes.size(), 2u) << "the first instance ended the second's notes";
    Play(*second, {});
    EXPECT_TRUE(quorvel1->L_notes.empty());
}

TEST_F(Manager_test, QueuedReleasesEndTheNotesAtTheNextBlock)
{
    Play(*p, Parse("90 3C 64, 90 43 64"));
    Ticks(1);
    ASSERT_EQ(p->quorvel->L_notes.size(), 2u);
    // A note of another instance in the copy is not this instance's to end.
    auto other = New_processor();
    other->Stop_manager_timer();
    Play(*other, Parse("91 40 64"));
    Ticks(1);
    ASSERT_EQ(p->quorvel->L_notes.size(), 3u);
    p->manager->Reset_notes();
    EXPECT_EQ(Queued().size(), 1u);
    Play(*p, {});
    Ticks(1);
    ASSERT_EQ(p->quorvel->L_notes.size(), 1u);
    EXPECT_EQ(p->quorvel->L_notes[0].key_in, 0x40);
    EXPECT_EQ(quorvel1->L_notes.size(), 1u);
    EXPECT_TRUE(Queued().empty());
}

// The audio thread plays on while a tick runs: a block that starts a note
// and then raises a request on the remote map comes after the tick's first
// copy of the notes. The request acts on the notes as that block left them.
TEST_F(Manager_test, ARequestRaisedWhileTheTickRunsActsOnTheNotesItsBlockLeft)
{
    const juce::File dir = juce::File::createTempFile("_requests");
    ASSERT_TRUE(dir.createDirectory());
    struct Case {
        const char* request;
        const char* block;  // the note E, then the pad
        void (*check)(Processor&, const juce::File& chords);
    };
    const Case cases[] = {
        { "save chord 1", "90 40 64, 99 27 64",
          [](Processor&, const juce::File& chords) {
              const juce::String saved = chords.getChildFile("list_notes_1.chord").loadFileAsString();
              EXPECT_TRUE(saved.contains("size=2\n")) << saved;
              EXPECT_TRUE(saved.contains(" key_in=64\n")) << saved;
          } },
        { "reset notes", "90 40 64, 99 33 64",
          [](Processor& q, const juce::File&) {
              Play(q, {});
              std::lock_guard<std::mutex> lock(mtx_quorvel);
              EXPECT_TRUE(quorvel1->L_notes.empty()) << quorvel1->L_notes.size() << " notes left sounding";
          } },
        // The reset ends the notes in the block; the save keeps what sounded.
        { "save chord 1, then reset notes", "90 40 64, 99 27 64, 99 33 64",
          [](Processor&, const juce::File& chords) {
              const juce::String saved = chords.getChildFile("list_notes_1.chord").loadFileAsString();
              EXPECT_TRUE(saved.contains("size=2\n")) << saved;
              EXPECT_TRUE(saved.contains(" key_in=64\n")) << saved;
              std::lock_guard<std::mutex> lock(mtx_quorvel);
              EXPECT_TRUE(quorvel1->L_notes.empty()) << quorvel1->L_notes.size() << " notes left sounding";
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        SetUp();
        const juce::File chords = dir.getChildFile(c.request);
        ASSERT_TRUE(chords.createDirectory());
        p->manager->directory_name_config = chords.getFullPathName().toStdString();
        p->tuning->opt_scan_midicontrol = 1;
        Play(*p, Parse("90 3C 64"));
        {
            const Between_copy_and_requests block(*p, c.block);
            Capture out;
            Ticks(1);
        }
        c.check(*p, chords);
        p.reset();
    }
    dir.deleteRecursively();
}

TEST_F(Manager_test, PlayNewNotesKeepsCommonNotesAndReplaysTheRest)
{
    Note A = Make_note(0, 60, { 0 }, 100, 1);
    Note B = Make_note(0, 64, { -2, 0, 1 }, 90, 2);
    Note C = Make_note(0, 67, { 1 }, 70, 3);
    Note B_new = B;
    B_new.vel = 50;
    std::vector<Note> old_chord = { A, B };
    std::vector<Note> new_chord = { B_new, C };
    p->manager->Play_new_notes(old_chord, new_chord);
    Messages c_on;
    Add_STM_message_note_on(p->tuning->opt_STM_mode, C.ch_in, C.key_in, C.L_n, C.lead, C.ch_out, C.key_out, C.vel,
                            C.pitch_out - C.key_out, c_on);
    Messages expected = Parse("80 3C 30, B0 02 00, B0 09 02, B0 02 32");
    expected.insert(expected.end(), c_on.begin(), c_on.end());
    EXPECT_EQ(Hex(Queued()), Hex(expected));

    // The same point on another input channel is another note.
    p->manager->L_midi_messages.clear();
    Note moved = A;
    moved.ch_in = 4;
    old_chord = { A };
    new_chord = { moved };
    p->manager->Play_new_notes(old_chord, new_chord);
    const Messages q = Queued();
    ASSERT_GE(q.size(), 3u);
    EXPECT_EQ(Hex({ q[0], q[1] }), "80 3C 30, B0 02 00");
}

TEST_F(Manager_test, PrintEventWritesTheChordInBothForms)
{
    p->quorvel->L_notes = { Make_note(0, 60, { 0 }, 100), Make_note(0, 64, { -2, 0, 1 }, 80) };
    p->manager->details = 1;
    std::ostringstream os;
    p->manager->print_event(os);
    const std::string text = os.str();
    EXPECT_NE(text.find("The chord is given by:\n< N 1 1 100 , N 5 4 80  >\n\nor given by:\n"
                        "< Nn (0) 100 , Nn (-2;0;1) 80  >\n"),
              std::string::npos)
        << text;

    p->manager->details = 2;
    std::ostringstream header;
    p->manager->print_event(header);
    const std::string h = header.str();
    EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 4);
    EXPECT_EQ(h.rfind(std::string(44, '=') + "\nIn manager, print_event().\n date = ", 0), 0u);

    p->manager->details = 1;
    p->quorvel->L_notes.clear();
    std::ostringstream empty;
    p->manager->print_event(empty);
    EXPECT_NE(empty.str().find("The set of notes is empty\n"), std::string::npos);
}

TEST_F(Manager_test, TickTwentyOfTheMidiEffectSwitchesTheBuiltInSynthesizerOff)
{
    p->tuning->opt_ondrix = 1;
    Ticks(19);
    EXPECT_EQ(p->tuning->opt_ondrix, 1);
    Ticks(1);
    EXPECT_EQ(p->tuning->opt_ondrix, 0);
    p->tuning->opt_ondrix = 1;
    Ticks(30);
    EXPECT_EQ(p->tuning->opt_ondrix, 1);
}

// A state saved in the MIDI effect's first two seconds holds its built-in
// synthesizer switched on, which the effect never plays: restored, before the
// twentieth tick or after it, the switch goes off twenty ticks after the
// restore, as it does in a fresh instance; until then a save writes what was
// restored. The instrument plays its synthesizer and keeps the switch.
TEST_F(Manager_test, TheMidiEffectsSynthesizerGoesOffTwentyTicksAfterEachRestore)
{
    juce::MemoryBlock early;
    {
        auto fresh = New_processor();
        fresh->Stop_manager_timer();
        for (int i = 0; i < 5; ++i)
            fresh->manager->Loop_manager();
        ASSERT_EQ(fresh->tuning->opt_ondrix, 1);
        fresh->getStateInformation(early);
    }
    struct Case {
        const char* name;
        bool instrument;
        int restored_at;  // ticks run before the restore
        int off_at;       // the tick that switches it off; 0: none
    };
    const Case cases[] = {
        { "effect, restored before any tick", false, 0, 20 },
        { "effect, restored on its third tick", false, 3, 23 },
        { "effect, restored after its twentieth tick", false, 25, 45 },
        { "instrument, restored before any tick", true, 0, 0 },
        { "instrument, restored after its twentieth tick", true, 25, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Processor> q = c.instrument ? std::make_unique<SynthProcessor>() : std::make_unique<Processor>();
        q->Stop_manager_timer();
        auto ticks = [&q](int n) {
            for (int i = 0; i < n; ++i)
                q->manager->Loop_manager();
        };
        ticks(c.restored_at);
        // A fresh effect has switched it off by now.
        if (c.restored_at >= 20)
            EXPECT_EQ(q->tuning->opt_ondrix, c.instrument ? 1 : 0);
        q->setStateInformation(early.getData(), static_cast<int>(early.getSize()));
        EXPECT_EQ(q->tuning->opt_ondrix, 1);
        juce::MemoryBlock again;
        q->getStateInformation(again);
        EXPECT_TRUE(again == early) << "a save right after the restore writes another state";
        const int last = c.off_at > 0 ? c.off_at : c.restored_at + 40;
        ticks(last - 1 - c.restored_at);
        EXPECT_EQ(q->tuning->opt_ondrix, 1) << "on tick " << q->manager->tick;
        ticks(1);
        const int want = c.off_at > 0 ? 0 : 1;
        EXPECT_EQ(q->tuning->opt_ondrix, want) << "on tick " << q->manager->tick;
        ticks(1);
        std::lock_guard<std::mutex> lock(q->mtx_tuning1);
        EXPECT_EQ(q->tuning1->opt_ondrix, want) << "the audio side";
    }
}

// What tick twenty does to a fresh instance leaves a restored connection
// switch alone, however early the host restored it: it opens as a restored
// one (retrying a server it cannot reach) and stays on even when not even
// that can start. The MIDI effect's built-in synthesizer, which it never
// plays, goes off as in a fresh instance, twenty ticks after the restore.
TEST_F(Manager_test, TickTwentyLeavesARestoredConnectionSwitch)
{
    static int applied, resumed;
    applied = 0;
    resumed = 0;
    const Tuning_links saved = tuning_links;
    tuning_links.ec_apply = [](Tuning&) { ++applied; };
    // A connection that cannot start, as the real one's failure leaves it.
    tuning_links.ec_resume = [](Tuning& t) {
        ++resumed;
        t.opt_external_connect = 0;
    };
    tuning_links.refresh_widget = [](Tuning&, const char*) {};
    tuning_links.enable_widget = [](Tuning&, const char*, bool) {};
    Capture out;
    const std::string state = "<Params Tuning_opt_ondrix=\"1\" Tuning_opt_external_connect=\"1\"/>";
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(state), b);
    Ticks(3);
    p->setStateInformation(b.getData(), static_cast<int>(b.getSize()));
    Tuning& te = *p->tuning;
    int editor_stand_in = 0;
    te.p_com = reinterpret_cast<Com*>(&editor_stand_in);
    Ticks(40);
    te.p_com = nullptr;
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(te.opt_ondrix, 0);
    EXPECT_EQ(te.opt_external_connect, 1);
    {
        std::lock_guard<std::mutex> lock(p->mtx_tuning1);
        EXPECT_EQ(p->tuning1->opt_ondrix, 0);
    }
    te.opt_external_connect = 0;
    tuning_links = saved;
}

// A restore carries out its connection switch as an editor's opening does,
// on the twentieth tick with an editor after it: a recall while the editor
// is open, long after the opening's own twentieth tick, opens (switch on) or
// closes (switch off) the connection then; a recall with no editor waits for
// the next opening, even when an editor had been open before.
TEST_F(Manager_test, ARestoreCarriesOutItsConnectionSwitchTwentyTicksWithAnEditorAfterIt)
{
    static std::vector<std::string> calls;
    static const Manager* m;
    const Tuning_links saved = tuning_links;
    tuning_links.ec_apply = [](Tuning& t) {
        calls.push_back("apply " + std::to_string(t.opt_external_connect.load()) + " @" + std::to_string(m->tick));
    };
    tuning_links.ec_resume = [](Tuning&) { calls.push_back("resume @" + std::to_string(m->tick)); };
    tuning_links.refresh_widget = [](Tuning&, const char*) {};
    tuning_links.enable_widget = [](Tuning&, const char*, bool) {};
    auto state = [](int on) {
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary(
            *juce::parseXML("<Params Tuning_opt_external_connect=\"" + std::to_string(on) + "\"/>"), b);
        return b;
    };
    struct Case {
        const char* name;
        int recalled;          // the switch the recalled project holds
        bool editor_stays;     // open across the recall, or closed before it and opened 30 ticks after
        std::vector<std::string> want;
    };
    const Case cases[] = {
        { "on over off, the editor open", 1, true, { "apply 0 @20", "resume @45" } },
        { "off over on, the editor open", 0, true, { "resume @20", "apply 0 @45" } },
        { "on over off, no editor, one opened later", 1, false, { "apply 0 @20", "resume @75" } },
    };
    Capture out;
    int editor_stand_in = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p = New_processor();
        p->Stop_manager_timer();
        m = p->manager;
        calls.clear();
        Tuning& t = *p->tuning;
        const juce::MemoryBlock first = state(1 - c.recalled), then = state(c.recalled);
        p->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
        t.p_com = reinterpret_cast<Com*>(&editor_stand_in);
        Ticks(25);
        if (!c.editor_stays)
            t.p_com = nullptr;
        p->setStateInformation(then.getData(), static_cast<int>(then.getSize()));
        if (!c.editor_stays) {
            Ticks(30);
            t.p_com = reinterpret_cast<Com*>(&editor_stand_in);
        }
        Ticks(60);
        t.p_com = nullptr;
        t.opt_external_connect = 0;
        EXPECT_EQ(calls, c.want);
    }
    tuning_links = saved;
}

TEST_F(Manager_test, UsersAgeOutAfterTwoAnnouncementPeriods)
{
    p->tuning->opt_external_connect = 1;
    p->tuning->L_users = { { "a", 0 }, { "b", 1 }, { "c", 1 } };
    p->manager->tick = 39;
    Capture out;
    Ticks(1);
    EXPECT_EQ(p->tuning->s_EC, "a\nb\nc\n");
    ASSERT_EQ(p->tuning->L_users.size(), 1u);
    EXPECT_EQ(p->tuning->L_users[0], std::make_pair(std::string("a"), 1));
    p->tuning->opt_external_connect = 0;
}

TEST_F(Manager_test, AChordChangeAskedByTheAudioSideRunsOnTheTick)
{
    p->mc_change_chord = true;
    Capture out;
    Ticks(1);
    EXPECT_FALSE(p->mc_change_chord);
}

// A state restored with the connection on opens it on the twentieth tick with
// an editor, however long the instance ticked before the editor opened; once.
TEST_F(Manager_test, TheConnectionOpensOnTheTwentiethTickWithAnEditor)
{
    static int applied;
    applied = 0;
    const Tuning_links saved = tuning_links;
    tuning_links.ec_apply = [](Tuning&) { ++applied; };
    tuning_links.refresh_widget = [](Tuning&, const char*) {};
    tuning_links.enable_widget = [](Tuning&, const char*, bool) {};
    Tuning& te = *p->tuning;
    te.opt_external_connect = 1;
    Capture out;
    Ticks(45);
    EXPECT_EQ(applied, 0) << "opened with no editor";
    int editor_stand_in = 0;
    te.p_com = reinterpret_cast<Com*>(&editor_stand_in);
    Ticks(19);
    EXPECT_EQ(applied, 0);
    Ticks(1);
    EXPECT_EQ(applied, 1);
    Ticks(60);
    EXPECT_EQ(applied, 1);
    te.p_com = nullptr;
    te.opt_external_connect = 0;
    tuning_links = saved;
}

// With its trace on, the manager prints the users heard whenever the list
// holds other names than it last printed, whatever the arrival flag says (the
// aging on an announcement tick clears it); with the trace off, nothing.
TEST_F(Manager_test, ItsTracePrintsTheUsersHeardWhenTheListChanges)
{
    Tuning& te = *p->tuning;
    Ticks(1);
    struct Step { int verbose; std::vector<std::string> users; std::string printed; };
    const std::vector<Step> steps = {
        { 0, { "ann, id_out:2" }, "" },
        { 1, { "ann, id_out:2" }, "Manager: user heard: ann, id_out:2\n" },
        { 1, { "ann, id_out:2" }, "" },  // the same names again
        { 1, { "ann, id_out:2", "bob, id_out:3" },
          "Manager: user heard: ann, id_out:2\nManager: user heard: bob, id_out:3\n" },
        { 1, { "bob, id_out:3" }, "Manager: user heard: bob, id_out:3\n" },  // ann aged out
        { 1, {}, "Manager: no user heard\n" },
        { 1, {}, "" },
    };
    for (const Step& s : steps) {
        p->manager->verbose = s.verbose;
        te.L_users.clear();
        for (const auto& u : s.users)
            te.L_users.emplace_back(u, 0);
        te.users_changed = false;
        Capture out;
        Ticks(1);
        EXPECT_EQ(out.out(), s.printed);
    }
    p->manager->verbose = 0;
}

// The audio thread plays notes, a breath controller and the bite while the
// message thread ticks and the musician's settings change: a check for the
// thread sanitizer, and every change the editor made last is on both sides
// once both fall quiet.
TEST_F(Manager_test, TheTicksCopiesAndTheAudioThreadsChangesMeetThreads)
{
    Tuning& te = *p->tuning;
    Tuning& ta = *p->tuning1;
    std::atomic<bool> run { true };
    std::thread audio([&] {
        int i = 0;
        while (run) {
            const auto k = static_cast<unsigned char>(48 + i % 24);
            Play(*p, { { 0x90, k, 100 }, { 0xB0, 2, static_cast<unsigned char>(i % 128) },
                       { 0xB0, 20, static_cast<unsigned char>(i % 3 == 0 ? 0 : 70) }, { 0x80, k, 0 } });
            ++i;
        }
    });
    for (int i = 0; i < 300; ++i) {
        te.opt_pre_filter = i % 2;
        te.af_opt_pre_filter();
        if (i % 7 == 0)
            te.n3p_shift();
        Ticks(1);
    }
    run = false;
    audio.join();
    te.opt_pre_filter = 1;
    te.af_opt_pre_filter();
    Ticks(2);
    std::lock_guard<std::mutex> lock(p->mtx_tuning1);
    EXPECT_EQ(ta.opt_pre_filter, 1);
    EXPECT_EQ(te.hold, ta.hold);
    EXPECT_EQ(te.key_min.load(), ta.key_min.load());
    EXPECT_EQ(te.Ln_ref, ta.Ln_ref);
    EXPECT_EQ(te.vel_last, ta.vel_last);
}
