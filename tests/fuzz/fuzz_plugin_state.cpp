// Fuzz target of the host program's reading of a plug-in state file
// (--load-plugin-state): the input is the file. It is refused with a message
// naming the file, or turned into the block JUCE's VST3 hosting hands the
// plug-in, which must unwrap to the file's own bytes: XML text (from its
// first '<') in JUCE's binary form, anything else as it is. The program once
// wrote the tree it had read back out through JUCE's one-line writer, which
// follows a null line end after text before an element with children (seed
// text_before_children) and died.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginStateFile.h"
#include "tests/common/small_stack.h"
#include "tuning/xml_nesting.h"

namespace {

void check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "fuzz_plugin_state: %s\n", what);
		abort();
	}
}

void Load(const uint8_t *data, size_t size)
{
	juce::MemoryBlock block;
	std::string error;
	if (!qhost::pluginStateBlock(data, size, "in.xml", block, error)) {
		check(error.find("'in.xml'") != std::string::npos, "a refusal that does not name the file");
		return;
	}
	const auto wrapped = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
	check(wrapped != nullptr && wrapped->hasTagName("VST3PluginState"), "no hosting element");
	const juce::XmlElement *component = wrapped->getChildByName("IComponent");
	juce::MemoryBlock own;
	check(component != nullptr && own.fromBase64Encoding(component->getAllSubText()), "no component state");

	std::string_view file(reinterpret_cast<const char *>(data), size);
	const bool mark = file.substr(0, 3) == "\xEF\xBB\xBF";
	const size_t start = file.find_first_not_of(" \t\r\n", mark ? 3 : 0);
	const bool xml = start != std::string_view::npos && file[start] == '<';
	// A byte-order mark goes with the blanks before XML; anything else
	// reaches the plug-in whole.
	const std::string_view want = xml ? file.substr(start) : file;
	const std::string_view got =
		xml ? Xml_binary_text(own.getData(), static_cast<int>(own.getSize()))
		    : std::string_view(static_cast<const char *>(own.getData()), own.getSize());
	check(got == want, "the plug-in would get other bytes than the file's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > (1u << 20))
		return 0;
	// JUCE's reader recurses per level: on a small stack, a text the count
	// let through too deep would show.
	On_stack_of(512 * 1024, [&] { Load(data, size); });
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
