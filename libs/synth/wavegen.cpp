// Wave generator for tests and the default sound set.
#include <algorithm>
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
	case WAVEGEN_NOISE: {
		// Without its lowest frequencies (a first-order high-pass near
		// 40 Hz at 48 kHz): a key far below the wave's own plays it slowly,
		// and what lay just above 0 Hz would sound as a wandering offset.
		double slow = 0.0;
		for (int i = 0; i < n; i++) {
			const double v = wg_noise(&seed);
			slow += 0.005 * (v - slow);
			buf[i] = v - slow;
		}
		break;
	}
	case WAVEGEN_PLUCK: {
		// A plucked string as decaying harmonics at exactly freq, each
		// falling faster the higher it lies, down to a quiet floor that
		// it reaches at 90 % of the wave and keeps: the last tenth repeats
		// period after period, so a loop over it is seamless and a held
		// note never runs out. A short burst of noise marks the attack.
		// Sines and a burst made zero-mean leave no DC.
		const int steady = n - n / 10;
		const int hmax = std::min(40, (int)((rate / 2.0) / freq));
		const int burst = std::max(1, n / 50);
		double *env = (double *)xmalloc(sizeof(double) * (size_t)burst);
		double sum_b = 0.0, sum_e = 0.0;
		for (int i = 0; i < n; i++)
			buf[i] = 0.0;
		for (int h = 1; h <= hmax; h++) {
			const double k = 4.0 + 0.5 * h;  // decay over the unsteady part
			const double floor_h = 0.15 / h;
			const double tail = std::exp(-k);
			for (int i = 0; i < n; i++) {
				const double u = i < steady ? (double)i / steady : 1.0;
				const double g = floor_h + (1.0 - floor_h) * (std::exp(-k * u) - tail) / (1.0 - tail);
				buf[i] += g / std::pow(h, 1.5) * std::sin(2.0 * M_PI * freq * h * i / rate);
			}
		}
		for (int i = 0; i < burst; i++)
			env[i] = 1.0 - (double)i / burst;
		double *noise = (double *)xmalloc(sizeof(double) * (size_t)burst);
		for (int i = 0; i < burst; i++) {
			noise[i] = 0.3 * wg_noise(&seed) * env[i];
			sum_b += noise[i];
			sum_e += env[i];
		}
		for (int i = 0; i < burst && i < n; i++)
			buf[i] += noise[i] - sum_b / sum_e * env[i];
		xfree(noise);
		xfree(env);
		break;
	}
	case WAVEGEN_FLUTE: {
		// A near-sine with weak upper harmonics, a soft attack and a little
		// low-passed breath noise.
		// The breath is band-passed, for the reason given for the noise.
		double lp = 0.0, slow = 0.0, attack = 0.04 * rate;
		for (int i = 0; i < n; i++) {
			double ph = 2.0 * M_PI * freq * i / rate, env;
			lp += 0.1 * (wg_noise(&seed) - lp);
			slow += 0.005 * (lp - slow);
			env = i < attack ? i / attack : 1.0;
			buf[i] = env * (0.80 * std::sin(ph) + 0.12 * std::sin(2 * ph) +
					0.05 * std::sin(3 * ph)) + 0.03 * (lp - slow);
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

int wavegen_zero_loop_mean(int16_t *s, int n, int loop)
{
	if (s == nullptr || n <= 0 || loop <= 0 || loop > n)
		return 0;
	double mean = 0.0;
	for (int i = n - loop; i < n; i++)
		mean += s[i];
	mean /= loop;
	const int ramp = std::min(n - loop, 480);
	// Rounding each sample would leave up to half a step of DC: the
	// fraction left over is carried to the next sample instead.
	double carry = 0.0;
	for (int i = 0; i < n; i++) {
		const double w = i < ramp ? (double)i / ramp : 1.0;
		const double v = s[i] - mean * w + carry;
		double r = std::nearbyint(v);
		r = std::clamp(r, -32768.0, 32767.0);
		carry = v - r;
		s[i] = (int16_t)r;
	}
	return 1;
}
