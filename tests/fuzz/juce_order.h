// JUCE's list of objects deleted at shutdown is a function-local static: made
// by the first such object (the timer thread, once an instance starts its
// manager's timer), it would go at exit before a static JUCE initialiser made
// earlier, whose shutdown then walks a list that is gone. Making the list
// first keeps it alive until that shutdown.
#pragma once

#include <juce_events/juce_events.h>

namespace fuzz {

inline bool juce_shutdown_list_first()
{
	struct Touch : juce::DeletedAtShutdown {};
	delete new Touch;
	return true;
}

} // namespace fuzz
