// The nesting of a state's XML, found before JUCE's reader descends into it:
// plain XML is counted level by level, and whatever the count cannot follow
// (where JUCE might read more levels than it sees, or never finish) is
// reported as such, so that a text let through never takes the reader deeper
// than the count says.
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>

#include "common/repeated.h"
#include "common/small_stack.h"
#include "tuning/xml_nesting.h"

namespace {

constexpr int limit = 16;

} // namespace

TEST(Xml_nesting, PlainXmlIsCountedLevelByLevelAndTheRestIsNotVouchedFor)
{
    struct Case {
        const char* text;
        int nesting;
    };
    const Case cases[] = {
        { "", 0 },
        { "no markup at all", 0 },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<Params a=\"1\" b='2'/>\n", 1 },
        { "<a><b/><c></c></a>", 2 },
        { "<a><b><c/></b></a><d/>", 3 },
        { "<a>text &amp; &LT; &#10; &#x1F3B5; more</a>", 1 },
        { "<a x=\"&quot;&apos;&gt;\"/>", 1 },
        // Markup in comments, processing instructions, CDATA and quoted values is none.
        { "<!-- <b><c><d> --><?pi <b><c> ?><a><!-- <b> --><![CDATA[<b><c><d>]]></a>", 1 },
        { "<a x=\"<b><c>\" y='</a>'><b/></a>", 2 },
        // A comment or an instruction between attributes holds a '>' that ends no tag.
        { "<a <!-- > --> x=\"1\" <? > ?>><b/></a>", 2 },
        // A closing tag closes a level whatever its name.
        { "<a></b><c/>", 1 },
        // Cut short: the reader may still open the tag's level and one under it.
        { "<a><b x=\"never closed", 3 },
        { "<a><!-- never closed <b><c><d><e>", 1 },
        // What JUCE may read otherwise, or never finish.
        { "<!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a>&e;</a>", xml_unreadable },
        { "<a>&unknown;<b/></a>", xml_unreadable },
        { "<a x=\"&e\"></a>;\"/>", xml_unreadable },
        { "<a>&#12x;</a>", xml_unreadable },
        { "<a><?p?>text</a>", xml_unreadable },
        { "< a/>", xml_unreadable },
        { "<\xC3\xA9l\xC3\xA9ment/>", xml_unreadable },
        { "<a \xC3\xA9=\"1\"/>", xml_unreadable },
        { "<a x=1/>", xml_unreadable },
        // JUCE steps over a broken sequence by its first byte, and the quote with it.
        { "<a x=\"\xC2\" y=\"/>", xml_unreadable },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Xml_nesting(c.text, limit), c.nesting) << c.text;
    // The text ends at its first zero byte, as JUCE reads it.
    EXPECT_EQ(Xml_nesting(std::string_view("<a/>\0<b><c><d>", 14), limit), 1);
    EXPECT_EQ(Xml_nesting(Repeated("<a>", 40000), limit), limit + 1);
}

// Each unit repeated 40,000 times. Every text let through is read by JUCE on
// a thread with a 128 KiB stack, which a reader taken some hundreds of levels
// deep overflows; every other text is refused, as deeper than the limit or as
// not plain XML. The refused ones are the ways a text can take JUCE's reader
// deep while hiding its levels from a careless count.
TEST(Xml_nesting, WhatTheCountLetsThroughJuceReadsOnASmallStack)
{
    struct Case {
        const char* what;
        std::string text;
        bool through;
    };
    const int n = 40000;
    const Case cases[] = {
        { "plain nesting", Repeated("<a>", n), false },
        { "nesting with attributes", Repeated("<a x=\"1\" y='2'>", n), false },
        { "closing tags in quoted values", Repeated("<a x=\"</a>\">", n), false },
        { "a '>' in a comment inside each tag", Repeated("<a <!-- > -->>", n), false },
        { "an entity whose lookup skips past a closing tag", Repeated("<a x=\"&e\"></a>;\">", n), false },
        { "elements spelled inside one entity's name", "<r>&" + Repeated("<a>", n) + ";</r>", false },
        { "a gap after each '<'", Repeated("< a>", n), false },
        { "names in letters beyond ASCII", Repeated("<\xC3\xA9>", n), false },
        { "a quote hidden from JUCE in a broken sequence", "<r x=\"\xC2\" y=\">" + Repeated("<a>", n), false },
        { "siblings", "<r>" + Repeated("<a x=\"1\"/>", n) + "</r>", true },
        { "closed elements", "<r>" + Repeated("<a></a>", n) + "</r>", true },
        { "comments", "<r>" + Repeated("<!-- <a> -->", n) + "</r>", true },
        { "processing instructions before the element", Repeated("<?p <a> ?>", n) + "<r/>", true },
        { "CDATA", "<r>" + Repeated("<![CDATA[<a>]]>", n) + "</r>", true },
        { "markup in quoted values", "<r x=\"" + Repeated("&lt;a&gt;<a>", n) + "\"/>", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int nesting = Xml_nesting(c.text, limit);
        if (!c.through) {
            EXPECT_TRUE(nesting == xml_unreadable || nesting > limit) << nesting;
            continue;
        }
        ASSERT_GE(nesting, 0);
        ASSERT_LE(nesting, limit);
        bool read = false;
        ASSERT_TRUE(On_stack_of(128 * 1024, [&] {
            juce::XmlDocument document(juce::String::fromUTF8(c.text.data(), static_cast<int>(c.text.size())));
            read = document.getDocumentElement() != nullptr;
        }));
        EXPECT_TRUE(read);
    }
}
