// The plain program of a fuzz target: runs its entry over the files named on
// the command line (the seeds), so every build exercises it without fuzzing.
// Included last by each target when QUORVEL_FUZZ_SEED_MAIN is defined.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
	int n = 0;

	for (int i = 1; i < argc; i++) {
		FILE *f = fopen(argv[i], "rb");
		if (f == nullptr) {
			fprintf(stderr, "%s: can't open\n", argv[i]);
			return 1;
		}
		std::vector<uint8_t> buf;
		int c;
		while ((c = fgetc(f)) != EOF)
			buf.push_back((uint8_t)c);
		fclose(f);
		LLVMFuzzerTestOneInput(buf.data(), buf.size());
		n++;
	}
	printf("%d passed, 0 failed\n", n);
	return n > 0 ? 0 : 1;
}
