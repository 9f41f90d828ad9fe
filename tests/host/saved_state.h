#pragma once

// What the host program saved for an instance, as the plug-in wrote it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <memory>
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
