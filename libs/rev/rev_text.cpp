// Room reverb: control values as physical texts, and its settings text.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rev/rev.h"
#include "utils/audmod.h"
#include "utils/utils.h"

// Label table of a control other than the bypass, with its row count.
static const struct rev_label *rev_labels(int ctl, int *rows)
{
	switch (ctl) {
	case REV_MIX:
	case REV_DEPTH: *rows = 128; return rev_mix_label;
	case REV_MODEL: *rows = 3; return rev_model_label;
	case REV_PAN: *rows = 17; return rev_pan_label;
	case REV_DIST: *rows = 5; return rev_dist_label;
	case REV_DECAY: *rows = 128; return rev_t60_label;
	case REV_HI_FREQ: *rows = 128; return rev_t60ratio_label;
	case REV_LO_CUT: *rows = 128; return rev_bypass_label;
	default: *rows = 0; return nullptr;
	}
}

void rev_printval(int ctl, int val, char *out)
{
	int rows;
	const struct rev_label *tab;

	if (ctl < 0 || ctl >= REV_NCTLS) {
		snprintf(out, PLUGIN_NAMELEN, "%03d", val);
		return;
	}
	if (ctl == REV_BYPASS) {
		snfmt(out, PLUGIN_NAMELEN, "%u", val != 0 ? 1u : 0u);
		return;
	}
	tab = rev_labels(ctl, &rows);
	snfmt(out, PLUGIN_NAMELEN, "%s", tab[rev_clampval(ctl, val)].text);
}

static int is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

static int lower(char c)
{
	return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// A decimal number with an optional sign and fraction; what follows it
// (a unit such as "%" or " s") is ignored.
static int scan_number(const char *s, double *out)
{
	double v = 0.0, scale = 1.0;
	int neg = 0, digits = 0;

	while (*s && is_blank(*s))
		s++;
	if (*s == '+' || *s == '-')
		neg = *s++ == '-';
	for (; *s >= '0' && *s <= '9'; s++, digits++)
		v = v * 10.0 + (*s - '0');
	if (*s == '.')
		for (s++; *s >= '0' && *s <= '9'; s++, digits++) {
			scale /= 10.0;
			v += (*s - '0') * scale;
		}
	if (!digits)
		return 0;
	*out = neg ? -v : v;
	return 1;
}

// Entry names compared ignoring case and blanks until either text ends.
static int scan_model(const char *text, int *val)
{
	static const char *const names[3] = {"small", "medium", "large"};

	for (int e = 0; e < 3; e++) {
		const char *s = text, *m = names[e];
		int compared = 0, ok = 1;
		for (;;) {
			while (*s && is_blank(*s))
				s++;
			if (!*s || !*m)
				break;
			if (lower(*s) != *m) {
				ok = 0;
				break;
			}
			s++;
			m++;
			compared++;
		}
		if (ok && compared > 0) {
			*val = e;
			return 1;
		}
	}
	return 0;
}

int rev_scanval(int ctl, int *val, const char *text)
{
	double x;
	int rows;
	const struct rev_label *tab;

	if (ctl < 0 || ctl >= REV_NCTLS || !text)
		return 0;
	if (ctl == REV_MODEL)
		return scan_model(text, val);
	if (!scan_number(text, &x))
		return 0;
	if (ctl == REV_BYPASS) {
		*val = x != 0.0;
		return 1;
	}
	tab = rev_labels(ctl, &rows);
	int best = 0;
	double bestd = std::fabs(x - tab[0].value);
	for (int i = 1; i < rows; i++) {
		double d = std::fabs(x - tab[i].value);
		if (d < bestd) {
			bestd = d;
			best = i;
		}
	}
	*val = best;
	return 1;
}

int rev_ctlbyname(const char *name)
{
	for (int c = 0; c < REV_NCTLS; c++)
		if (strcmp(rev_ctls[c].name, name) == 0)
			return c;
	return -1;
}

/* ------------------------------------------------------------ settings text */

int rev_dump(void *inst, const char *name, const int *vals, char *buf)
{
	int v[REV_NCTLS];
	(void)inst;

	// Every control type of the reverb is a number, a switch or a selector,
	// so the generic writer's refusal of other types cannot happen here.
	for (int c = 0; c < REV_NCTLS; c++)
		v[c] = rev_clampval(c, vals[c]);
	return audmod_print(&rev_plugin_ops, name ? name : "", v, buf);
}

// The extra words "pan" and "dist" accept besides their entry names.
struct rev_alias {
	int ctl;
	const char *word;
	int val;
};

static const struct rev_alias rev_aliases[] = {
	{REV_PAN, "full_left", 0}, {REV_PAN, "left", 4},
	{REV_PAN, "right", 12}, {REV_PAN, "full_right", 16},
	{REV_DIST, "near", 0}, {REV_DIST, "medium", 2}, {REV_DIST, "far", 4},
};

static int rev_selbyname(const struct plugin_ops *, int ctl, int max, const char *word, int *val)
{
	char ent[PLUGIN_NAMELEN];

	for (int e = 0; e < max; e++) {
		ent[0] = 0;
		rev_selinfo(ctl, e, ent);
		if (strcmp(ent, word) == 0) {
			*val = e;
			return 1;
		}
	}
	for (const struct rev_alias &a : rev_aliases)
		if (a.ctl == ctl && strcmp(a.word, word) == 0) {
			*val = a.val;
			return 1;
		}
	return 0;
}

int rev_restore(void *inst, char *name, int *vals, const char *text, int len)
{
	// Every line of a reverb text ends in a newline, the last one too.
	const struct audmod_reader r = {&rev_plugin_ops, rev_selbyname, "rev_restore", 0};
	const char *p = text;
	size_t n = len > 0 && text ? (size_t)len : 0;
	(void)inst;

	snfmt(name, PLUGIN_NAMELEN, "%s", "Default");
	for (int c = 0; c < REV_NCTLS; c++)
		vals[c] = rev_ctls[c].def;
	if (!audmod_read(&r, name, vals, &p, &n))
		return 0;
	return (int)(p - text);
}
