#pragma once
// How deeply a reader of XML would descend into a text, found without
// descending: JUCE's reader recurses once per nested element, so a text of a
// few hundred kilobytes can exhaust any thread's stack before it is refused.

#include <string_view>

// How deeply the elements of `text` nest (an element with nothing under it is
// one level), read up to its first zero byte, as JUCE reads it; once the count
// passes `limit` it stops and returns `limit` + 1. The count follows JUCE's
// reader only through plain XML: elements, attributes with quoted values, the
// named and numeric character entities, comments, processing instructions
// outside the elements and CDATA sections. Anything else gives
// `xml_unreadable`, for JUCE may read it otherwise or never finish: a document
// type's entities can expand into one another without end, an unknown entity
// makes the reader skip to the next ';' wherever that is, and a processing
// instruction followed by text inside an element sends it round forever. A
// text cut short is counted as far as it goes: JUCE stops there too.
constexpr int xml_unreadable = -1;
int Xml_nesting(std::string_view text, int limit);

// The text of a block in the binary form in which JUCE keeps XML (a marker,
// the text's length, the text), as far as the block holds it, which is what
// JUCE's AudioProcessor::getXmlFromBinary reads; empty for a block in no such
// form, which it does not read at all.
std::string_view Xml_binary_text(const void* data, int size);
