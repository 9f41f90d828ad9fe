// Fuzz target of the synthesizer's MIDI input: any bytes, cut into runs the
// way a host hands them over (the first byte of each run is its length),
// played into one instance between short renders. Nothing may crash, hang
// or stay allocated once the instance is gone.
#include "leak_check.h"
#include "synth_fixture.h"

namespace {

const char *const conf_text =
	"wav sine {\n"
	"  map { data \"sine.raw\"\n"
	"    loop 480\n"
	"    pitch 60\n"
	"  }\n"
	"}\n"
	"patch 0 \"Sine\" {\n"
	"  layer a {\n"
	"    wav sine\n"
	"    filt lowpass\n"
	"    cut.base 96\n"
	"  }\n"
	"}\n"
	"patch 1 \"Sine two\" {\n"
	"  layer a {\n"
	"    wav sine\n"
	"  }\n"
	"  layer b {\n"
	"    wav sine\n"
	"  }\n"
	"}\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool once = [] {
		std::vector<int16_t> sine(4800);
		for (size_t i = 0; i < sine.size(); i++)
			sine[i] = (int16_t)((i % 480) < 240 ? 8000 : -8000);
		fuzz::write_file("sine.raw", sine.data(), sine.size() * 2);
		fuzz::write_file("ondrix.conf", conf_text);
		synth_plugin_ops.load();
		return true;
	}();
	(void)once;
	const unsigned long live = xmalloc_live.load();
	{
		fuzz::Instance syn;
		size_t i = 0;
		while (i < size) {
			size_t n = data[i++];
			if (n > size - i)
				n = size - i;
			syn.midi(data + i, n);
			i += n;
			syn.render(16);
		}
		syn.render(fuzz::Instance::block);
	}
	fuzz::expect_no_leak(live, "fuzz_synth_midi");
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
