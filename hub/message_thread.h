#pragma once
// Whether the caller runs on JUCE's message thread (false before a message
// manager exists, as in a host's thread during loading).

#include <juce_events/juce_events.h>

inline bool On_message_thread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
