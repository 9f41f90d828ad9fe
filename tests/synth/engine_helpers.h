// Helpers of the synthesizer engine and MIDI tests: a sound folder of the
// test's own, an instance started the way the host bridge starts one, and
// measures of rendered audio.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "synth/synth.h"
#include "synth/wavegen.h"
#include "synth_helpers.h"

// Writes text to the synthesizer's resource folder under dir.
inline void write_resource(const std::string &dir, const std::string &name, const std::string &text)
{
	std::string d = dir + "/Halvex";
	mkdir(d.c_str(), 0755);
	d += "/Synth";
	mkdir(d.c_str(), 0755);
	d += "/data";
	mkdir(d.c_str(), 0755);
	FILE *f = fopen((d + "/" + name).c_str(), "wb");
	ASSERT_NE(f, nullptr);
	fwrite(text.data(), 1, text.size(), f);
	fclose(f);
}

inline void write_wave(const std::string &dir, const std::string &name, int kind, double freq, int n,
		       double amp)
{
	std::vector<int16_t> s((size_t)n);
	ASSERT_TRUE(wavegen_make(kind, freq, 48000, n, amp, s.data()));
	std::string d = dir + "/Halvex/Synth/data/" + name;
	ASSERT_TRUE(wavegen_write(d.c_str(), s.data(), n));
}

// Records the host reports without allocating.
struct HostLog {
	int n = 0;
	int ctl[256];
	int val[256];
	static void setctl(void *arg, int c, int v)
	{
		HostLog *h = (HostLog *)arg;
		if (h->n < 256) {
			h->ctl[h->n] = c;
			h->val[h->n] = v;
		}
		h->n++;
	}
};

inline const struct plugin_host_ops *test_host_ops()
{
	static const struct plugin_host_ops ops = {HostLog::setctl, nullptr, nullptr};
	return &ops;
}

// One instance, started and given every control's default like the bridge.
struct Synth {
	struct synth_state *s = nullptr;
	HostLog host;
	int blk;
	std::vector<int32_t> l, r;
	int32_t *bus[2];

	Synth(int rateidx = 8, int block = 64) : blk(block), l((size_t)block), r((size_t)block)
	{
		const struct plugin_ops *o = &synth_plugin_ops;
		struct plugin_info info;
		o->info(&info);
		s = (struct synth_state *)o->init(test_host_ops(), &host);
		EXPECT_NE(s, nullptr);
		EXPECT_TRUE(o->start(s, rateidx, block, nullptr));
		for (int c = 0; c < info.controls; c++) {
			struct plugin_ctlinfo ci;
			o->ctlinfo(c, &ci);
			o->onctl(s, c, ci.def);
		}
		bus[0] = l.data();
		bus[1] = r.data();
	}
	~Synth()
	{
		synth_plugin_ops.stop(s);
		synth_plugin_ops.done(s);
	}
	void midi(std::initializer_list<int> bytes)
	{
		std::vector<uint8_t> b;
		for (int x : bytes)
			b.push_back((uint8_t)x);
		synth_plugin_ops.midi(s, b.data(), (int)b.size());
	}
	void midi(const std::vector<uint8_t> &b) { synth_plugin_ops.midi(s, b.data(), (int)b.size()); }
	// Dry output only: sends to the reverb and the chorus off on channel c.
	void dry(int c = 0) { midi({0xb0 | c, 91, 0, 93, 0}); }
	// Renders n frames; appends both channels to L and R.
	void render(int n, std::vector<int32_t> *L = nullptr, std::vector<int32_t> *R = nullptr)
	{
		while (n > 0) {
			int k = n < blk ? n : blk;
			std::fill(l.begin(), l.end(), 0);
			std::fill(r.begin(), r.end(), 0);
			synth_plugin_ops.run(s, nullptr, bus, k);
			if (L)
				L->insert(L->end(), l.begin(), l.begin() + k);
			if (R)
				R->insert(R->end(), r.begin(), r.begin() + k);
			n -= k;
		}
	}
	int notes(int c) const
	{
		int k = 0;
		for (struct synth_note *n = s->chan[c].notes; n; n = n->next)
			k++;
		return k;
	}
};

inline double peak(const std::vector<int32_t> &x, size_t from = 0)
{
	double p = 0;
	for (size_t i = from; i < x.size(); i++)
		p = std::max(p, std::fabs((double)x[i]));
	return p;
}

// Fundamental frequency by normalised autocorrelation: the first lag whose
// correlation comes close to the best one, refined by a parabola.
inline double pitch_hz(const std::vector<int32_t> &x, size_t from, size_t len, int rate)
{
	if (from + len > x.size())
		return 0;
	std::vector<double> v(len);
	double mean = 0;
	for (size_t i = 0; i < len; i++)
		mean += (v[i] = x[from + i]);
	mean /= (double)len;
	for (double &d : v)
		d -= mean;
	int lo = rate / 2000, hi = rate / 60;
	size_t w = len - (size_t)hi - 1;
	std::vector<double> r((size_t)hi + 2, 0.0);
	double best = 0;
	for (int lag = lo; lag <= hi + 1; lag++) {
		double a = 0, e1 = 0, e2 = 0;
		for (size_t i = 0; i < w; i++) {
			a += v[i] * v[i + (size_t)lag];
			e1 += v[i] * v[i];
			e2 += v[i + (size_t)lag] * v[i + (size_t)lag];
		}
		r[(size_t)lag] = e1 > 0 && e2 > 0 ? a / std::sqrt(e1 * e2) : 0;
		if (lag <= hi)
			best = std::max(best, r[(size_t)lag]);
	}
	for (int lag = lo + 1; lag <= hi; lag++) {
		if (r[(size_t)lag] >= 0.9 * best && r[(size_t)lag] >= r[(size_t)lag - 1] &&
		    r[(size_t)lag] >= r[(size_t)lag + 1]) {
			double y0 = r[(size_t)lag - 1], y1 = r[(size_t)lag], y2 = r[(size_t)lag + 1];
			double den = y0 - 2 * y1 + y2, d = den != 0 ? 0.5 * (y0 - y2) / den : 0;
			return rate / (lag + d);
		}
	}
	return 0;
}
