// Fuzz target of the saved-state reader: the input is handed to an instance
// as the host's state block, both raw and wrapped as the host wraps an
// element, and the instance must save a well-formed state afterwards.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "plugin/PluginProcessor.h"
#include "juce_order.h"
#include "quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = (fuzz::quiet(), true);
	static const bool list_first = fuzz::juce_shutdown_list_first();
	(void)list_first;
	static juce::ScopedJuceInitialiser_GUI juce_init;
	static const std::unique_ptr<Processor> processor = std::make_unique<Processor>();
	(void)quiet;
	Processor &p = *processor;
	if (size > (1u << 21))
		return 0;
	p.setStateInformation(data, static_cast<int>(size));
	// The same bytes as the text of the element the host would hand over.
	const juce::String text = juce::String::fromUTF8(reinterpret_cast<const char *>(data), static_cast<int>(size));
	if (auto xml = juce::parseXML(text)) {
		juce::MemoryBlock b;
		juce::AudioProcessor::copyXmlToBinary(*xml, b);
		p.setStateInformation(b.getData(), static_cast<int>(b.getSize()));
	}
	juce::MemoryBlock saved;
	p.getStateInformation(saved);
	auto back = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
	if (back == nullptr || !back->hasTagName("Params"))
		std::abort();
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
