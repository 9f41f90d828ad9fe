// wavegen: writes small raw 16-bit PCM waves.
//
//   wavegen <kind> <file> [freq [rate [samples [amp]]]]
//   wavegen --set <folder>     the seven waves of the default sound set
//
// Kinds: sine triangle square saw noise pluck flute.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synth/wavegen.h"

static int usage(void)
{
	fprintf(stderr, "usage: wavegen <kind> <file> [freq [rate [samples [amp]]]]\n"
			"       wavegen --set <folder>\n"
			"kinds:");
	for (int k = 0; k < WAVEGEN_NKINDS; k++)
		fprintf(stderr, " %s", wavegen_name(k));
	fprintf(stderr, "\n");
	return 2;
}

// loop > 0: the mean of the last `loop` samples is taken out of the wave.
static int make(int kind, const std::string &path, double freq, int rate, int n, double amp, int loop = 0)
{
	std::vector<int16_t> s((size_t)n);

	if (!wavegen_make(kind, freq, rate, n, amp, s.data()) ||
	    (loop > 0 && !wavegen_zero_loop_mean(s.data(), n, loop))) {
		fprintf(stderr, "wavegen: %s: bad arguments\n", path.c_str());
		return 1;
	}
	if (!wavegen_write(path.c_str(), s.data(), n)) {
		fprintf(stderr, "wavegen: %s: can't write\n", path.c_str());
		return 1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	if (argc == 3 && std::string(argv[1]) == "--set") {
		// One second at 48000 Hz of 330 Hz (key 64.0196). Every 4800
		// samples hold exactly 33 periods, so a loop of the last 4800
		// samples is seamless, past the flute's attack.
		int rc = 0;
		for (int k = 0; k < WAVEGEN_NKINDS; k++) {
			std::string path = std::string(argv[2]) + "/" + wavegen_name(k) + ".raw";
			// The loops of the sound set carry no DC.
			rc |= make(k, path, 330.0, 48000, 48000, 0.9, 4800);
		}
		return rc;
	}
	if (argc < 3 || argc > 7)
		return usage();
	int kind = wavegen_bykind(argv[1]);
	if (kind < 0)
		return usage();
	double freq = argc > 3 ? atof(argv[3]) : 440.0;
	int rate = argc > 4 ? atoi(argv[4]) : 48000;
	int n = argc > 5 ? atoi(argv[5]) : 4800;
	double amp = argc > 6 ? atof(argv[6]) : 0.9;
	if (n <= 0 || n > 48000 * 60)
		return usage();
	return make(kind, argv[2], freq, rate, n, amp);
}
