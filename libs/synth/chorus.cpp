// Chorus effect module.
#include <cstring>

#include "synth/chorus.h"
#include "utils/fixed.h"
#include "utils/utils.h"

// round(2^27 sin(2 pi k / 32))
const int32_t chorus_lfo[CHORUS_LFOLEN] = {
	0, 26184580, 51362901, 74567374, 94906266, 111597962, 124001012, 131638772,
	134217728, 131638772, 124001012, 111597962, 94906266, 74567374, 51362901, 26184580,
	0, -26184580, -51362901, -74567374, -94906266, -111597962, -124001012, -131638772,
	-134217728, -131638772, -124001012, -111597962, -94906266, -74567374, -51362901, -26184580,
};

static const struct plugin_ctlinfo chorus_ctl = {
	PLUGIN_CTL_NUM, 0, 128, 127, "wet_level", "Level"
};

static void chorus_info(struct plugin_info *info)
{
	memset(info, 0, sizeof(*info));
	info->inputs = 2;
	info->outputs = 2;
	info->controls = 1;
	info->name = "default";
}

static void chorus_ctlinfo(int c, struct plugin_ctlinfo *ci)
{
	if (c == 0)
		*ci = chorus_ctl;
}

static void *chorus_init(const struct plugin_host_ops *host, void *arg)
{
	struct chorus *ch = (struct chorus *)xmalloc(sizeof(struct chorus));

	memset(ch, 0, sizeof(*ch));
	ch->host = host;
	ch->arg = arg;
	// A rate index of -1 marks an instance that has not been started; chorus_voices reads
	// audmod_rates with it, so it is only called once chorus_start has set a valid index.
	ch->rateidx = -1;
	// Until the host applies the default, pass the input through.
	ch->dry = 127 * 1056832;
	return ch;
}

static void chorus_done(void *inst)
{
	struct chorus *ch = (struct chorus *)inst;

	xfree(ch->line);
	xfree(ch);
}

static void chorus_voices(struct chorus *ch)
{
	double rate = audmod_rates[ch->rateidx];

	for (int j = 0; j < CHORUS_NVOICES; j++) {
		struct chorus_voice *v = &ch->voices[j];
		// Odd voices feed only the left output and even voices only the right, each at 2^25, a
		// quarter in Q27.
		v->lgain = (j & 1) ? (1 << 25) : 0;
		v->rgain = (j & 1) ? 0 : (1 << 25);
		// Each LFO cycle has 32 points, so this is the number of samples between points for a rate
		// of 0.73 + 2.12 j²/64 Hz; at 48000 Hz, voice 0 gets 48000 / 0.73 / 32 = 2054. The clamp
		// to 1 keeps the division in chorus_run from dividing by zero.
		v->steplen = (int)(rate / (0.73 + 2.12 * j * j / 64) / 32);
		if (v->steplen < 1)
			v->steplen = 1;
		v->pos = 0;
		v->count = 0;
		// The delay is in samples with an 11-bit fraction: rate/500 samples (2 ms) scaled by
		// (j²·400 >> 6) + 100 percent, so voice 1 gets 106 %.
		v->base = (int32_t)(rate / 500 * 2048 * (((j * j * 400) >> 6) + 100) / 100);
		v->depth = (int32_t)(rate / 1050 * 2048);
		v->cur = v->base;
		v->step = 0;
	}
}

static int chorus_start(void *inst, int rateidx, int, void *)
{
	struct chorus *ch = (struct chorus *)inst;

	if (rateidx < 0 || rateidx >= AUDMOD_NRATES) {
		logx(1, "chorus_start: %d: bad rate index", rateidx);
		return 0;
	}
	// A second start reuses the line: it has the same length at every rate.
	if (ch->line == nullptr)
		ch->line = (int32_t *)xmalloc(CHORUS_LINELEN * sizeof(int32_t));
	// Clearing the line keeps a restart from replaying old audio.
	memset(ch->line, 0, CHORUS_LINELEN * sizeof(int32_t));
	ch->rateidx = rateidx;
	ch->wpos = 0;
	chorus_voices(ch);
	return 1;
}

