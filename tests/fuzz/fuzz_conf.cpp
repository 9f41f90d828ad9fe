// Fuzz target of the configuration reader: any bytes, read as the top
// configuration file, must end in success or an error line, never in a
// crash, a hang or a block left allocated.
//
// Built with libFuzzer when the compiler is clang (fuzz_conf); the same
// entry also builds as a plain program that runs it over the seed files
// given on its command line (fuzz_conf_seeds, run by CTest).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "synth/conf.h"
#include "synth/patch.h"
#include "synth/wave.h"
#include "utils/audmod.h"
#include "utils/utils.h"

#include "leak_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool once = [] {
		// `load` lines find no files: every input stands alone.
		appdata_setbase("/nonexistent/quorvel-fuzz");
		log_level.store(0);
		return true;
	}();
	(void)once;
	unsigned long live = xmalloc_live.load();

	conf_init();
	conf_load_text(nullptr, CONF_TOPFILE, (const char *)data, size);
	conf_done();
	wavemap_freeall();
	fuzz::expect_no_leak(live, "fuzz_conf");
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
