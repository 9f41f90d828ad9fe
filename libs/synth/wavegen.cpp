// Wave generator for tests and the default sound set.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "synth/wavegen.h"
#include "utils/utils.h"

static const char *const wavegen_names[WAVEGEN_NKINDS] = {
	"sine", "triangle", "square", "saw", "noise", "pluck", "flute",
};

const char *wavegen_name(int kind)
{
	return (kind >= 0 && kind < WAVEGEN_NKINDS) ? wavegen_names[kind] : nullptr;
}

int wavegen_bykind(const char *name)
{
	for (int k = 0; k < WAVEGEN_NKINDS; k++) {
		if (strcmp(name, wavegen_names[k]) == 0)
			return k;
	}
	return -1;
}

// Own generator, so making waves never moves the library's shared one.
static uint32_t wg_next(uint32_t *s)
{
	*s = *s * 1664525u + 1013904223u;
	return *s;
}

static double wg_noise(uint32_t *s)
{
	return (double)(wg_next(s) >> 8) / (double)(1u << 23) - 1.0;
}

// Sum of harmonics h = 1.. below Nyquist with the given amplitude law.
static double additive(int kind, double ph, double freq, int rate)
{
	double y = 0.0;
	int hmax = (int)((rate / 2.0) / freq);

	for (int h = 1; h <= hmax; h++) {
		double a;
		switch (kind) {
		case WAVEGEN_SAW: a = 2.0 / (M_PI * h); break;
		case WAVEGEN_SQUARE: a = (h & 1) ? 4.0 / (M_PI * h) : 0.0; break;
		default: // triangle: odd harmonics, alternating sign, 1/h^2
			a = (h & 1) ? 8.0 / (M_PI * M_PI * h * h) * ((h & 2) ? -1.0 : 1.0) : 0.0;
			break;
		}
		if (a != 0.0)
			y += a * std::sin(h * ph);
	}
	return y;
}

static int16_t to16(double v)
{
	double s = std::lround(v * 32767.0);
	if (s > 32767.0)
		s = 32767.0;
	if (s < -32768.0)
		s = -32768.0;
	return (int16_t)s;
}

int wavegen_make(int kind, double freq, int rate, int n, double amp, int16_t *out)
{
	uint32_t seed = 20240601u;
	double *buf;

	if (kind < 0 || kind >= WAVEGEN_NKINDS || rate <= 0 || n <= 0 || !(amp >= 0.0 && amp <= 1.0) ||
	    (kind != WAVEGEN_NOISE && !(freq > 0.0 && freq < rate / 2.0)))
		return 0;
	buf = (double *)xmalloc(sizeof(double) * (size_t)n);
	switch (kind) {
	case WAVEGEN_SINE:
		for (int i = 0; i < n; i++)
			buf[i] = std::sin(2.0 * M_PI * freq * i / rate);
		break;
	case WAVEGEN_TRIANGLE:
	case WAVEGEN_SQUARE:
	case WAVEGEN_SAW:
		for (int i = 0; i < n; i++)
			buf[i] = additive(kind, 2.0 * M_PI * freq * i / rate, freq, rate);
		break;
	case WAVEGEN_NOISE:
		for (int i = 0; i < n; i++)
			buf[i] = wg_noise(&seed);
		break;
	case WAVEGEN_PLUCK: {
		// Karplus-Strong: a burst of noise circulating through a damped
		// two-point average, one period long.
		int period = (int)std::lround(rate / freq);
		if (period < 2)
			period = 2;
		double *line = (double *)xmalloc(sizeof(double) * (size_t)period);
		for (int i = 0; i < period; i++)
			line[i] = wg_noise(&seed);
		for (int i = 0; i < n; i++) {
			int j = i % period, k = (i + 1) % period;
			buf[i] = line[j];
			line[j] = 0.996 * 0.5 * (line[j] + line[k]);
		}
		xfree(line);
		break;
	}
	case WAVEGEN_FLUTE: {
		// A near-sine with weak upper harmonics, a soft attack and a little
		// low-passed breath noise.
		double lp = 0.0, attack = 0.04 * rate;
		for (int i = 0; i < n; i++) {
			double ph = 2.0 * M_PI * freq * i / rate, env;
			lp += 0.1 * (wg_noise(&seed) - lp);
			env = i < attack ? i / attack : 1.0;
			buf[i] = env * (0.80 * std::sin(ph) + 0.12 * std::sin(2 * ph) +
					0.05 * std::sin(3 * ph)) + 0.03 * lp;
		}
		break;
	}
	}
	// Scale to the requested peak.
	double peak = 0.0;
	for (int i = 0; i < n; i++)
		peak = std::fmax(peak, std::fabs(buf[i]));
	for (int i = 0; i < n; i++)
		out[i] = to16(peak > 0.0 ? buf[i] * amp / peak : 0.0);
	xfree(buf);
	return 1;
}

int wavegen_write(const char *path, const int16_t *s, int n)
{
	FILE *f = fopen(path, "wb");
	int ok;

	if (f == nullptr)
		return 0;
	ok = 1;
	for (int i = 0; i < n && ok; i++) {
		unsigned char b[2] = {(unsigned char)(s[i] & 0xFF), (unsigned char)((uint16_t)s[i] >> 8)};
		ok = fwrite(b, 1, 2, f) == 2;
	}
	if (fclose(f) != 0)
		ok = 0;
	return ok;
}
