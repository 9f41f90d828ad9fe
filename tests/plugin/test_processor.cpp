// The instance as the host sees it, and the lattice its instances share.

#include "processor_fixture.h"
#include "tuning/quorvel.h"

using ProcessorHooks = Processor_test;

TEST_F(ProcessorHooks, DeclaresOneStereoOutputNoInputAndOneNamedProgram)
{
    Processor p;
    EXPECT_EQ(p.getBusCount(true), 0);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getChannelCountOfBus(false, 0), 2);
    EXPECT_EQ(p.getNumPrograms(), 1);
    p.setCurrentProgram(3);
    p.changeProgramName(0, "other");
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
}

// A hosted VST3 has no "MIDI effect" flag to report, so this one is checked here.
TEST_F(ProcessorHooks, MidiEffectBuildReportsItsNameAndMidiFlags)
{
    Processor p;
    EXPECT_EQ(p.getName(), "Quorvel_DuriVU");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_TRUE(p.producesMidi());
    EXPECT_TRUE(p.isMidiEffect());
}

TEST_F(ProcessorHooks, PreparationRestartsTheInstanceClock)
{
    Processor p;
    const double before = p.Date_from_start_in_s();
    p.prepareToPlay(test_rate, test_block);
    EXPECT_LT(p.Date_from_start_in_s(), before);
    EXPECT_GE(p.Date_from_start_in_s(), 0.0);
}

TEST_F(ProcessorHooks, InstancesShareOneLatticeThatTheLastOneDeletes)
{
    ASSERT_EQ(quorvel1, nullptr);
    auto a = std::make_unique<Processor>();
    Quorvel* shared = quorvel1;
    ASSERT_NE(shared, nullptr);
    auto b = std::make_unique<Processor>();
    EXPECT_EQ(quorvel1, shared);
    EXPECT_EQ(a->tuning1->p_quorvel, shared);
    EXPECT_EQ(b->tuning1->p_quorvel, shared);
    EXPECT_NE(a->tuning->p_quorvel, shared);
    EXPECT_EQ(a->tuning->p_tuning1, a->tuning1);
    EXPECT_EQ(a->index_created, 0);
    EXPECT_EQ(b->index_created, 1);
    EXPECT_EQ(b->tuning1->col, Plugin_color[1]);
    EXPECT_EQ(a->index_of_plugin(), 0);
    EXPECT_EQ(b->index_of_plugin(), 1);

    a.reset();
    EXPECT_EQ(quorvel1, shared);
    EXPECT_EQ(b->index_of_plugin(), 0);
    // Indexes are not unique once an instance went.
    auto c = std::make_unique<Processor>();
    EXPECT_EQ(c->index_created, 1);
    EXPECT_EQ(c->index_of_plugin(), 1);

    b.reset();
    c.reset();
    EXPECT_EQ(quorvel1, nullptr);
    EXPECT_TRUE(L_processors.empty());
}

// A note held in one instance tunes a note of another exactly as it would in
// the same instance; the notes of an instance leave the lattice with it.
TEST_F(ProcessorHooks, ANoteHeldInOneInstanceTunesTheOthers)
{
    std::string alone;
    {
        auto p = New_processor();
        Play(*p, Parse("90 3E 64"));
        alone = Hex(Play(*p, Parse("90 45 64")));
    }
    std::string unheld;
    {
        auto p = New_processor();
        p->tuning1->ch_out_min = 1;
        unheld = Hex(Play(*p, Parse("90 45 64")));
    }
    auto a = New_processor();
    auto b = New_processor();
    Play(*a, Parse("90 3E 64"));
    std::string shared = Hex(Play(*b, Parse("90 45 64")));
    // Each instance has its own output channels: compare on channel 1.
    for (size_t i = 0; i < shared.size(); i += 10)
        shared[i + 1] = '1';
    EXPECT_EQ(shared, alone);
    EXPECT_NE(shared, unheld);

    // The same key in the other instance is that instance's own note.
    EXPECT_FALSE(Play(*b, Parse("90 3E 64")).empty());
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        EXPECT_EQ(quorvel1->L_notes.size(), 3u);
    }
    a.reset();
    std::lock_guard<std::mutex> q(mtx_quorvel);
    ASSERT_EQ(quorvel1->L_notes.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(quorvel1->Owner_of(i), b->tuning1->Owner());
    ASSERT_EQ(quorvel1->L_tunings.size(), 1u);
    EXPECT_EQ(quorvel1->L_tunings[0], b->tuning1);
}
