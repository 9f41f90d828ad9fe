// What a host hands back as an instance's state is read only when it is text
// the reader can take whole; and a state saved after notes have come and gone
// loads and saves back byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "../plugin/processor_fixture.h"
#include "common/repeated.h"
#include "common/seed_blocks.h"
#include "common/small_stack.h"
#include "hub/manager.h"
#include "hub/parameters.h"

namespace {

const std::string seeds = QUORVEL_SOURCE_DIR "/tests/fuzz/seeds/";

std::string Saved(Processor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation(b);
    if (b.getSize() < 9)
        return {};
    return std::string(static_cast<const char*>(b.getData()) + 8, b.getSize() - 9);
}

// The host's wrapping of a text: marker, length, the text, a zero.
std::vector<unsigned char> Wrapped(const std::string& text)
{
    std::vector<unsigned char> b { 0x56, 0x43, 0x32, 0x21 };
    const auto n = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(n >> (8 * i)));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

} // namespace

using State_text = Processor_test;

// Each block sits in memory of its own exact size: a reader that goes past
// its end is caught by the address sanitizer.
TEST_F(State_text, AStateThatIsNotUtf8IsRefusedWithAMessageAndChangesNothing)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> block;
    };
    const Case cases[] = {
        { "a sequence cut by the end of the block", File_bytes(seeds + "state/utf8_cut_by_the_block.state") },
        { "bytes that are never UTF-8", File_bytes(seeds + "state/utf8_never.state") },
        { "an overlong form", Wrapped("<Params Tuning_name_server_IP=\"\xC0\xAF\"/>") },
        { "a surrogate", Wrapped("<Params Tuning_name_server_IP=\"\xED\xA0\x80\"/>") },
        { "past the last code point", Wrapped("<Params Tuning_name_server_IP=\"\xF4\x90\x80\x80\"/>") },
        { "a lone continuation byte", Wrapped("<Params Tuning_i_dim=\"2\" Tuning_name_server_IP=\"\x80\"/>") },
        { "a sequence cut by the text's end", Wrapped("<Params Tuning_i_dim=\"2\"/>\xE2\x82") },
    };
    Processor p;
    const std::string before = Saved(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.block.size(), 8u);
        std::vector<unsigned char> exact(c.block);
        Capture out;
        EXPECT_FALSE(p.parameters->Load_parameters(&p, exact.data(), static_cast<int>(exact.size())));
        EXPECT_NE(out.out().find("Error (in parameters): the host's state is not text in UTF-8; nothing restored"),
                  std::string::npos)
            << out.out();
        EXPECT_EQ(Saved(p), before);
    }

    // Well-formed text with sequences of every length is read; what follows
    // the text is not the state's.
    const std::string host = "h\xC3\xB4te-\xE2\x82\xAC-\xF0\x9F\x8E\xB5";
    std::vector<unsigned char> good = Wrapped("<Params Tuning_name_server_IP=\"" + host + "\"/>");
    good.insert(good.end(), { 0xFF, 0xC3 });
    Capture out;
    ASSERT_TRUE(p.parameters->Load_parameters(&p, good.data(), static_cast<int>(good.size())));
    EXPECT_EQ(p.tuning->name_server_IP, host);
}

// A state nested tens of thousands deep, as a damaged or hostile project may
// hold, is refused before any reader descends into it, even on a host thread
// with a small stack, and so is one the reader would never finish; the
// instance keeps its settings and plays on.
TEST_F(State_text, AStateNestedDeeperThanOursIsRefusedBeforeItIsRead)
{
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        { "40,000 levels", "<Params Tuning_i_dim=\"3\">" + Repeated("<Params>", 40000) + Repeated("</Params>", 40001),
          "Error (in parameters): the host's state nests its elements deeper than 16 levels; nothing restored" },
        { "levels under a state of ours", "<Params Tuning_i_dim=\"3\">" + Repeated("<a>", 40000),
          "Error (in parameters): the host's state nests its elements deeper than 16 levels; nothing restored" },
        { "entities of its own", "<!DOCTYPE Params [<!ENTITY e \"&e;&e;\">]><Params Tuning_name_server_IP=\"&e;\"/>",
          "Error (in parameters): the host's state is XML of a kind this plug-in never writes; nothing restored" },
        // JUCE's reader would go round forever on it.
        { "an instruction and text inside the element", "<Params Tuning_i_dim=\"3\"><?p?>text</Params>",
          "Error (in parameters): the host's state is XML of a kind this plug-in never writes; nothing restored" },
    };
    auto p = New_processor();
    p->Stop_manager_timer();
    const std::string before = Saved(*p);
    const Messages note = Parse("90 43 64");
    const std::string sounds = Hex(Play(*New_processor(), note));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> block = Wrapped(c.text);
        Capture out;
        bool loaded = true;
        ASSERT_TRUE(On_stack_of(256 * 1024, [&] {
            loaded = p->parameters->Load_parameters(p.get(), block.data(), static_cast<int>(block.size()));
        }));
        EXPECT_FALSE(loaded);
        EXPECT_NE(out.out().find(c.message), std::string::npos) << out.out();
        EXPECT_EQ(Saved(*p), before);
    }
    EXPECT_EQ(Hex(Play(*p, note)), sounds);

    // Our own state, with a comment and a level under it, is still read.
    const std::vector<unsigned char> ours = Wrapped("<!-- kept by hand --><Params Tuning_i_dim=\"3\"><x/></Params>");
    Capture out;
    EXPECT_TRUE(p->parameters->Load_parameters(p.get(), ours.data(), static_cast<int>(ours.size())));
    EXPECT_EQ(p->tuning->i_dim, 3);
}

// C, E and G, three leaders, sound and end: the lattice's total dissonance is
// exactly zero again, and the state saved then loads and saves back the same.
TEST_F(State_text, ALatticeThatEmptiedSavesAStateThatLoadsBackByteForByte)
{
    auto p = New_processor();
    p->Stop_manager_timer();
    Capture quiet;
    const auto blocks = Seed_blocks(seeds + "processor/three_leaders_on_and_off.bin");
    ASSERT_EQ(blocks.size(), 2u);
    Play(*p, blocks[0]);
    p->manager->Loop_manager();
    ASSERT_EQ(p->quorvel->L_notes.size(), 3u);
    EXPECT_GT(p->quorvel->dis_tot, 0.0);
    Play(*p, blocks[1]);
    p->manager->Loop_manager();
    ASSERT_TRUE(p->quorvel->L_notes.empty());
    EXPECT_EQ(p->quorvel->dis_tot, 0.0);

    const std::string saved = Saved(*p);
    EXPECT_NE(saved.find(" Quorvel_dis_tot=\"0.0\" "), std::string::npos);
    juce::MemoryBlock block;
    p->getStateInformation(block);
    auto q = New_processor();
    ASSERT_TRUE(q->parameters->Load_parameters(q.get(), block.getData(), static_cast<int>(block.getSize())));
    EXPECT_EQ(Saved(*q), saved);
}
