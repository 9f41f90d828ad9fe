// The settings text of a module: a name line and one line per control.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utils/audmod.h"
#include "utils/utils.h"

// Zeroed first, so a module whose info leaves controls unset counts as having none.
static int nctl(const struct plugin_ops *ops)
{
	struct plugin_info info;

	memset(&info, 0, sizeof(info));
	ops->info(&info);
	return info.controls;
}

// Zeroed first, so fields the module does not fill read as 0 and an unfilled name as empty.
static void ctlinfo(const struct plugin_ops *ops, int c, struct plugin_ctlinfo *ci)
{
	memset(ci, 0, sizeof(*ci));
	ops->ctlinfo(c, ci);
}

static int clampv(int v, int lo, int hi)
{
	return v < lo ? lo : v > hi ? hi : v;
}

// Appends to buf (null: only measures); the caller sized buf by measuring.
struct sout {
	char *buf;
	size_t pos;
};

// Copies the terminator too, so buf stays terminated after each append and needs one byte more
// than the measured length.
static void sput(struct sout *o, const char *s)
{
	size_t n = strlen(s);

	if (o->buf)
		memcpy(o->buf + o->pos, s, n + 1);
	o->pos += n;
}

// A double-quoted string, its quotes and backslashes escaped.
static void sput_quoted(struct sout *o, const char *text)
{
	sput(o, "\"");
	for (const char *s = text; *s; s++) {
		char esc[3] = {'\\', *s, 0};
		// esc + 1 is the character alone; a"b is written as "a\"b".
		sput(o, (*s == '"' || *s == '\\') ? esc : esc + 1);
	}
	sput(o, "\"");
}

// What parse_name reads back whole: letters, digits and '_', at least one.
static int is_plain_name(const char *s)
{
	if (*s == 0)
		return 0;
	for (; *s; s++)
		if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') || *s == '_'))
			return 0;
	return 1;
}

// Returns the length without the terminator; a call with a null buf measures, and the real call
// then needs that many bytes plus one. On an unknown control type it returns 0 with buf holding
// what was written so far.
int audmod_print(const struct plugin_ops *ops, const char *name, const int *vals, char *buf)
{
	struct sout o = {buf, 0};
	struct plugin_ctlinfo ci;
	char line[3 * PLUGIN_NAMELEN + 16], ent[PLUGIN_NAMELEN + 1];
	int n = nctl(ops);

	if (buf)
		buf[0] = 0;
	sput(&o, "name = ");
	sput_quoted(&o, name);
	sput(&o, "\n");
	for (int c = 0; c < n; c++) {
		ctlinfo(ops, c, &ci);
		switch (ci.type) {
		case PLUGIN_CTL_NUM:
		case PLUGIN_CTL_SWITCH:
			snprintf(line, sizeof(line), "%s = %d\n", ci.name, vals[c]);
			break;
		case PLUGIN_CTL_SEL:
			memset(ent, 0, sizeof(ent));
			// The value is clamped into 0..max-1, so an out-of-range value still prints an
			// existing entry; with max 0 or no selinfo, ent stays empty and is written as "".
			if (ci.max > 0 && ops->selinfo)
				ops->selinfo(c, clampv(vals[c], 0, ci.max - 1), ent);
			// An entry that is not a plain name ("Guitare Wawa",
			// "Electr. Bass", an empty one) is written as a string, so
			// that the text reads back.
			if (!is_plain_name(ent)) {
				sput(&o, ci.name);
				sput(&o, " = ");
				sput_quoted(&o, ent);
				sput(&o, "\n");
				continue;
			}
			snprintf(line, sizeof(line), "%s = %s\n", ci.name, ent);
			break;
		default:
			logx(1, "audmod_print: unknown ctl type");
			return 0;
		}
		sput(&o, line);
	}
	return (int)o.pos;
}

// Linear search by name; the first control with that name wins and -1 means none.
int audmod_ctlbyname(const struct plugin_ops *ops, const char *name)
{
	struct plugin_ctlinfo ci;
	int n = nctl(ops);

	for (int c = 0; c < n; c++) {
		ctlinfo(ops, c, &ci);
		if (strcmp(ci.name, name) == 0)
			return c;
	}
	return -1;
}

// Only exact matches count; -1 when the module has no selinfo or no entry below max matches.
static int entbyname(const struct plugin_ops *ops, int c, int max, const char *name)
{
	char ent[PLUGIN_NAMELEN + 1];

	if (!ops->selinfo)
		return -1;
	for (int e = 0; e < max; e++) {
		memset(ent, 0, sizeof(ent));
		ops->selinfo(c, e, ent);
		if (strcmp(ent, name) == 0)
			return e;
	}
	return -1;
}

static int ops_selbyname(const struct plugin_ops *ops, int c, int max, const char *word, int *val)
{
	int e = entbyname(ops, c, max, word);

	if (e < 0)
		return 0;
	*val = e;
	return 1;
}

