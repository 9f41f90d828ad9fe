// Fuzz target of the saved-state reader: the input is handed to an instance
// as the host's state block, both raw and as the text inside the host's
// wrapping of an element. Whatever it did, the instance then saves a
// well-formed state that loads and saves back byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "plugin/PluginProcessor.h"
#include "juce_order.h"
#include "quiet.h"

namespace {

// Exactly as large as it holds, so that a read past it is caught.
std::vector<uint8_t> Saved(Processor &p)
{
	juce::MemoryBlock b;
	p.getStateInformation(b);
	const auto *d = static_cast<const uint8_t *>(b.getData());
	return std::vector<uint8_t>(d, d + b.getSize());
}

void Check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "fuzz_state: %s\n", what);
		abort();
	}
}

} // namespace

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
	{
		const std::vector<uint8_t> raw(data, data + size);
		p.setStateInformation(raw.data(), static_cast<int>(raw.size()));
	}
	{
		// The same bytes as the text of the element the host hands back.
		std::vector<uint8_t> wrapped = { 0x56, 0x43, 0x32, 0x21 };
		for (int i = 0; i < 4; ++i)
			wrapped.push_back(static_cast<uint8_t>(size >> (8 * i)));
		wrapped.insert(wrapped.end(), data, data + size);
		p.setStateInformation(wrapped.data(), static_cast<int>(wrapped.size()));
	}
	const std::vector<uint8_t> saved = Saved(p);
	auto back = juce::AudioProcessor::getXmlFromBinary(saved.data(), static_cast<int>(saved.size()));
	Check(back != nullptr && back->hasTagName("Params"), "the saved state is not a Params element");
	p.setStateInformation(saved.data(), static_cast<int>(saved.size()));
	Check(Saved(p) == saved, "a saved state does not load and save back byte for byte");
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
