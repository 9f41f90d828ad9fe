// Fuzz target of the count of XML nesting that guards every reader of a saved
// state: whatever text it lets through, JUCE's reader finishes on a thread
// with a small stack (a reader that never returns is caught by the fuzzer's
// time-out), and an element tree that JUCE builds is never deeper than the
// count said (it may be shallower: JUCE stops at the end of the first element,
// the count goes on to the end of the text).
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <juce_core/juce_core.h>

#include "tuning/xml_nesting.h"

namespace {

constexpr int limit = 16;

int Depth(const juce::XmlElement& root)
{
	int deepest = 0;
	std::vector<std::pair<const juce::XmlElement*, int>> open { { &root, 1 } };
	while (!open.empty()) {
		const auto [e, d] = open.back();
		open.pop_back();
		deepest = std::max(deepest, d);
		for (const auto* child = e->getFirstChildElement(); child != nullptr; child = child->getNextElement())
			if (!child->isTextElement())
				open.push_back({ child, d + 1 });
	}
	return deepest;
}

struct Run {
	std::string_view text;
	int bound;
};

void* Read(void* arg)
{
	const Run& run = *static_cast<const Run*>(arg);
	juce::XmlDocument document(juce::String::fromUTF8(run.text.data(), static_cast<int>(run.text.size())));
	const auto root = document.getDocumentElement();
	if (root != nullptr && Depth(*root) > run.bound) {
		fprintf(stderr, "fuzz_xml_nesting: JUCE read %d levels where the count said %d\n", Depth(*root), run.bound);
		abort();
	}
	return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > (1u << 20))
		return 0;
	const std::string_view text(reinterpret_cast<const char*>(data), size);
	const int bound = Xml_nesting(text, limit);
	if (bound == xml_unreadable || bound > limit)
		return 0;
	Run run { text, bound };
	pthread_attr_t attr;
	pthread_attr_init(&attr);
	// Room for the levels the count allows, a few hundred short of a text
	// that hid its nesting from it.
	pthread_attr_setstacksize(&attr, 512 * 1024);
	pthread_t thread;
	if (pthread_create(&thread, &attr, Read, &run) == 0)
		pthread_join(thread, nullptr);
	pthread_attr_destroy(&attr);
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
