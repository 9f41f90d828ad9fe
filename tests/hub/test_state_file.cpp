// The state file of every attribute at its default, written by hand from the
// table of names and defaults in the form the instance keeps in its block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "../plugin/processor_fixture.h"
#include "common/scoped_env.h"
#include "hub/parameters.h"

namespace {

std::string Golden()
{
    return juce::File(QUORVEL_SOURCE_DIR "/tests/data/state/defaults.xml").loadFileAsString().toStdString();
}

// The text an instance's saved block holds.
std::string Saved_text(Processor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation(b);
    if (b.getSize() < 9)
        return {};
    return std::string(static_cast<const char*>(b.getData()) + 8, b.getSize() - 9);
}

// The block a host hands back: marker, length, the text and its terminating zero.
juce::MemoryBlock Block_of_text(const std::string& text)
{
    juce::MemoryBlock b;
    juce::MemoryOutputStream out(b, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return b;
}

// The attributes in which two saved texts differ, for a readable failure.
std::string Differences(const std::string& a, const std::string& b)
{
    const auto x = juce::parseXML(juce::String(a)), y = juce::parseXML(juce::String(b));
    if (x == nullptr || y == nullptr)
        return "not an element";
    std::string out;
    for (int i = 0; i < std::max(x->getNumAttributes(), y->getNumAttributes()); ++i) {
        const juce::String n = i < x->getNumAttributes() ? x->getAttributeName(i) : y->getAttributeName(i);
        if (i >= y->getNumAttributes() || y->getAttributeName(i) != n || x->getStringAttribute(n) != y->getStringAttribute(n))
            out += (n + ": " + x->getStringAttribute(n) + " / " + y->getStringAttribute(n) + "\n").toStdString();
    }
    return out.empty() ? "the same attributes, written otherwise" : out;
}

} // namespace

class State_file_test : public Processor_test {
protected:
    // The folders built from the home folder (chord folder, composer's file)
    // are part of the file: the home folder is fixed while the test runs.
    Scoped_env home { "HOME", "/home/quorvel" };
};

TEST_F(State_file_test, TheDefaultsFileLoadsAndSavesByteForByte)
{
    const std::string golden = Golden();
    ASSERT_FALSE(golden.empty());
    Processor p;
    const juce::MemoryBlock in = Block_of_text(golden);
    ASSERT_TRUE(p.parameters->Load_parameters(&p, in.getData(), static_cast<int>(in.getSize())));
    const std::string saved = Saved_text(p);
    EXPECT_TRUE(saved == golden) << Differences(saved, golden);

    // Every attribute of the file is one of ours, in the order we write them.
    const auto xml = juce::parseXML(golden);
    ASSERT_NE(xml, nullptr);
    const std::vector<std::string> names = Parameters::Attribute_names();
    ASSERT_EQ(xml->getNumAttributes(), 214);
    ASSERT_EQ(names.size(), 214u);
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        EXPECT_EQ(xml->getAttributeName(i).toStdString(), names[static_cast<std::size_t>(i)]);

    // An element without attributes takes exactly these defaults.
    Processor q;
    const juce::MemoryBlock empty = Block_of_text("<Params/>");
    ASSERT_TRUE(q.parameters->Load_parameters(&q, empty.getData(), static_cast<int>(empty.getSize())));
    const std::string defaults = Saved_text(q);
    EXPECT_TRUE(defaults == golden) << Differences(defaults, golden);
}

// The defaults are what the engines start with, apart from the windows'
// rectangles and the instance's colour.
// Besides the windows and the colour, the plots' octaves: an instance starts
// with its sound's (the default "sinus": 2 to 9), where a state that names
// none gives the plots' own defaults; and so the built-in synthesizer's
// category ("Synthetic", 1, where "sinus" is the first name).
TEST_F(State_file_test, AFreshInstanceDiffersFromTheDefaultsOnlyInWindowsColourAndTheSoundsOctaves)
{
    Processor p;
    const auto fresh = juce::parseXML(juce::String(Saved_text(p)));
    const auto golden = juce::parseXML(juce::String(Golden()));
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(golden, nullptr);
    ASSERT_EQ(fresh->getNumAttributes(), golden->getNumAttributes());
    const std::map<juce::String, juce::String> from_sound = {
        { "Tunplot_o_min", "2" }, { "Tunplot_o_max", "9" }, { "Netplot_o_min", "2" }, { "Netplot_o_max", "9" },
        { "EdSyn_choix_category", "1" }
    };
    for (const auto& [name, value] : from_sound)
        EXPECT_EQ(fresh->getStringAttribute(name), value) << name;
    for (int i = 0; i < golden->getNumAttributes(); ++i) {
        const juce::String name = golden->getAttributeName(i);
        if (golden->getAttributeValue(i) == fresh->getStringAttribute(name))
            continue;
        const bool window = name.endsWith("_cx") || name.endsWith("_cy") || name.endsWith("_wx") || name.endsWith("_wy");
        EXPECT_TRUE(window || name == "Tuning_col" || from_sound.count(name) == 1)
            << name << ": " << fresh->getStringAttribute(name) << " starts, " << golden->getAttributeValue(i)
            << " restored";
    }
}
