// Fuzz target of the file of fixed temperaments: any text is refused with a
// reason or read; a list read is written to a text that reads back equal and
// is then written again byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tuning/temper_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	using Temper = std::vector<std::vector<int>>;
	const std::string text(reinterpret_cast<const char *>(data), size);
	std::vector<std::string> names;
	std::vector<Temper> temps;
	std::string error;
	if (!Read_temper_text(text, names, temps, error)) {
		if (error.empty())
			abort();
		return 0;
	}
	const std::string saved = Temper_text(names, temps);
	std::vector<std::string> names2;
	std::vector<Temper> temps2;
	if (!Read_temper_text(saved, names2, temps2, error)) {
		fprintf(stderr, "fuzz_temper: the saved list does not load back: %s\n", error.c_str());
		abort();
	}
	if (names2 != names || temps2 != temps) {
		fprintf(stderr, "fuzz_temper: the saved list loads back changed\n");
		abort();
	}
	if (Temper_text(names2, temps2) != saved)
		abort();
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
