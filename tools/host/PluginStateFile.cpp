#include "PluginStateFile.h"

#include "tuning/xml_nesting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <string_view>

namespace qhost {

bool pluginStateBlock(const void* data, std::size_t size, const std::string& file, juce::MemoryBlock& block,
                      std::string& error)
{
    if (data == nullptr || size == 0) {
        error = "plug-in state file '" + file + "' is empty: nothing to load";
        return false;
    }
    // JUCE's blocks count their bytes in an int.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
        error = "plug-in state file '" + file + "' is too large: nothing to load";
        return false;
    }
    juce::MemoryBlock own(data, size);
    std::string_view bytes(static_cast<const char*>(data), size);
    // A byte-order mark, which some editors put first, is no part of the XML.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    const std::size_t start = bytes.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && bytes[start] == '<') {
        const std::string_view text = bytes.substr(start);
        const int nesting = Xml_nesting(text, maxStateNesting);
        if (nesting != xml_unreadable && nesting <= maxStateNesting) {
            juce::XmlDocument document(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
            const auto xml = document.getDocumentElement();
            if (xml == nullptr || document.getLastParseError().isNotEmpty()) {
                error = "plug-in state file '" + file + "' is not well-formed XML: "
                      + document.getLastParseError().toStdString();
                return false;
            }
        }
        // The file's own text, never the tree written out again: JUCE's
        // one-line writer follows a null line end after text that comes
        // before an element (<a>x<b><c/></b></a>), and the plug-in reads the
        // text as JUCE reads it anyway.
        own.reset();
        juce::MemoryOutputStream out(own, false);
        out.writeInt(static_cast<int>(xml_binary_marker));
        // As JUCE writes it: the length leaves out the closing zero.
        out.writeInt(static_cast<int>(text.size()));
        out.write(text.data(), text.size());
        out.writeByte(0);
        out.flush();
    }
    // The hosting's element holds nothing but text: JUCE's writer is safe here.
    juce::XmlElement wrapped("VST3PluginState");
    wrapped.createNewChildElement("IComponent")->addTextElement(own.toBase64Encoding());
    block.reset();
    juce::AudioProcessor::copyXmlToBinary(wrapped, block);
    return true;
}

} // namespace qhost
