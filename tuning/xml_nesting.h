#pragma once
// How deeply a reader of XML would descend into a text, found without
// descending: JUCE's reader recurses once per nested element, so a text of a
// few hundred kilobytes can exhaust any thread's stack before it is refused.

#include <cstdint>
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
// instruction followed by text inside an element sends it round forever; and
// so does text that is not well-formed UTF-8 (below). A text cut short is
// counted as far as it goes: JUCE stops there too.
constexpr int xml_unreadable = -1;
int Xml_nesting(std::string_view text, int limit);

// Whether `text` is well-formed UTF-8 up to its end or its first zero byte.
// JUCE's reader takes its text as UTF-8 on trust: it steps over a sequence by
// its first byte, so a broken one hides the bytes after it, and one cut by
// the end of a block makes it read past the block.
bool Xml_text_is_utf8(std::string_view text);

// The first four bytes, little-endian, of the binary form in which JUCE keeps
// XML: then the text's length (its closing zero left out), the text and the
// zero.
constexpr std::uint32_t xml_binary_marker = 0x21324356;

// The text of a block in the binary form in which JUCE keeps XML (a marker,
// the text's length, the text), as far as the block holds it, which is what
// JUCE's AudioProcessor::getXmlFromBinary reads; empty for a block in no such
// form, which it does not read at all.
std::string_view Xml_binary_text(const void* data, int size);