// Only controls named in the text change in vals; the others keep what the caller put there. On
// failure *pp and *pn are unchanged, though name and vals may already be partly written.
int audmod_read(const struct audmod_reader *r, char *name, int *vals, const char **pp, size_t *pn)
{
	const struct plugin_ops *ops = r->ops;
	struct plugin_ctlinfo ci;
	char key[PLUGIN_NAMELEN], word[PLUGIN_NAMELEN];
	const char *p = *pp;
	size_t n = *pn;
	unsigned int u;
	int c, e;

	for (;;) {
		parse_space(&p, &n);
		// A '[' ends the settings without being consumed, leaving it for whoever reads the next
		// section.
		if (n == 0 || *p == '[')
			break;
		if (*p == '\n') {
			p++;
			n--;
			continue;
		}
		if (!parse_name(&p, &n, key, sizeof(key)))
			return 0;
		parse_space(&p, &n);
		if (n == 0 || *p != '=') {
			logx(1, "expected '=' after '%s'", key);
			return 0;
		}
		p++;
		n--;
		parse_space(&p, &n);
		if (strcmp(key, "name") == 0) {
			if (!parse_str(&p, &n, name, PLUGIN_NAMELEN))
				return 0;
		} else if ((c = audmod_ctlbyname(ops, key)) < 0) {
			if (r->who)
				logx(1, "%s: %s: ignored unknown setting", r->who, key);
			else
				logx(1, "%s: ignored unknown setting", key);
			// The rest of the line is skipped; its newline is then taken by the blank-line branch
			// at the top of the loop.
			parse_ignored(&p, &n);
			continue;
		} else {
			ctlinfo(ops, c, &ci);
			switch (ci.type) {
			case PLUGIN_CTL_NUM:
			case PLUGIN_CTL_SWITCH:
				if (!parse_uint(&p, &n, &u))
					return 0;
				// max is one past the highest value, so with max 128 "128" is rejected and "127"
				// kept.
				if (u >= (unsigned int)ci.max) {
					logx(1, "%s: %d: out of range", key, (int)u);
					return 0;
				}
				vals[c] = (int)u;
				break;
			case PLUGIN_CTL_SEL:
				// A quoted entry reads back the names audmod_print writes as strings, such as ones
				// with spaces.
				if (n > 0 && *p == '"') {
					if (!parse_str(&p, &n, word, sizeof(word)))
						return 0;
				} else if (!parse_name(&p, &n, word, sizeof(word))) {
					return 0;
				}
				// A reader-supplied lookup replaces the default one, which matches the module's
				// selinfo entries.
				if (!(r->selbyname ? r->selbyname : ops_selbyname)(ops, c, ci.max, word, &e)) {
					logx(1, "%s: %s: bad value", key, word);
					return 0;
				}
				vals[c] = e;
				break;
			default:
				logx(1, "%s: unknown ctl type", r->who ? r->who : "audmod_scan");
				return 0;
			}
		}
		// With open_end the last value may end the text without a newline.
		if (r->open_end) {
			parse_space(&p, &n);
			if (n == 0)
				break;
		}
		if (!parse_endl(&p, &n))
			return 0;
	}
	*pp = p;
	*pn = n;
	return 1;
}

// The name and every control are reset to the module's defaults first, so controls the text leaves
// out come out at their defaults.
int audmod_scan(const struct plugin_ops *ops, char *name, int *vals, const char **pp, size_t *pn)
{
	// The last line of a text may lack its newline.
	const struct audmod_reader r = {ops, nullptr, nullptr, 1};
	struct plugin_info info;
	struct plugin_ctlinfo ci;

	memset(&info, 0, sizeof(info));
	ops->info(&info);
	snprintf(name, PLUGIN_NAMELEN, "%s", info.name ? info.name : "");
	for (int c = 0; c < info.controls; c++) {
		ctlinfo(ops, c, &ci);
		vals[c] = ci.def;
	}
	return audmod_read(&r, name, vals, pp, pn);
}

// A selector prints its entry's name; anything else prints a zero-padded number, 7 as "007" and
// 1234 as "1234". out must hold PLUGIN_NAMELEN bytes.
void audmod_printval(const struct plugin_ops *ops, int c, int v, char *out)
{
	struct plugin_ctlinfo ci;

	ctlinfo(ops, c, &ci);
	if (ci.type == PLUGIN_CTL_SEL && ops->selinfo && ci.max > 0) {
		memset(out, 0, PLUGIN_NAMELEN);
		ops->selinfo(c, clampv(v, 0, ci.max - 1), out);
		// Forces a terminator in case selinfo filled all PLUGIN_NAMELEN bytes.
		out[PLUGIN_NAMELEN - 1] = 0;
		return;
	}
	snprintf(out, PLUGIN_NAMELEN, "%03d", v);
}

int audmod_scanval(const struct plugin_ops *ops, int c, int *v, const char *text)
{
	struct plugin_ctlinfo ci;
	char *end;
	long l;
	int e;

	ctlinfo(ops, c, &ci);
	if (ci.type == PLUGIN_CTL_SEL) {
		if ((e = entbyname(ops, c, ci.max, text)) < 0)
			return 0;
		*v = e;
		return 1;
	}
	// strtol ignores trailing text, so "12abc" reads as 12; the result is clamped into 0..max-1,
	// so with max 128 "-5" gives 0 and "300" gives 127.
	l = strtol(text, &end, 10);
	if (end == text)
		return 0;
	*v = (int)(l < 0 ? 0 : l > ci.max - 1 ? ci.max - 1 : l);
	return 1;
}