static void chorus_stop(void *)
{
}

// The delay line is the chorus's history; the LFOs restart with it.
static void chorus_reset(void *inst)
{
	struct chorus *ch = (struct chorus *)inst;

	if (ch->line == nullptr)
		return;
	memset(ch->line, 0, CHORUS_LINELEN * sizeof(int32_t));
	ch->wpos = 0;
	chorus_voices(ch);
}

static void chorus_onctl(void *inst, int c, int v)
{
	struct chorus *ch = (struct chorus *)inst;

	if (c != 0)
		return;
	if (v < 0)
		v = 0;
	if (v > 127)
		v = 127;
	// Both gains are Q27: at v = 127, dry is 0 and wet is 127 · 528416, about one half; at v = 64,
	// dry is about 0.496 and wet about 0.252.
	ch->dry = (127 - v) * 1056832;
	ch->wet = v * 528416;
}

static void chorus_run(void *inst, int32_t **in, int32_t **out, int n)
{
	struct chorus *ch = (struct chorus *)inst;
	int32_t *line = ch->line;
	const int32_t *in0 = in[0], *in1 = in[1];
	int32_t *out0 = out[0], *out1 = out[1];

	if (line == nullptr)
		return;
	for (int s = 0; s < n; s++) {
		int64_t lsum = 0, rsum = 0;

		// Both voices read one mono line, the saturated sum of the two inputs.
		line[ch->wpos] = fp_sat32((int64_t)in0[s] + in1[s]);
		ch->wpos = (ch->wpos + 1) & (CHORUS_LINELEN - 1);
		for (int j = 0; j < CHORUS_NVOICES; j++) {
			struct chorus_voice *v = &ch->voices[j];
			// At each LFO point, cur moves linearly toward the next target over steplen samples. A
			// truncated step leaves a small error, but the next segment starts from cur, so the
			// error does not accumulate.
			if (v->count == 0) {
				int32_t target = v->base +
					(int32_t)(((int64_t)chorus_lfo[v->pos] * v->depth) >> 27);
				v->pos = (v->pos + 1) & (CHORUS_LFOLEN - 1);
				v->step = (target - v->cur) / v->steplen;
				v->count = v->steplen;
			}
			// wpos has already advanced, so a is the sample written int(cur/2048) − 1 samples ago
			// and b the one before it. The 11-bit fraction, scaled to Q27, moves y from a toward
			// b.
			unsigned int i = (ch->wpos - (unsigned int)(v->cur >> CHORUS_DELAYBITS)) &
					 (CHORUS_LINELEN - 1);
			int64_t a = line[i];
			int64_t b = line[(i - 1) & (CHORUS_LINELEN - 1)];
			int64_t f = (int64_t)(v->cur & 0x7FF) << 16;
			int64_t y = a + (((b - a) * f) >> 27);
			lsum += v->lgain * y;
			rsum += v->rgain * y;
			v->cur += v->step;
			v->count--;
		}
		// The result is added to what out already holds, not stored over it.
		out0[s] = fp_sat32(out0[s] + (((int64_t)ch->dry * in0[s] + ch->wet * (lsum >> 27)) >> 27));
		out1[s] = fp_sat32(out1[s] + (((int64_t)ch->dry * in1[s] + ch->wet * (rsum >> 27)) >> 27));
	}
}

const struct plugin_ops chorus_plugin_ops = {
	chorus_info, chorus_ctlinfo, nullptr, nullptr, nullptr,
	chorus_init, chorus_done, chorus_start, chorus_stop, chorus_reset,
	chorus_run, chorus_onctl, nullptr, nullptr, nullptr, nullptr, nullptr,
};
