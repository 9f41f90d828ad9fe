// Fuzz target of the wave files: the input is a wave file of the sound set
// (16-bit raw samples), the first two bytes its loop length; it is loaded
// with its configuration and a few notes play it. Nothing may crash, hang or
// stay allocated once the set is unloaded.
#include "leak_check.h"
#include "synth_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	const int loop = data[0] | (data[1] << 8);
	const std::string conf = "wav w {\n"
				 "  map { data \"w.raw\"\n"
				 "    loop " + std::to_string(loop) + "\n"
				 "    pitch 60\n"
				 "  }\n"
				 "}\n"
				 "patch 0 \"W\" {\n"
				 "  layer a {\n"
				 "    wav w\n"
				 "  }\n"
				 "}\n";
	fuzz::write_file("ondrix.conf", conf);
	fuzz::write_file("w.raw", data + 2, size - 2);

	const unsigned long live = xmalloc_live.load();
	synth_plugin_ops.load();
	{
		fuzz::Instance syn;
		static const uint8_t notes[] = {0x90, 60, 100, 0x90, 127, 1, 0x90, 0, 127, 0xE0, 0x7F, 0x7F};
		syn.midi(notes, sizeof notes);
		syn.render(512);
		static const uint8_t off[] = {0x80, 60, 0, 0x80, 127, 0, 0x80, 0, 0};
		syn.midi(off, sizeof off);
		syn.render(256);
	}
	synth_plugin_ops.unload();
	fuzz::expect_no_leak(live, "fuzz_wave");
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
