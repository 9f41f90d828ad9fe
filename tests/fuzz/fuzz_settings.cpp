// Fuzz target of the settings texts: the synthesizer's and the reverb's
// restore, and the reading of one control's value, over any text. A text
// read is printed again and reads back to the same values.
#include <cstring>

#include "synth_fixture.h"

#include "rev/rev.h"

namespace {

// Starts every control at its default, restores the text over them, then aborts on a result
// outside 0..size or a name that fills its buffer with no terminator; a result of 0 stops the
// check there.
void Restore(const struct plugin_ops &ops, void *inst, const char *text, size_t size)
{
	struct plugin_info info;
	ops.info(&info);
	std::vector<int> vals((size_t)info.controls), back((size_t)info.controls);
	for (int c = 0; c < info.controls; c++) {
		struct plugin_ctlinfo ci;
		ops.ctlinfo(c, &ci);
		vals[(size_t)c] = ci.def;
	}
	char name[PLUGIN_NAMELEN] = "";
	const int used = ops.restore(inst, name, vals.data(), text, (int)size);
	if (used < 0 || (size_t)used > size)
		abort();
	if (memchr(name, 0, sizeof name) == nullptr)
		abort();
	if (used == 0)
		return;
	// The first dump, given no buffer, returns only the length; the second must write that same
	// length into a buffer one byte larger.
	const int n = ops.dump(inst, name, vals.data(), nullptr);
	std::vector<char> buf((size_t)n + 1);
	if (ops.dump(inst, name, vals.data(), buf.data()) != n)
		abort();
	back = vals;
	char name2[PLUGIN_NAMELEN] = "";
	// The print, restored into a copy of the values, must take exactly n bytes and give them back
	// unchanged.
	if (ops.restore(inst, name2, back.data(), buf.data(), n) != n || back != vals) {
		fprintf(stderr, "fuzz_settings: a printed setting does not read back\n");
		abort();
	}
}

void Scan(const struct plugin_ops &ops, const char *text)
{
	struct plugin_info info;
	ops.info(&info);
	for (int c = 0; c < info.controls; c++) {
		int v = 0;
		// Only a control that accepts the text is printed back, and its print must end within
		// PLUGIN_NAMELEN bytes.
		if (ops.scanval(c, &v, text)) {
			char out[PLUGIN_NAMELEN];
			ops.printval(c, v, out);
			if (memchr(out, 0, sizeof out) == nullptr)
				abort();
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Made once per process; sound_dir runs first so that the library's folder exists before the
	// instance starts.
	static fuzz::Instance *syn = [] {
		(void)fuzz::sound_dir();
		return new fuzz::Instance;
	}();
	const std::string text(reinterpret_cast<const char *>(data), size);
	Restore(synth_plugin_ops, syn->s, text.data(), text.size());
	Restore(rev_plugin_ops, nullptr, text.data(), text.size());
	// Scan is tried only on inputs of at most 64 bytes, with c_str giving it terminated text.
	if (size <= 64) {
		Scan(synth_plugin_ops, text.c_str());
		Scan(rev_plugin_ops, text.c_str());
	}
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
