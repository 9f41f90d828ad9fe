// Fuzz target of the count of XML nesting that guards every reader of a saved
// state: whatever text it lets through, JUCE's reader finishes on a thread
// with a small stack (a reader that never returns is caught by the fuzzer's
// time-out), and an element tree that JUCE builds is never deeper than the
// count said (it may be shallower: JUCE stops at the end of the first element,
// the count goes on to the end of the text).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <juce_core/juce_core.h>

#include "tests/common/small_stack.h"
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

// JUCE's reading of `text`, which the count bounded at `bound` levels.
void Read(std::string_view text, int bound)
{
	juce::XmlDocument document(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
	const auto root = document.getDocumentElement();
	if (root != nullptr && Depth(*root) > bound) {
		fprintf(stderr, "fuzz_xml_nesting: JUCE read %d levels where the count said %d\n", Depth(*root), bound);
		abort();
	}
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
	// Room for the levels the count allows, a few hundred short of a text
	// that hid its nesting from it.
	On_stack_of(512 * 1024, [&] { Read(text, bound); });
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
