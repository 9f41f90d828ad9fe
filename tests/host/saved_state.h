#pragma once

// What the host program saved for an instance, as the plug-in wrote it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

// The plug-in's own element inside what the host program saved: JUCE's
// hosting wraps the component's state, base 64, in an element of its own.
inline std::unique_ptr<juce::XmlElement> ownState(const std::filesystem::path& saved)
{
    juce::MemoryBlock b;
    if (!juce::File(saved.string()).loadFileAsData(b))
        return nullptr;
    const auto wrapped = juce::AudioProcessor::getXmlFromBinary(b.getData(), static_cast<int>(b.getSize()));
    const juce::XmlElement* component = wrapped != nullptr ? wrapped->getChildByName("IComponent") : nullptr;
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock own;
    own.fromBase64Encoding(component->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary(own.getData(), static_cast<int>(own.getSize()));
}

// A file's bytes, to compare saves byte for byte.
inline std::string fileBytes(const std::filesystem::path& file)
{
    juce::MemoryBlock b;
    juce::File(file.string()).loadFileAsData(b);
    return std::string(static_cast<const char*>(b.getData()), b.getSize());
}

// The attributes in which two elements differ, one per line.
inline std::string differences(const juce::XmlElement& want, const juce::XmlElement& got)
{
    std::string out;
    if (want.getNumAttributes() != got.getNumAttributes())
        out += std::to_string(want.getNumAttributes()) + " attributes, not " + std::to_string(got.getNumAttributes()) + "\n";
    for (int i = 0; i < want.getNumAttributes(); ++i) {
        const juce::String name = want.getAttributeName(i);
        if (!got.hasAttribute(name) || got.getStringAttribute(name) != want.getAttributeValue(i))
            out += (name + ": " + want.getAttributeValue(i) + " became " + got.getStringAttribute(name, "(none)") + "\n")
                       .toStdString();
    }
    return out;
}

// What an open editor's paints write into the state: the two plot panels put
// their places into their windows' rectangles, and every paint of the lattice
// plot makes its extent the box of what it drew.
inline const std::set<std::string>& editorRepaints()
{
    static const std::set<std::string> names = { "Tunplot_Dessin_cx", "Tunplot_Dessin_cy", "Tunplot_Dessin_wx",
                                                  "Tunplot_Dessin_wy", "Netplot_Dessin_cx", "Netplot_Dessin_cy",
                                                  "Netplot_Dessin_wx", "Netplot_Dessin_wy", "Netplot_x_min",
                                                  "Netplot_x_max",     "Netplot_y_min",     "Netplot_y_max",
                                                  "Netplot_z_min",     "Netplot_z_max" };
    return names;
}
