// The synthesizer engine: instance, voices, channels, effects and rendering.
// MIDI decoding is in midi_in.cpp.
#include "synth/synth.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "synth/conf.h"
#include "synth/sat.h"
#include "synth/tone.h"
#include "synth/wave.h"
#include "utils/audmod.h"
#include "utils/utils.h"

// Pitch and level units carry 20 fraction bits (ONE20 is one key or one level step); gains and
// blend weights carry 27 (ONE27 is unity).
#define ONE20 ((int64_t)1 << 20)
#define ONE27 ((int64_t)1 << 27)
// 2^27 / 127, truncated: the effect slot's gains are whole 127ths.
#define GAIN_127TH 1056832

static inline int32_t sat32(int64_t v)
{
	return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

// Tone parameters accumulate every change as a difference, so the additions saturate instead of
// wrapping.
static inline void par_add(struct tone *t, int index, int64_t v)
{
	t->pars[index] = sat32(t->pars[index] + v);
}

// Channel level for a 0..127 control value, 0 at 127: 100 gives -27 << 20, and 0 gives
// LEVEL_SILENCE instead of -127.
int32_t synth_level(int v)
{
	return v == 0 ? LEVEL_SILENCE : (int32_t)((v - 127) * ONE20);
}

/*
 * Log formatters.
 */
static int fmt_midiev(char *buf, size_t size, const union snfmt_arg *args)
{
	// Formatter for "{midiev:%p}": two bytes for program change and channel pressure, three
	// otherwise, matching msglen in midi_in.cpp.
	const uint8_t *m = (const uint8_t *)args[0].p;
	int hi = m[0] & 0xf0;

	if (hi == 0xc0 || hi == 0xd0)
		return snprintf(buf, size, "0x%02x 0x%02x", m[0], m[1]);
	return snprintf(buf, size, "0x%02x 0x%02x 0x%02x", m[0], m[1], m[2]);
}

// Keeps the snprintf contract: returns the length the whole dump needs, even when buf is too
// small.
static int fmt_sysex(char *buf, size_t size, const union snfmt_arg *args)
{
	const uint8_t *m = (const uint8_t *)args[0].p;
	size_t n = (size_t)args[1].u, len = 0;

	for (size_t i = 0; i < n; i++) {
		// Once the buffer is full, snprintf gets null and 0 and only measures.
		char *p = len < size ? buf + len : nullptr;
		size_t room = len < size ? size - len : 0;
		int w = snprintf(p, room, i ? " 0x%x" : "0x%x", m[i]);
		if (w > 0)
			len += (size_t)w;
	}
	// The last write may have been cut off without its terminator, so one is forced in.
	if (size > 0 && len >= size)
		buf[size - 1] = 0;
	return (int)len;
}

// Prints the base, the nine envelope slots, and the LFO depth and period of one parameter.
static int fmt_mods(char *buf, size_t size, const union snfmt_arg *args)
{
	const int32_t *m = (const int32_t *)args[0].p;

	return snfmt(buf, size,
		     "base = {fp:%u,%d} env = [{fp:%u,%d} {fp:%u,%d} {fp:%u,%d} {fp:%u,%d} "
		     "{fp:%u,%d} {fp:%u,%d} {fp:%u,%d} {fp:%u,%d} {fp:%u,%d}]"
		     "lfo = [{fp:%u,%d} {fp:%u,%d}]",
		     20u, m[MOD_BASE], 20u, m[MOD_ILEVEL], 20u, m[MOD_ATIME], 20u, m[MOD_ALEVEL],
		     20u, m[MOD_DTIME], 20u, m[MOD_DLEVEL], 20u, m[MOD_STIME], 20u, m[MOD_SLEVEL],
		     20u, m[MOD_RTIME], 20u, m[MOD_RLEVEL], 20u, m[MOD_LFO], 20u, m[MOD_LFOTIME]);
}

static int fmt_pars(char *buf, size_t size, const union snfmt_arg *args)
{
	const int32_t *p = (const int32_t *)args[0].p;

	return snfmt(buf, size,
		     "pitch: {mods:%p}\nvol    {mods:%p}\ncut    {mods:%p}\nres    {mods:%p}\npan    {mods:%p}",
		     p + PAR_INDEX(PAR_PITCH, 0), p + PAR_INDEX(PAR_VOL, 0), p + PAR_INDEX(PAR_CUT, 0),
		     p + PAR_INDEX(PAR_RES, 0), p + PAR_INDEX(PAR_PAN, 0));
}

/*
 * Load and unload, once per process.
 */
// Where the last load looked for the sound set, when it found none; "" when
// it found one.
static char soundset_places[4 * APPDATA_PATHMAX];
// Nonzero when the top configuration file was found.
static int soundset_found;

// Per-process setup before any instance. The log formatters come first, since conf_init and the
// configuration traces use them; then the configuration; and only then the waves, because the wave
// maps come from the configuration. conf_load's result is not checked, so the waves of whatever
// loaded are still read.
void synth_load(void)
{
	char path[APPDATA_PATHMAX];

	audmod_loginit(SYNTH_VENDOR, SYNTH_PRODUCT);
	snfmt_addfunc(fmt_midiev, "midiev:%p");
	snfmt_addfunc(fmt_sysex, "sysex:%p,%u");
	snfmt_addfunc(snfmt_fp, "fp:%u,%d");
	snfmt_addfunc(fmt_mods, "mods:%p");
	snfmt_addfunc(fmt_pars, "pars:%p");
	conf_init();
	// A positive result means the top file exists; the path is only logged.
	soundset_found = appdata_findres(SYNTH_VENDOR, SYNTH_PRODUCT, CONF_TOPFILE, path) > 0;
	// Cleared so that synth_soundset reports "" when the set was found.
	soundset_places[0] = 0;
	if (soundset_found)
		logx(2, "sound set: %s", path);
	else
		appdata_resplaces(SYNTH_VENDOR, SYNTH_PRODUCT, soundset_places, sizeof(soundset_places));
	conf_load(nullptr, CONF_TOPFILE);
	logx(2, "loading waves...");
	// A map that fails keeps its other maps playing: a wave without data is
	// never played (see synth_noteon).
	for (struct wavemap *m = wavemap_list; m; m = m->next)
		wavemap_load(m);
	logx(2, "done");
}

// Copies the searched places into places, truncated to size, and returns whether the set was
// found.
int synth_soundset(char *places, size_t size)
{
	if (size > 0)
		snprintf(places, size, "%s", soundset_places);
	return soundset_found;
}

// Undoes synth_load in reverse: patches, then waves, then the formatters, then the log.
void synth_unload(void)
{
	conf_done();
	logx(2, "unloading waves");
	wavemap_freeall();
	snfmt_rmfunc(fmt_pars);
	snfmt_rmfunc(fmt_mods);
	snfmt_rmfunc(snfmt_fp);
	snfmt_rmfunc(fmt_sysex);
	snfmt_rmfunc(fmt_midiev);
	audmod_logdone();
}

/*
 * Description and controls.
 */
static const struct plugin_ops *const fx_ops[SYNTH_NFX] = {
	&sat_plugin_ops, &rev_plugin_ops, &chorus_plugin_ops,
};
// fx_ops and fx_names share the SYNTH_FX_* indexing that synth_init uses; the names also prefix
// the effects' controls.
static const char *const fx_names[SYNTH_NFX] = {"sat", "rev", "cho"};

static int fx_nctl(int fx)
{
	struct plugin_info info;

	memset(&info, 0, sizeof(info));
	fx_ops[fx]->info(&info);
	return info.controls;
}

// The effect and its own control number of a synthesizer control, or -1.
static int fx_ofctl(int ctl, int *fxctl)
{
	// Controls after the synthesizer's own SYNTH_NOWNCTL are laid out effect by effect in fx_ops
	// order. With sat's 5 controls first, SYNTH_NOWNCTL + 6 is control 1 of the next effect.
	int base = SYNTH_NOWNCTL;

	if (ctl < SYNTH_NOWNCTL)
		return -1;
	for (int fx = 0; fx < SYNTH_NFX; fx++) {
		int n = fx_nctl(fx);
		if (ctl < base + n) {
			*fxctl = ctl - base;
			return fx;
		}
		base += n;
	}
	return -1;
}

// SYNTH_NOWNCTL plus every effect's control count.
static int nctl(void)
{
	int n = SYNTH_NOWNCTL;

	for (int fx = 0; fx < SYNTH_NFX; fx++)
		n += fx_nctl(fx);
	return n;
}

void synth_info(struct plugin_info *out)
{
	memset(out, 0, sizeof(*out));
	out->inputs = 0;
	out->outputs = 2;
	out->controls = nctl();
	out->name = "default";
}

// One entry per defined program below SYNTH_PERC, plus a last entry for percussion.
int synth_npatchsel(void)
{
	int n = 1;

	for (int p = 0; p < SYNTH_PERC; p++)
		n += conf_patches[p] != nullptr;
	return n;
}

// Program of entry e of control 0: the (e+1)-th defined patch, or
// percussion after the last; -1 beyond.
static int patchsel_prog(int e)
{
	// e counts down across the defined programs. With patches at 0 and 5, entry 0 is program 0,
	// entry 1 is 5, entry 2 is SYNTH_PERC and entry 3 is -1.
	if (e < 0)
		return -1;
	for (int p = 0; p < SYNTH_PERC; p++) {
		if (conf_patches[p] != nullptr && e-- == 0)
			return p;
	}
	return e == 0 ? SYNTH_PERC : -1;
}

void synth_ctlinfo(int ctl, struct plugin_ctlinfo *out)
{
	static const char *const names[SYNTH_NOWNCTL] = {"patch", "volume", "pan", "reverb", "chorus"};
	static const int defs[SYNTH_NOWNCTL] = {0, 127, 64, 64, 64};
	int fx, fc;

	memset(out, 0, sizeof(*out));
	if (ctl >= 0 && ctl < SYNTH_NOWNCTL) {
		out->type = ctl == SYNTH_CTL_PATCH ? PLUGIN_CTL_SEL : PLUGIN_CTL_NUM;
		// The patch list depends on the configuration, so its maximum is read each time.
		out->max = ctl == SYNTH_CTL_PATCH ? synth_npatchsel() : 128;
		out->def = defs[ctl];
		snprintf(out->name, sizeof(out->name), "%s", names[ctl]);
		return;
	}
	fx = fx_ofctl(ctl, &fc);
	if (fx < 0)
		return;
	struct plugin_ctlinfo ci;
	memset(&ci, 0, sizeof(ci));
	fx_ops[fx]->ctlinfo(fc, &ci);
	out->type = ci.type;
	out->min = ci.min;
	out->max = ci.max;
	out->def = ci.def;
	// Prefixed with the effect's name, as in "sat_level"; the control's name is cut so the whole
	// fits.
	snprintf(out->name, sizeof(out->name), "%s_%.*s", fx_names[fx], PLUGIN_NAMELEN - 5, ci.name);
	// The reverb mixes fully wet: the engine adds it to the dry signal.
	if (strcmp(out->name, "rev_mix") == 0)
		out->def = 127;
}

// Patch entries name their program, with the last one "Percussions"; effect selectors ask the
// effect; anything else stays empty.
void synth_selinfo(int ctl, int ent, char *out)
{
	int fx, fc;

	out[0] = 0;
	if (ctl == SYNTH_CTL_PATCH) {
		int p = patchsel_prog(ent);
		if (p == SYNTH_PERC)
			snprintf(out, PLUGIN_NAMELEN, "%s", "Percussions");
		else if (p >= 0)
			snprintf(out, PLUGIN_NAMELEN, "%s", conf_patches[p]->name);
		return;
	}
	fx = fx_ofctl(ctl, &fc);
	if (fx >= 0 && fx_ops[fx]->selinfo)
		fx_ops[fx]->selinfo(fc, ent, out);
}

/*
 * Voices.
 */
static void note_free(struct synth_state *s, struct synth_note *n)
{
	// Gives the tones and the note back to their pools. When the last note goes, the count of
	// notes stolen since is logged once and reset.
	for (int i = 0; i < PATCH_NLAYERS; i++) {
		if (n->tones[i]) {
			tone_del(n->tones[i]);
			n->tones[i] = nullptr;
		}
	}
	pool_del(&s->notepool, n);
	s->nnotes--;
	if (s->nnotes == 0 && s->dropped > 0) {
		logx(1, "max polyphony reached, killed %u notes", (unsigned)s->dropped);
		s->dropped = 0;
	}
}

// Every note of the channel gone at once, released ones too: no tail.
static void chan_free_notes(struct synth_state *s, struct synth_chan *ch)
{
	while (ch->notes) {
		struct synth_note *n = ch->notes;
		ch->notes = n->next;
		note_free(s, n);
	}
}

// Does nothing when n is not in the list.
static void note_unlink(struct synth_chan *ch, struct synth_note *n)
{
	for (struct synth_note **pp = &ch->notes; *pp; pp = &(*pp)->next) {
		if (*pp == n) {
			*pp = n->next;
			return;
		}
	}
}

// Takes a fresh pool item while below maxnotes; otherwise it takes over the oldest note of the
// busiest channel. A stolen note stays counted in nnotes because the caller reuses it.
static struct synth_note *note_alloc(struct synth_state *s)
{
	struct synth_chan *victim = nullptr;
	struct synth_note *n, **pp;
	int most = 0;

	if (s->nnotes < s->maxnotes) {
		n = (struct synth_note *)pool_new(&s->notepool);
		if (n != nullptr)
			s->nnotes++;
		return n;
	}
	// Logged once per series of drops; note_free resets the counter.
	if (s->dropped == 0)
		logx(1, "%d notes reached, dropping", s->nnotes);
	for (int c = 0; c < SYNTH_NCHAN; c++) {
		int k = 0;
		for (n = s->chan[c].notes; n; n = n->next)
			k++;
		// The comparison is strict, so on a tie the lowest channel loses a note.
		if (k > most) {
			most = k;
			victim = &s->chan[c];
		}
	}
	if (victim == nullptr)
		return nullptr;
	// The last note in the list is the oldest, since synth_noteon pushes new notes at the head.
	for (pp = &victim->notes; (*pp)->next; pp = &(*pp)->next)
		;
	n = *pp;
	*pp = nullptr;
	for (int i = 0; i < PATCH_NLAYERS; i++) {
		if (n->tones[i]) {
			tone_del(n->tones[i]);
			n->tones[i] = nullptr;
		}
	}
	logx(2, "killed chan = 0x%x, key = 0x%x, vel = 0x%x", (unsigned)(victim - s->chan),
	     (unsigned)n->key, (unsigned)n->vel);
	s->dropped++;
	return n;
}

// Releases a note; frees it (unlinked from ch) when none of its tones goes
// on. Returns 0 when the note was freed.
static int note_release(struct synth_state *s, struct synth_chan *ch, struct synth_note *n, int force)
{
	// A tone goes on when its layer never releases (unless forced), when it was already released,
	// or when tone_rel returns nonzero; every other tone is deleted at once.
	int on = 0;

	for (int i = 0; i < PATCH_NLAYERS; i++) {
		struct tone *t = n->tones[i];
		if (t == nullptr)
			continue;
		if ((!force && n->patch->layers[i].release == RELEASE_NEVER) || t->released || tone_rel(t)) {
			on = 1;
		} else {
			tone_del(t);
			n->tones[i] = nullptr;
		}
	}
	// At least one tone goes on, so the note stays linked and plays its release.
	if (on) {
		n->state = NOTE_RELEASING;
		return 1;
	}
	note_unlink(ch, n);
	note_free(s, n);
	return 0;
}

// Blend weight of a layer's shape for v, 27 bits.
static int32_t blend(const int *shape, int v)
{
	// A trapezoid over velocity with 27-bit weights. For a shape of 20, 40, 100, 120: v 30 gives
	// half (2^27 / 20 * 10), 40..100 give full weight, and 120 or more give 0.
	int f0 = shape[0], l0 = shape[1], l1 = shape[2], f1 = shape[3];

	if (v < f0)
		return 0;
	if (v < l0)
		return (int32_t)((ONE27 / (l0 - f0)) * (v - f0));
	if (v <= l1)
		return (int32_t)ONE27;
	if (v < f1)
		return (int32_t)((ONE27 / (f1 - l1)) * (f1 - v));
	return 0;
}

// Adds the layer's dependencies on control dep, for the control value x,
// to the tone's parameters.
static void tone_deps(struct tone *t, const struct layer *l, int dep, int64_t x)
{
	// x is the control's offset from its rest value. Bend is scaled so that 8192 steps make 2^27,
	// other controls take ONE20 per step, and the key value is already in pitch units. Under the
	// melodic defaults, bend +4096 adds 1 << 20 to pitch, and velocity 100 adds -27 << 20 to
	// volume.
	if (dep == DEP_BEND)
		x *= (int64_t)1 << 14;
	else if (dep != DEP_KEY)
		x *= ONE20;
	for (int i = 0; i < PATCH_NDEPS; i++) {
		const struct dep *d = &l->deps[i];
		if (d->value != 0 && d->ctl == dep && d->target >= 0 && d->target < PATCH_NPARS)
			par_add(t, d->target, ((int64_t)d->value * x) >> 27);
	}
}

static inline int32_t key_value(const struct synth_state *s, int k)
{
	// Pitch class relative to the modulation reference, kept in 0..11 even for negative
	// differences: k 60 and ref 7 give 5.
	int pc = ((k - s->ref) % 12 + 12) % 12;

	// With no tuning, scale or drift, key 60 gives -4 << 20, which the default pitch base FP20(64)
	// turns back into 60 << 20.
	return sat32(k * ONE20 + s->ktune[k] + s->scale[pc] + s->drift - 64 * ONE20);
}

// Builds one tone per used layer, seeds each with the channel's current state, and links the note
// into the channel.
void synth_noteon(struct synth_state *s, int c, int k, int v)
{
	struct synth_chan *ch = &s->chan[c];
	const struct patch *p;
	struct synth_note *n;

	// A breath controller value replaces the velocity of new notes.
	if (ch->breath > 0)
		v = ch->breath;
	// On the percussion program the key picks the drum key; otherwise the program picks the patch.
	// An undefined entry means silence.
	p = ch->prog == SYNTH_PERC ? conf_drumkeys[k] : conf_patches[ch->prog];
	if (p == nullptr)
		return;
	// Every note on the cut key is released with force, so even layers that never release on
	// note-off stop.
	if (p->ckey >= 0) {
		struct synth_note *m = ch->notes, *next;
		for (; m; m = next) {
			// next is saved first because note_release may free m.
			next = m->next;
			if (m->key == p->ckey)
				note_release(s, ch, m, 1);
		}
	}
	n = note_alloc(s);
	if (n == nullptr)
		return;
	n->next = nullptr;
	n->state = NOTE_DOWN;
	n->key = k;
	n->vel = v;
	n->patch = p;
	n->breath = ch->breath;
	// Remembered so that synth_note_tune can apply only the difference of a later tuning.
	n->ktune = s->ktune[k];
	for (int i = 0; i < PATCH_NLAYERS; i++) {
		const struct layer *l = &p->layers[i];
		const struct wavemap *map;
		struct wave *w;
		struct tone *t;

		n->tones[i] = nullptr;
		// A free layer, an index outside the maps, or a missing map gives no tone.
		if (l->wave < 0 || l->wave >= WAVE_NMAPS || (map = conf_wavemaps[l->wave]) == nullptr)
			continue;
		w = wave_find(map->waves, k, v);
		if (w == nullptr || w->data == nullptr)
			continue;
		t = tone_new(&s->tonepool, &s->hookpool, s->rateidx, w, l->pars, l->output);
		if (t == nullptr)
			continue;
		// Main-bus tones take the channel volume, the master and the sends. Effect-slot tones get
		// silent sends; their gain comes from fx_update.
		if (l->output == OUTPUT_MAIN) {
			// Example: volume 100 with master 0 lowers the base by 27 << 20.
			par_add(t, PAR_INDEX(PAR_VOL, MOD_BASE), (int64_t)synth_level(ch->vol) + s->master * ONE20);
			tone_setrev(t, synth_level(ch->rev));
			tone_setcho(t, synth_level(ch->cho));
		} else {
			tone_setrev(t, LEVEL_SILENCE);
			tone_setcho(t, LEVEL_SILENCE);
		}
		if (ch->prog != SYNTH_PERC)
			tone_deps(t, l, DEP_KEY, key_value(s, k));
		// Each control enters as an offset from its rest value (velocity 127, bend 8192,
		// expression 127), so later changes can add just their difference.
		tone_deps(t, l, DEP_VEL, v - 127);
		tone_deps(t, l, DEP_AFTERTOUCH, ch->at);
		tone_deps(t, l, DEP_BEND, ch->bend - 8192);
		tone_deps(t, l, DEP_MODWHEEL, ch->mod);
		tone_deps(t, l, DEP_EXPRESSION, ch->expr - 127);
		// Pan enters relative to 64.
		par_add(t, PAR_INDEX(PAR_PAN, MOD_BASE), (int64_t)(ch->pan - 64) * ONE20);
		t->weight = blend(l->shape, v);
		logx(3, "weight[%u] = {fp:%u,%d}", (unsigned)i, 27u, t->weight);
		tone_setfilt(t, l->filter);
		// The delay counts MIDI clock ticks at the patch's tempo.
		tone_setdelay(t, p->tempo, l->delay);
		tone_start(t, p->tempo);
		logx(2, "%s: output = %u\n{pars:%p}", w->path, (unsigned)l->output, t->pars);
		n->tones[i] = t;
	}
	// Newest note first.
	n->next = ch->notes;
	ch->notes = n;
}

// Affects only the first held-down note of the key; under hold that note is marked held and kept
// until the hold ends.
void synth_noteoff(struct synth_state *s, int c, int k)
{
	struct synth_chan *ch = &s->chan[c];

	for (struct synth_note *n = ch->notes; n; n = n->next) {
		if (n->state == NOTE_DOWN && n->key == k) {
			if (ch->hold)
				n->state = NOTE_HELD;
			else
				note_release(s, ch, n, 0);
			return;
		}
	}
}

// next is saved first because note_release can free n.
static void release_held(struct synth_state *s, struct synth_chan *ch)
{
	struct synth_note *n, *next;

	for (n = ch->notes; n; n = next) {
		next = n->next;
		if (n->state == NOTE_HELD)
			note_release(s, ch, n, 0);
	}
}

// Turning hold on clears the breath of current notes, so later breath changes leave them alone;
// turning it off releases the notes held in the meantime.
void synth_chan_hold(struct synth_state *s, int c, int on)
{
	struct synth_chan *ch = &s->chan[c];

	ch->hold = on;
	if (on) {
		for (struct synth_note *n = ch->notes; n; n = n->next)
			n->breath = 0;
	} else {
		release_held(s, ch);
	}
}

// Turning this on first releases notes held so far, then holds. Turning it off only stops holding,
// so held notes wait for the next switch-on or for synth_chan_hold.
void synth_chan_sust(struct synth_state *s, int c, int on)
{
	struct synth_chan *ch = &s->chan[c];

	if (on)
		release_held(s, ch);
	ch->hold = on;
}

// Every tone of every note of a channel gets the dependencies on dep with
// the value x, then glides to its new parameters.
static void chan_deps(struct synth_chan *ch, int dep, int64_t x)
{
	// Called with a difference, since the tones already hold the earlier value.
	for (struct synth_note *n = ch->notes; n; n = n->next) {
		for (int i = 0; i < PATCH_NLAYERS; i++) {
			if (n->tones[i]) {
				tone_deps(n->tones[i], &n->patch->layers[i], dep, x);
				tone_refresh(n->tones[i]);
			}
		}
	}
}

// Stores the new value and gives sounding tones the difference: bend from 8192 to 12288 adds 4096
// steps, one key under the melodic defaults. Key and velocity are not channel controls, so they
// are ignored.
void synth_chan_ctl(struct synth_state *s, int c, int dep, int val)
{
	struct synth_chan *ch = &s->chan[c];
	int *field;

	switch (dep) {
	case DEP_AFTERTOUCH: field = &ch->at; break;
	case DEP_BEND: field = &ch->bend; break;
	case DEP_MODWHEEL: field = &ch->mod; break;
	case DEP_EXPRESSION: field = &ch->expr; break;
	default: return;
	}
	// An unchanged value would add nothing.
	if (*field == val)
		return;
	chan_deps(ch, dep, (int64_t)val - *field);
	*field = val;
}

// Gives a new velocity to notes started under a breath value: their blend weights follow it, and
// their velocity dependencies get the difference. Notes with breath 0 are skipped.
void synth_chan_breath(struct synth_state *s, int c, int val)
{
	struct synth_chan *ch = &s->chan[c];

	if (ch->breath == val)
		return;
	for (struct synth_note *n = ch->notes; n; n = n->next) {
		int old = n->breath;
		if (old == 0)
			continue;
		n->breath = val;
		for (int i = 0; i < PATCH_NLAYERS; i++) {
			struct tone *t = n->tones[i];
			if (t == nullptr)
				continue;
			t->weight = blend(n->patch->layers[i].shape, val);
			tone_deps(t, &n->patch->layers[i], DEP_VEL, (int64_t)val - old);
			tone_refresh(t);
		}
	}
	// Kept even with no notes sounding, because synth_noteon uses it as the velocity.
	ch->breath = val;
}

/*
 * Effect slot gains from a channel whose program's patch has the effect.
 */
static int32_t slot_gain(int64_t level)
{
	return (int32_t)((int64_t)(tone_amplitude(level) >> 20) * GAIN_127TH);
}

// Sets the gains of the single saturation slot from a channel whose patch has the effect; each
// such channel overwrites what the last one set.
static void fx_update(struct synth_state *s, int c)
{
	const struct synth_chan *ch = &s->chan[c];
	const struct patch *p = conf_patches[ch->prog];
	struct synth_fx *fx = &s->fx[SYNTH_FX_SAT];

	if (p == nullptr || p->fx != 0)
		return;
	// Whole level units: v stands for level v (127 full scale), 0 silence.
	int64_t vol = ch->vol ? (int64_t)ch->vol * ONE20 : LEVEL_SILENCE;
	int64_t rev = ch->rev ? (int64_t)ch->rev * ONE20 : LEVEL_SILENCE;
	int64_t cho = ch->cho ? (int64_t)ch->cho * ONE20 : LEVEL_SILENCE;
	// Whole level units with the master added: full volume with master 0 gives 127 << 20.
	fx->vol = slot_gain(vol + s->master * ONE20);
	fx->rev = slot_gain(rev);
	fx->cho = slot_gain(cho);
}

// The channel's main-bus tones, for pan, volume and the sends.
#define FOR_MAIN_TONES(ch, t)                                                  \
	for (struct synth_note *n_ = (ch)->notes; n_; n_ = n_->next)           \
		for (int i_ = 0; i_ < PATCH_NLAYERS; i_++)                     \
			if (((t) = n_->tones[i_]) != nullptr && (t)->output == OUTPUT_MAIN)

// Pan, volume and master change sounding main-bus tones by a difference, while the sends are set
// absolutely.
void synth_chan_pan(struct synth_state *s, int c, int val)
{
	struct synth_chan *ch = &s->chan[c];
	struct tone *t;

	if (ch->pan == val)
		return;
	FOR_MAIN_TONES(ch, t) {
		par_add(t, PAR_INDEX(PAR_PAN, MOD_BASE), (int64_t)(val - ch->pan) * ONE20);
		tone_refresh(t);
	}
	ch->pan = val;
}

void synth_chan_vol(struct synth_state *s, int c, int val)
{
	struct synth_chan *ch = &s->chan[c];
	struct tone *t;

	if (ch->vol == val)
		return;
	// Example: a change from 127 to 100 gives -27 << 20.
	int64_t d = (int64_t)synth_level(val) - synth_level(ch->vol);
	FOR_MAIN_TONES(ch, t) {
		par_add(t, PAR_INDEX(PAR_VOL, MOD_BASE), d);
		tone_refresh(t);
	}
	ch->vol = val;
	// The effect gains follow the new volume.
	fx_update(s, c);
}

void synth_chan_rev(struct synth_state *s, int c, int val)
{
	struct synth_chan *ch = &s->chan[c];
	struct tone *t;

	if (ch->rev == val)
		return;
	// tone_setrev takes an absolute level, so no difference is needed.
	FOR_MAIN_TONES(ch, t)
		tone_setrev(t, synth_level(val));
	ch->rev = val;
	fx_update(s, c);
}

void synth_chan_cho(struct synth_state *s, int c, int val)
{
	struct synth_chan *ch = &s->chan[c];
	struct tone *t;

	if (ch->cho == val)
		return;
	FOR_MAIN_TONES(ch, t)
		tone_setcho(t, synth_level(val));
	ch->cho = val;
	fx_update(s, c);
}

// New notes use the new program, while sounding notes keep the patch they started with. A patch
// with the saturation sends its stored values to the effect, and the slot gains follow.
void synth_chan_prog(struct synth_state *s, int c, int prog)
{
	struct synth_chan *ch = &s->chan[c];
	const struct patch *p;
	struct synth_fx *fx = &s->fx[SYNTH_FX_SAT];

	ch->prog = prog;
	p = conf_patches[prog];
	if (p == nullptr || p->fx != 0)
		return;
	// Bounded by both counts, since fx_vals holds conf_plugin_nctl values.
	for (int k = 0; k < conf_plugin_nctl && k < SAT_NCTL; k++) {
		// The names are looked up only for the trace.
		if (log_level.load(std::memory_order_relaxed) >= 2) {
			struct plugin_ctlinfo ci;
			memset(&ci, 0, sizeof(ci));
			fx->ops->ctlinfo(k, &ci);
			if (ci.type == PLUGIN_CTL_SEL) {
				char ent[PLUGIN_NAMELEN] = "";
				// A selector value is named only when it is one of its entries.
				if (fx->ops->selinfo && p->fx_vals[k] >= 0 && p->fx_vals[k] < ci.max)
					fx->ops->selinfo(k, p->fx_vals[k], ent);
				logx(2, "%s: %s -> %s", fx->name, ci.name, ent);
			} else {
				logx(2, "%s: %s -> %d", fx->name, ci.name, p->fx_vals[k]);
			}
		}
		if (fx->inst)
			fx->ops->onctl(fx->inst, k, p->fx_vals[k]);
	}
	fx_update(s, c);
}

// Frees the notes and restores the performance controllers to rest; volume, pan, sends and program
// stay.
void synth_chan_reset(struct synth_state *s, int c)
{
	struct synth_chan *ch = &s->chan[c];

	chan_free_notes(s, ch);
	ch->hold = 0;
	ch->at = 0;
	ch->bend = 8192;
	ch->mod = 0;
	ch->expr = 127;
	ch->breath = 0;
}

void synth_sound_off(struct synth_state *s, int c)
{
	struct synth_chan *ch;

	if (c < 0 || c >= SYNTH_NCHAN)
		return;
	ch = &s->chan[c];
	logx(2, "synth_sound_off %d", c);
	// Notes go without a release tail.
	chan_free_notes(s, ch);
	// A panic comes on every channel at once: the effects are cleared once.
	if (s->nnotes == 0 && !s->fx_cleared) {
		synth_reset(s);
		s->fx_cleared = 1;
	}
}

// m is an offset added to the volume of every main-bus tone, so a change applies only the
// difference; the effect gains then follow on every channel.
void synth_master(struct synth_state *s, int coarse)
{
	int m = coarse - 136;
	struct tone *t;

	if (m == s->master)
		return;
	for (int c = 0; c < SYNTH_NCHAN; c++) {
		FOR_MAIN_TONES(&s->chan[c], t) {
			par_add(t, PAR_INDEX(PAR_VOL, MOD_BASE), (int64_t)(m - s->master) * ONE20);
			tone_refresh(t);
		}
	}
	s->master = m;
	for (int c = 0; c < SYNTH_NCHAN; c++)
		fx_update(s, c);
}

static void host_setctl(struct synth_state *s, int ctl, int val)
{
	if (s->host && s->host->setctl)
		s->host->setctl(s->arg, ctl, val);
}

void synth_gmon(struct synth_state *s)
{
	logx(2, "synth_gmon");
	memset(s->ktune, 0, sizeof(s->ktune));
	memset(s->scale, 0, sizeof(s->scale));
	s->ref = 0;
	s->drift = 0;
	for (int c = 0; c < SYNTH_NCHAN; c++) {
		synth_chan_reset(s, c);
		synth_chan_vol(s, c, 127);
		synth_chan_pan(s, c, 64);
		synth_chan_rev(s, c, 64);
		synth_chan_cho(s, c, 64);
		synth_chan_prog(s, c, c == 9 || c == 10 ? SYNTH_PERC : 0);
		host_setctl(s, c * 5 + 2, s->chan[c].pan);
		host_setctl(s, c * 5 + 1, s->chan[c].vol);
		host_setctl(s, c * 5 + 3, s->chan[c].rev);
		host_setctl(s, c * 5 + 4, s->chan[c].cho);
		host_setctl(s, c * 5 + 0, s->chan[c].prog);
	}
	// Set after the channels: their notes are gone, so no tone needs the difference.
	s->master = SYNTH_MASTER_INIT;
}

// Every note on the key, not only the first, gets the velocity difference; the blend weight is not
// recomputed.
void synth_note_vel(struct synth_state *s, int c, int key, int vel)
{
	for (struct synth_note *n = s->chan[c].notes; n; n = n->next) {
		if (n->key != key)
			continue;
		for (int i = 0; i < PATCH_NLAYERS; i++) {
			if (n->tones[i]) {
				tone_deps(n->tones[i], &n->patch->layers[i], DEP_VEL, (int64_t)vel - n->vel);
				tone_refresh(n->tones[i]);
			}
		}
		n->vel = vel;
	}
}

void synth_note_tune(struct synth_state *s, int c, int key, int32_t tune)
{
	// Percussion tones get no key dependency, but n->ktune is still updated so that later
	// differences keep matching.
	int perc = s->chan[c].prog == SYNTH_PERC;

	for (struct synth_note *n = s->chan[c].notes; n; n = n->next) {
		if (n->key != key)
			continue;
		for (int i = 0; i < PATCH_NLAYERS; i++) {
			// A percussion note never followed its key.
			if (n->tones[i] && !perc) {
				tone_deps(n->tones[i], &n->patch->layers[i], DEP_KEY, (int64_t)tune - n->ktune);
				tone_refresh(n->tones[i]);
			}
		}
		n->ktune = tune;
	}
}

/*
 * Instance.
 */
void *synth_init(const struct plugin_host_ops *host, void *arg)
{
	// The pools are sized here and never grow. Effects are made in the order reverb, chorus,
	// saturation; if one fails, synth_done undoes what exists, since it skips null instances and
	// buffers.
	struct synth_state *s = (struct synth_state *)xmalloc(sizeof(*s));
	struct plugin_info info;

	memset(s, 0, sizeof(*s));
	s->host = host;
	s->arg = arg;
	s->master = SYNTH_MASTER_INIT;
	logx(1, "master volume: %d", s->master);
	s->maxnotes = SYNTH_NNOTES;
	pool_init(&s->tonepool, "tone", sizeof(struct tone), SYNTH_NTONES);
	pool_init(&s->hookpool, "hook", sizeof(struct tone_hook), SYNTH_NHOOKS);
	pool_init(&s->notepool, "note", sizeof(struct synth_note), SYNTH_NNOTES);
	for (int c = 0; c < SYNTH_NCHAN; c++) {
		s->chan[c].notes = nullptr;
		synth_chan_reset(s, c);
	}
	s->nnotes = 0;
	s->dropped = 0;
	static const int order[SYNTH_NFX] = {SYNTH_FX_REV, SYNTH_FX_CHO, SYNTH_FX_SAT};
	for (int k = 0; k < SYNTH_NFX; k++) {
		struct synth_fx *fx = &s->fx[order[k]];
		fx->ops = fx_ops[order[k]];
		fx->name = fx_names[order[k]];
		memset(&info, 0, sizeof(info));
		fx->ops->info(&info);
		// Limited so the fixed buffer arrays are never overrun.
		fx->nin = info.inputs < SYNTH_FXBUFS ? info.inputs : SYNTH_FXBUFS;
		fx->nout = info.outputs < SYNTH_FXBUFS ? info.outputs : SYNTH_FXBUFS;
		fx->inst = fx->ops->init(&fx_host_ops, nullptr);
		if (fx->inst == nullptr) {
			synth_done(s);
			return nullptr;
		}
	}
	return s;
}

static void fx_freebufs(struct synth_fx *fx)
{
	for (int i = 0; i < SYNTH_FXBUFS; i++) {
		if (fx->in[i])
			xfree(fx->in[i]);
		if (fx->out[i])
			xfree(fx->out[i]);
		fx->in[i] = fx->out[i] = nullptr;
	}
}

// Notes are freed first, so their tones and hooks return to the pools before pool_done checks for
// leaks.
void synth_done(void *inst)
{
	struct synth_state *s = (struct synth_state *)inst;
	static const int order[SYNTH_NFX] = {SYNTH_FX_SAT, SYNTH_FX_REV, SYNTH_FX_CHO};

	for (int c = 0; c < SYNTH_NCHAN; c++)
		chan_free_notes(s, &s->chan[c]);
	for (int k = 0; k < SYNTH_NFX; k++) {
		struct synth_fx *fx = &s->fx[order[k]];
		fx_freebufs(fx);
		if (fx->inst)
			fx->ops->done(fx->inst);
		fx->inst = nullptr;
	}
	pool_done(&s->tonepool);
	pool_done(&s->hookpool);
	pool_done(&s->notepool);
	if (s->scratch)
		xfree(s->scratch);
	xfree(s);
}

// Refuses a bad rate or block size without changing anything. Buffers and scratch from an earlier
// start are freed first, so start may be called again; every buffer holds blksz zeroed samples.
int synth_start(void *inst, int rateidx, int blksz, void *ctx)
{
	struct synth_state *s = (struct synth_state *)inst;
	static const int order[SYNTH_NFX] = {SYNTH_FX_REV, SYNTH_FX_CHO, SYNTH_FX_SAT};

	(void)ctx;
	logx(2, "synth_start");
	if (rateidx < 0 || rateidx >= AUDMOD_NRATES || blksz <= 0) {
		logx(1, "synth_start: rate index %d, block %d: refused", rateidx, blksz);
		return 0;
	}
	s->rateidx = rateidx;
	s->blksz = blksz;
	if (s->scratch)
		xfree(s->scratch);
	s->scratch = xmalloc(tone_scratch_size(blksz));
	for (int k = 0; k < SYNTH_NFX; k++) {
		struct synth_fx *fx = &s->fx[order[k]];
		size_t sz = (size_t)blksz * sizeof(int32_t);
		fx_freebufs(fx);
		for (int i = 0; i < fx->nin; i++) {
			fx->in[i] = (int32_t *)xmalloc(sz);
			memset(fx->in[i], 0, sz);
		}
		for (int i = 0; i < fx->nout; i++) {
			fx->out[i] = (int32_t *)xmalloc(sz);
			memset(fx->out[i], 0, sz);
		}
		// An effect that does not start is left out of the mix; its
		// buffers stay, so the tones' sends have somewhere to go.
		fx->started = fx->ops->start(fx->inst, rateidx, blksz, fx) != 0;
		if (!fx->started)
			logx(1, "%s: couldn't start audmod", fx->name);
	}
	logx(2, "synth_start: done");
	return 1;
}

// Freeing the buffers and setting blksz to 0 make synth_run silent until the next start.
void synth_stop(void *inst)
{
	struct synth_state *s = (struct synth_state *)inst;
	static const int order[SYNTH_NFX] = {SYNTH_FX_SAT, SYNTH_FX_REV, SYNTH_FX_CHO};

	logx(2, "synth_stop");
	for (int k = 0; k < SYNTH_NFX; k++) {
		struct synth_fx *fx = &s->fx[order[k]];
		if (fx->started)
			fx->ops->stop(fx->inst);
		fx->started = 0;
		fx_freebufs(fx);
	}
	if (s->scratch)
		xfree(s->scratch);
	s->scratch = nullptr;
	s->blksz = 0;
}

// Clears effect state only; notes keep playing.
void synth_reset(void *inst)
{
	struct synth_state *s = (struct synth_state *)inst;
	static const int order[SYNTH_NFX] = {SYNTH_FX_REV, SYNTH_FX_CHO, SYNTH_FX_SAT};

	logx(2, "synth_reset");
	for (int k = 0; k < SYNTH_NFX; k++) {
		struct synth_fx *fx = &s->fx[order[k]];
		if (fx->ops->reset)
			fx->ops->reset(fx->inst);
	}
}

/*
 * Rendering.
 */
static void mix_add(int32_t *dst, const int32_t *src, int n)
{
	for (int i = 0; i < n; i++)
		dst[i] = sat32((int64_t)dst[i] + src[i]);
}

// Renders n samples, with n at most blksz. All effect buffers are cleared first because tones and
// the saturation add into them.
static void run_chunk(struct synth_state *s, int32_t **out, int n)
{
	struct synth_fx *sat = &s->fx[SYNTH_FX_SAT], *rev = &s->fx[SYNTH_FX_REV], *cho = &s->fx[SYNTH_FX_CHO];
	int32_t *left = out[0], *right = out[1];
	int32_t *mainbus[4], *fxbus[4];
	int fxtones = 0;

	for (int k = 0; k < SYNTH_NFX; k++) {
		for (int i = 0; i < s->fx[k].nin; i++)
			memset(s->fx[k].in[i], 0, (size_t)n * sizeof(int32_t));
		for (int i = 0; i < s->fx[k].nout; i++)
			memset(s->fx[k].out[i], 0, (size_t)n * sizeof(int32_t));
	}
	// A main-bus tone writes left, right, the reverb send and the chorus send; an effect-slot tone
	// writes both its sides into the mono saturation input and keeps its sends.
	mainbus[0] = left;
	mainbus[1] = right;
	mainbus[2] = fxbus[2] = rev->in[0];
	mainbus[3] = fxbus[3] = cho->in[0];
	fxbus[0] = fxbus[1] = sat->in[0];

	// Every tone in turn, rendered in groups; then the ended ones go.
	struct tone *tones[SYNTH_NTONES];
	int32_t **buses[SYNTH_NTONES];
	int alive[SYNTH_NTONES];
	int count = 0;
	for (int c = 0; c < SYNTH_NCHAN; c++) {
		for (struct synth_note *nt = s->chan[c].notes; nt; nt = nt->next) {
			for (int i = 0; i < PATCH_NLAYERS; i++) {
				struct tone *t = nt->tones[i];
				if (t == nullptr)
					continue;
				if (t->output == OUTPUT_MAIN) {
					buses[count] = mainbus;
				} else if (t->output == OUTPUT_FX) {
					buses[count] = fxbus;
					fxtones = 1;
				} else {
					logx(1, "synth_run: bad bus number");
					continue;
				}
				tones[count++] = t;  // no more than the tone pool holds
			}
		}
	}
	tone_render_group(tones, buses, count, n, s->scratch, alive);
	count = 0;
	// This pass must visit tones in the same order and skip the same ones as the first pass, so
	// that alive[count] matches its tone; tones on an unknown bus were never counted and are
	// treated as sounding.
	for (int c = 0; c < SYNTH_NCHAN; c++) {
		struct synth_chan *ch = &s->chan[c];
		struct synth_note **pp = &ch->notes, *nt;
		while ((nt = *pp) != nullptr) {
			int sounds = 0;
			for (int i = 0; i < PATCH_NLAYERS; i++) {
				struct tone *t = nt->tones[i];
				if (t == nullptr)
					continue;
				if (t->output != OUTPUT_MAIN && t->output != OUTPUT_FX) {
					sounds = 1;
					continue;
				}
				if (alive[count++]) {
					sounds = 1;
				} else {
					tone_del(t);
					nt->tones[i] = nullptr;
				}
			}
			// A note keeps its place while any of its tones sounds; otherwise it is unlinked and
			// freed, and pp stays put for the next note.
			if (sounds) {
				pp = &nt->next;
			} else {
				*pp = nt->next;
				note_free(s, nt);
			}
		}
	}

	// The saturation's output counts only through its gains, which stay 0
	// until a patch with the effect is chosen.
	if (sat->started && (sat->vol || sat->rev || sat->cho || fxtones)) {
		sat->ops->run(sat->inst, sat->in, sat->out, n);
		const int32_t *so = sat->out[0];
		int32_t *ri = rev->in[0], *ci = cho->in[0];
		// The mono saturation output, scaled by the volume gain, goes to both sides; the sends
		// take that scaled signal times their own gains.
		for (int i = 0; i < n; i++) {
			int64_t x = ((int64_t)sat->vol * so[i]) >> 27;
			left[i] = sat32(left[i] + x);
			right[i] = sat32(right[i] + x);
			ri[i] = sat32(ri[i] + (((int64_t)sat->rev * x) >> 27));
			ci[i] = sat32(ci[i] + (((int64_t)sat->cho * x) >> 27));
		}
	}
	if (rev->started) {
		// Reverb and chorus take their mono send on both inputs and add their stereo output.
		int32_t *in[2] = {rev->in[0], rev->in[0]};
		rev->ops->run(rev->inst, in, rev->out, n);
		mix_add(left, rev->out[0], n);
		mix_add(right, rev->out[1], n);
	}
	if (cho->started) {
		int32_t *in[2] = {cho->in[0], cho->in[0]};
		cho->ops->run(cho->inst, in, cho->out, n);
		mix_add(left, cho->out[0], n);
		mix_add(right, cho->out[1], n);
	}
}

void synth_run(void *inst, int32_t **in, int32_t **out, int n)
{
	struct synth_state *s = (struct synth_state *)inst;
	int done = 0;

	(void)in;
	// A block size of 0 means not started, so nothing is rendered.
	if (s->blksz <= 0)
		return;
	// Lets the next panic after this block reset the effects again.
	s->fx_cleared = 0;
	// A caller asking for more than the block size of start gets it in
	// slices rather than overrunning the effect buffers.
	while (done < n) {
		// Example: 300 samples with a block size of 128 run as 128, 128 and 44.
		int k = n - done < s->blksz ? n - done : s->blksz;
		int32_t *o[2] = {out[0] + done, out[1] + done};
		run_chunk(s, o, k);
		done += k;
	}
}

/*
 * Controls.
 */
void synth_onctl(void *inst, int ctl, int val)
{
	struct synth_state *s = (struct synth_state *)inst;
	int fx, fc;

	// The synthesizer's own controls set every channel through the same setters as MIDI, so
	// sounding notes follow. The patch value is an entry index mapped by patchsel_prog, and an
	// unknown entry is ignored.
	switch (ctl) {
	case SYNTH_CTL_PATCH: {
		int p = patchsel_prog(val);
		if (p < 0)
			return;
		for (int c = 0; c < SYNTH_NCHAN; c++)
			synth_chan_prog(s, c, p);
		return;
	}
	case SYNTH_CTL_VOLUME:
		for (int c = 0; c < SYNTH_NCHAN; c++)
			synth_chan_vol(s, c, val);
		return;
	case SYNTH_CTL_PAN:
		for (int c = 0; c < SYNTH_NCHAN; c++)
			synth_chan_pan(s, c, val);
		return;
	case SYNTH_CTL_REVERB:
		for (int c = 0; c < SYNTH_NCHAN; c++)
			synth_chan_rev(s, c, val);
		return;
	case SYNTH_CTL_CHORUS:
		for (int c = 0; c < SYNTH_NCHAN; c++)
			synth_chan_cho(s, c, val);
		return;
	default:
		break;
	}
	fx = fx_ofctl(ctl, &fc);
	if (fx < 0)
		return;
	// Sent to each instance of the effect, using the effect's own control number.
	for (int k = 0; k < SYNTH_NFX; k++) {
		if (s->fx[k].ops == fx_ops[fx] && s->fx[k].inst)
			s->fx[k].ops->onctl(s->fx[k].inst, fc, val);
	}
}

int synth_dump(void *inst, const char *name, const int *vals, char *buf)
{
	(void)inst;
	return audmod_print(&synth_plugin_ops, name, vals, buf);
}

// Returns how many characters of text were read, or 0 on failure.
int synth_restore(void *inst, char *name, int *vals, const char *text, int len)
{
	const char *p = text;
	size_t n = len > 0 ? (size_t)len : 0;

	(void)inst;
	if (!audmod_scan(&synth_plugin_ops, name, vals, &p, &n))
		return 0;
	return (int)(p - text);
}

// Uses the effect's own printer when it has one, else the generic one over synth_plugin_ops.
void synth_printval(int ctl, int val, char *out)
{
	int fx, fc;

	logx(2, "%s: %d: %d", "synth_printval", ctl, val);
	if (ctl < 0 || ctl >= nctl())
		return;
	fx = fx_ofctl(ctl, &fc);
	if (fx >= 0 && fx_ops[fx]->printval)
		fx_ops[fx]->printval(fc, val, out);
	else
		audmod_printval(&synth_plugin_ops, ctl, val, out);
}

int synth_scanval(int ctl, int *val, const char *text)
{
	int fx, fc;

	logx(2, "%s: %d: %s", "synth_scanval", ctl, text);
	if (ctl < 0 || ctl >= nctl())
		return 0;
	fx = fx_ofctl(ctl, &fc);
	if (fx >= 0 && fx_ops[fx]->scanval)
		return fx_ops[fx]->scanval(fc, val, text);
	return audmod_scanval(&synth_plugin_ops, ctl, val, text);
}

// The synthesizer's entry points, in plugin_ops slot order.
const struct plugin_ops synth_plugin_ops = {
	synth_info, synth_ctlinfo, synth_selinfo, synth_load, synth_unload,
	synth_init, synth_done, synth_start, synth_stop, synth_reset,
	synth_run, synth_onctl, synth_midi, synth_dump, synth_restore,
	synth_printval, synth_scanval,
};
