/*
 * Parses a text description of wave maps, patches, drum keys, layers and effect settings into the
 * synth's patch and wavemap structures. Bytes go through lex_byte, a one-byte-at-a-time state
 * machine that hands each finished token to parse_tok through a callback. parse_tok is a pushdown
 * automaton over a fixed stack of frames: a child frame leaves its results in v[] or p, and the
 * parent's resume state reads them from the slot just above it. A `load` line calls conf_load,
 * which reads a resource relative to the current file's folder and runs conf_load_text with a
 * fresh heap parser, so nested files parse independently up to CONF_MAXDEPTH. conf_init must run
 * before any load to register the trace formatters and clear patches and wavemaps; conf_done frees
 * the patches and unregisters the formatters.
 */
#include "synth/conf.h"

#include <cstdint>
#include <cstring>

#include "synth/patch.h"
#include "synth/wave.h"
#include "utils/audmod.h"
#include "utils/utils.h"

/*
 * Tokens. Keyword k of lex_kw is TOK_KW + k.
 */
enum {
	// Punctuation ids TOK_DOT..TOK_RBRACE are contiguous and in the order of the punct string in
	// conf_fmt_tok. The parser tests keyword ranges (KW_PITCH..KW_PAN, KW_KEY..KW_EXPR,
	// KW_BASE..KW_LFOTIME), so reordering this list changes what those ranges accept.
	TOK_ERR, TOK_EOF, TOK_NEWLINE, TOK_DOT, TOK_SLASH, TOK_COLON, TOK_EQ,
	TOK_LBRACE, TOK_RBRACE, TOK_NAME, TOK_INT, TOK_DECIMAL, TOK_STRING,
	KW_WAV, KW_MAP, KW_LOOP, KW_DATA, KW_PITCH, KW_VOL, KW_CUT, KW_RES, KW_PAN,
	KW_DRUMKEY, KW_PATCH, KW_LAYER, KW_SHAPE, KW_DELAY, KW_TEMPO, KW_CKEY,
	KW_BASE, KW_ILEVEL, KW_ATIME, KW_ALEVEL, KW_DTIME, KW_DLEVEL, KW_STIME, KW_SLEVEL,
	KW_RTIME, KW_RLEVEL, KW_LFO, KW_LFOTIME, KW_LFOTICKS, KW_LFOTYPE,
	KW_KEY, KW_VEL, KW_CAT, KW_BEND, KW_MOD, KW_EXPR, KW_RND,
	KW_FILT, KW_OFF, KW_LOWPASS, KW_BANDPASS, KW_HIGHPASS, KW_BANDREJ, KW_PEAK,
	// KW_END is not a keyword; it only marks the end of the list, so KW_END - TOK_KW is the
	// keyword count.
	KW_RELEASE, KW_NOFF, KW_NEVER, KW_OUTPUT, KW_MAIN, KW_FX, KW_LOAD, KW_END
};
#define TOK_KW KW_WAV

// Entry k must spell keyword TOK_KW + k; the assertion below checks only the count, not the order.
static const char *const lex_kw[] = {
	"wav", "map", "loop", "data", "pitch", "vol", "cut", "res", "pan",
	"drumkey", "patch", "layer", "shape", "delay", "tempo", "ckey",
	"base", "ilevel", "atime", "alevel", "dtime", "dlevel", "stime", "slevel",
	"rtime", "rlevel", "lfo", "lfotime", "lfoticks", "lfotype",
	"key", "vel", "cat", "bend", "mod", "expr", "rnd",
	"filt", "off", "lowpass", "bandpass", "highpass", "bandrej", "peak",
	"release", "noff", "never", "output", "main", "fx", "load",
};
static_assert(sizeof(lex_kw) / sizeof(lex_kw[0]) == KW_END - TOK_KW, "keyword table");

// The index of a matching name is the value stored for `lfotype`, so order here is meaning.
static const char *const lfotypes[] = {"sine", "dirac", "rand", "randpeak", "randbin", "gauss"};

// Strings may hold up to LEX_TEXTMAX bytes and names up to LEX_NAMEMAX; the lexer buffer adds one
// byte for the terminator.
#define LEX_TEXTMAX 257
#define LEX_NAMEMAX 17
#define PATCH_NAMEMAX 46
#define PARSE_STACK 64

// A token handed to the parser. text points into the lexer's own buffer, so it is valid only
// during the callback and is overwritten by the next name or string; any state that keeps it
// copies it first.
struct conf_token {
	int id;
	// INT holds the plain value; DECIMAL holds a fixed-point value with 20 fraction bits.
	int32_t val;         // INT and DECIMAL
	const char *text;    // NAME and STRING
	int len;
};

enum {
	LEX_START, LEX_COMMENT, LEX_MINUS, LEX_DIGITS, LEX_FRAC, LEX_NAME, LEX_STRING, LEX_ESCAPE
};

struct conf_lex {
	int mode;
	char text[LEX_TEXTMAX + 1];
	int len;
	// Integer part being accumulated, checked against 32 bits as each digit arrives.
	uint32_t ival;
	int neg;
	// Fraction digits and 10 to the number of those digits, e.g. "0.25" leaves frac 25 and div
	// 100.
	uint32_t frac, div;
	int (*cb)(void *arg, const struct conf_token *tok);
	void *arg;
	int line;
	const char *path;
};

/*
 * Parser states.
 */
enum {
	PARSE_PROG, PARSE_LOAD, PARSE_LOAD_1,
	PARSE_WAV, PARSE_WAV_1, PARSE_WAV_2, PARSE_WAV_MAP,
	PARSE_MAP, PARSE_MAP_1, PARSE_MAP_KEY, PARSE_MAP_VEL, PARSE_MAP_RND,
	PARSE_MAP_KEY_1, PARSE_MAP_VEL_1, PARSE_MAP_RND_1, PARSE_MAP_2,
	PARSE_MAP_LOOP, PARSE_MAP_PITCH, PARSE_MAP_VOL, PARSE_MAP_DATA,
	PARSE_PATCH, PARSE_DRUMKEY, PARSE_PATCH_1, PARSE_PATCH_2, PARSE_PATCH_3,
	PARSE_PATCH_CKEY, PARSE_PATCH_TEMPO,
	PARSE_FX, PARSE_FX_1, PARSE_FX_2, PARSE_FX_CTL, PARSE_FX_CTL_NUM, PARSE_FX_CTL_SEL,
	PARSE_LAYER, PARSE_LAYER_1, PARSE_LAYER_2, PARSE_LAYER_WAV, PARSE_LAYER_SHAPE,
	PARSE_LAYER_DELAY, PARSE_LAYER_FILT, PARSE_LAYER_RELEASE, PARSE_LAYER_OUTPUT,
	PARSE_LAYER_PAR, PARSE_LAYER_DEP,
	PARSE_SHAPE, PARSE_SHAPE_1, PARSE_SHAPE_2, PARSE_SHAPE_3,
	PARSE_DEP, PARSE_DEP_1, PARSE_DEP_PAR,
	PARSE_PAR, PARSE_PAR_MOD, PARSE_MOD, PARSE_MOD_1, PARSE_MOD_FP, PARSE_MOD_LFOTYPE,
	PARSE_MOD_LFOTICKS,
	PARSE_RANGE, PARSE_RANGE_1, PARSE_RANGE_2,
	PARSE_FP, PARSE_FP_1, PARSE_FP_2, PARSE_INT, PARSE_REF, PARSE_REF_ENDL, PARSE_PATH,
	PARSE_LFOTYPE, PARSE_FILT, PARSE_RELEASE, PARSE_OUTPUT, PARSE_ENDL, PARSE_ERR
};

// What a frame's pointer owns until a rule takes it over.
enum { OWN_NONE, OWN_TEXT, OWN_WAVE };

// A child writes its results into v or p before popping; parse_pop leaves the frame intact, so the
// parent can still read it as the frame above itself.
struct conf_frame {
	int state;
	int v[4];           // A, B, C, D
	// Owned according to own, and freed by frame_free unless a rule takes it with frame_take
	// first.
	void *p;
	int own;
};

struct conf_parser {
	struct conf_frame st[PARSE_STACK];
	int sp;
	const struct conf_lex *lex;
	// Empty when the path has no '/', so nested paths then resolve as given.
	char folder[CONF_PATHMAX + 1];   // this file's folder, with its '/'
	int depth;                       // 0 for the top file
	struct wavemap *map;
	struct patch *patch;
	struct layer *layer;
	const struct plugin_ops *fx;
};

/*
 * Trace formatters.
 */
static int conf_fmt_indent(char *buf, size_t size, const union snfmt_arg *args)
{
	// Writes three characters per level, '.' then two spaces, e.g. n=2 gives ".  .  ", cut to fit
	// the buffer, and returns the full length as snprintf does.
	unsigned n = (unsigned)args[0].u;
	size_t len = (size_t)n * 3;

	for (size_t i = 0; i + 1 < size && i < len; i++)
		buf[i] = i % 3 == 0 ? '.' : ' ';
	if (size > 0)
		buf[len < size ? len : size - 1] = 0;
	return (int)len;
}

// args: the token id and a pointer to the token.
static int conf_fmt_tok(char *buf, size_t size, const union snfmt_arg *args)
{
	unsigned id = (unsigned)args[0].u;
	// parse_tok passes the token's address as an integer, so it is turned back into a pointer
	// here.
	const struct conf_token *t = (const struct conf_token *)(uintptr_t)args[1].u;
	static const char punct[] = "./:={}";

	if (id >= TOK_KW && id < KW_END)
		return snfmt(buf, size, "%s", lex_kw[id - TOK_KW]);
	switch (id) {
	case TOK_NAME:
		return snfmt(buf, size, "@%s", t ? t->text : "");
	case TOK_INT:
		return snfmt(buf, size, "%d", t ? t->val : 0);
	case TOK_DECIMAL:
		return snfmt(buf, size, "{fp:%u,%d}", 20u, t ? t->val : 0);
	case TOK_STRING:
		return snfmt(buf, size, "\"%s\"", t ? t->text : "");
	case TOK_NEWLINE:
		return snfmt(buf, size, "\\n");
	case TOK_EOF:
		return snfmt(buf, size, "EOF");
	case TOK_ERR:
		return snfmt(buf, size, "ERR");
	default:
		// Index into punct relies on the punctuation ids being consecutive from TOK_DOT.
		if (id >= TOK_DOT && id <= TOK_RBRACE)
			return snfmt(buf, size, "%c", punct[id - TOK_DOT]);
		return snfmt(buf, size, "UNKNOWN");
	}
}

/*
 * Lexer.
 */
static int lex_err(struct conf_lex *l, const char *msg)
{
	// Returns 0 so a lexer state can return it directly and stop the whole read.
	logx(1, "%s: %d: %s", l->path, l->line, msg);
	return 0;
}

static int lex_emit(struct conf_lex *l, int id, int32_t val)
{
	struct conf_token t = {id, val, l->text, l->len};

	return l->cb(l->arg, &t);
}

static inline int is_digit(int c)
{
	return c >= '0' && c <= '9';
}

static inline int is_alpha(int c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

static void lex_init(struct conf_lex *l, const char *path, int (*cb)(void *, const struct conf_token *),
		     void *arg)
{
	memset(l, 0, sizeof(*l));
	l->mode = LEX_START;
	l->line = 1;
	l->path = path;
	l->cb = cb;
	l->arg = arg;
}

// One byte, taken as a signed 8-bit value; 0 after an error.
static int lex_byte(struct conf_lex *l, int c)
{
	// `continue` runs the same byte again in the new mode; this is how a byte that ends one token
	// also starts the next, e.g. in "12}" the '}' ends the number, INT 12 is emitted, and '}' is
	// then lexed in LEX_START.
	for (;;) {
		switch (l->mode) {
		case LEX_START:
			switch (c) {
			case ' ': case '\t': case '\r':
				return 1;
			case '\n': {
				// The token goes out before the line count grows, so an error caused by the
				// newline reports the line it ends.
				int r = lex_emit(l, TOK_NEWLINE, 0);
				l->line++;
				return r;
			}
			case '.': return lex_emit(l, TOK_DOT, 0);
			case '/': return lex_emit(l, TOK_SLASH, 0);
			case ':': return lex_emit(l, TOK_COLON, 0);
			case '=': return lex_emit(l, TOK_EQ, 0);
			case '{': return lex_emit(l, TOK_LBRACE, 0);
			case '}': return lex_emit(l, TOK_RBRACE, 0);
			// A byte value of -1 marks end of input.
			case -1: return lex_emit(l, TOK_EOF, 0);
			case '#':
				l->mode = LEX_COMMENT;
				return 1;
			case '"':
				l->mode = LEX_STRING;
				l->len = 0;
				return 1;
			case '-':
				l->mode = LEX_MINUS;
				l->neg = 1;
				return 1;
			}
			// Resets the value and re-reads the digit in LEX_DIGITS so it is accumulated there.
			if (is_digit(c)) {
				l->mode = LEX_DIGITS;
				l->neg = 0;
				l->ival = 0;
				continue;
			}
			if (is_alpha(c)) {
				l->mode = LEX_NAME;
				l->len = 0;
				continue;
			}
			return lex_err(l, "character doesn't start any token");
		case LEX_COMMENT:
			// The newline is re-read in LEX_START so a comment line still yields a TOK_NEWLINE.
			if (c == '\n' || c == -1) {
				l->mode = LEX_START;
				continue;
			}
			return 1;
		case LEX_MINUS:
			// A '-' must be followed at once by a digit; neg stays set from LEX_START.
			if (!is_digit(c))
				return lex_err(l, "decimal expected after '-'");
			l->mode = LEX_DIGITS;
			l->ival = 0;
			continue;
		case LEX_DIGITS:
			if (is_digit(c)) {
				// A 64-bit product catches a value beyond UINT32_MAX before it is stored.
				uint64_t v = (uint64_t)l->ival * 10 + (uint64_t)(c - '0');
				if (v > UINT32_MAX)
					return lex_err(l, "overflow in decimal");
				l->ival = (uint32_t)v;
				return 1;
			}
			if (c == '.') {
				l->mode = LEX_FRAC;
				l->frac = 0;
				l->div = 1;
				return 1;
			} else {
				// Negation is done in unsigned arithmetic, then the bits are taken as int32_t.
				uint32_t v = l->neg ? 0u - l->ival : l->ival;
				l->mode = LEX_START;
				if (!lex_emit(l, TOK_INT, (int32_t)v))
					return 0;
				// The byte that ended the number is lexed again as the start of whatever follows.
				continue;
			}
		case LEX_FRAC:
			if (is_digit(c)) {
				// div may reach 1000000 but not 10000000, so at most six fraction digits are
				// accepted.
				if ((uint64_t)l->div * 10 > 1048576)
					return lex_err(l, "overflow in frac part");
				l->div *= 10;
				l->frac = l->frac * 10 + (uint32_t)(c - '0');
				return 1;
			} else {
				uint32_t v;
				// An integer part below 2048 keeps ival << 20 below 2^31.
				if (l->ival >= 2048)
					return lex_err(l, "overflow in integer part");
				// e.g. "1.5": (1 << 20) + (5 << 20) / 10 = 1048576 + 524288 = 1572864, which is
				// 1.5 in 20-bit fixed point; "-0.25" gives 262144, then negated.
				v = (l->ival << 20) + (uint32_t)(((uint64_t)l->frac << 20) / l->div);
				if (l->neg)
					v = 0u - v;
				l->mode = LEX_START;
				if (!lex_emit(l, TOK_DECIMAL, (int32_t)v))
					return 0;
				continue;
			}
		case LEX_NAME:
			if (is_alpha(c) || is_digit(c)) {
				if (l->len >= LEX_NAMEMAX)
					return lex_err(l, "identifier too long");
				l->text[l->len++] = (char)c;
				return 1;
			} else {
				int id = TOK_NAME;
				l->text[l->len] = 0;
				// Linear lookup; an exact match becomes a keyword token, so a keyword such as
				// "loop" can never be used as a name.
				for (int k = 0; k < KW_END - TOK_KW; k++) {
					if (strcmp(l->text, lex_kw[k]) == 0) {
						id = TOK_KW + k;
						break;
					}
				}
				l->mode = LEX_START;
				if (!lex_emit(l, id, 0))
					return 0;
				continue;
			}
		case LEX_STRING:
			// The closing quote is consumed, not re-lexed. A newline inside a string is kept as
			// text and does not advance the line count.
			if (c == '"') {
				l->text[l->len] = 0;
				l->mode = LEX_START;
				return lex_emit(l, TOK_STRING, 0);
			}
			if (c == '\\') {
				l->mode = LEX_ESCAPE;
				return 1;
			}
			if (l->len >= LEX_TEXTMAX)
				return lex_err(l, "string too long");
			l->text[l->len++] = (char)c;
			return 1;
		case LEX_ESCAPE:
			if (c != '"' && c != '\\')
				return lex_err(l, "unknown escape sequence");
			if (l->len >= LEX_TEXTMAX)
				return lex_err(l, "string too long");
			l->text[l->len++] = (char)c;
			l->mode = LEX_STRING;
			return 1;
		default:
			return lex_err(l, "bad lexer state");
		}
	}
}

/*
 * Parser.
 */
static void frame_free(struct conf_frame *f)
{
	// For a wave, its path is freed first, then the wave itself.
	if (f->own == OWN_TEXT) {
		xfree(f->p);
	} else if (f->own == OWN_WAVE) {
		struct wave *w = (struct wave *)f->p;
		if (w->path)
			xfree(w->path);
		xfree(w);
	}
	f->p = nullptr;
	f->own = OWN_NONE;
}

// Takes over what a frame owns.
static void *frame_take(struct conf_frame *f)
{
	// The caller becomes the owner; frame_free on this frame will no longer release the pointer.
	void *p = f->p;

	f->p = nullptr;
	f->own = OWN_NONE;
	return p;
}

static int parse_err(struct conf_parser *p, const char *msg)
{
	logx(1, "%s: %d: %s", p->lex->path, p->lex->line, msg);
	// A frame in PARSE_ERR rejects every later token through the default case, and the 0 returned
	// here travels back through lex_byte to stop conf_load_text.
	p->st[p->sp].state = PARSE_ERR;
	return 0;
}

static int parse_push(struct conf_parser *p, int state, int resume)
{
	struct conf_frame *f;

	// Room for one more frame is checked before anything is changed.
	if (p->sp + 1 >= PARSE_STACK)
		return parse_err(p, "stack overflow");
	// The parent is parked in its resume state; once the child pops, the next token reaches that
	// state, which reads the child's results from the slot above.
	p->st[p->sp].state = resume;
	f = &p->st[++p->sp];
	// A reused slot may still own a pointer left by an earlier child, so it is released before the
	// slot is reset.
	frame_free(f);
	f->state = state;
	f->v[0] = f->v[1] = f->v[2] = f->v[3] = 0;
	return 1;
}

static void parse_pop(struct conf_parser *p)
{
	// Only the index moves; the popped frame keeps its v and p for the parent to read.
	if (p->sp > 0)
		p->sp--;
}

// A `load` or `data` path stays inside the data folder: not absolute and
// no ".." step.
static int path_inside(const char *s)
{
	// Each '/'-separated component is checked, so "a/../b" is refused while "..a" or "." pass.
	if (s[0] == '/')
		return 0;
	for (const char *q = s; *q;) {
		const char *e = strchr(q, '/');
		size_t n = e ? (size_t)(e - q) : strlen(q);
		if (n == 2 && q[0] == '.' && q[1] == '.')
			return 0;
		if (!e)
			break;
		q = e + 1;
	}
	return 1;
}

static inline int is_int(const struct conf_token *t, int lo, int hi)
{
	// Both bounds are inclusive.
	return t->id == TOK_INT && t->val >= lo && t->val <= hi;
}

// Tokens that start a layer parameter line; PARSE_PAR itself accepts only pitch through pan and
// reports the rest as not implemented.
static const int first_par[] = {
	KW_ILEVEL, KW_ATIME, KW_ALEVEL, KW_DTIME, KW_DLEVEL, KW_STIME, KW_SLEVEL, KW_RTIME,
	KW_RLEVEL, KW_LFOTIME, KW_LFOTICKS, KW_LFOTYPE, KW_PITCH, KW_VOL, KW_CUT, KW_RES, KW_PAN,
};

static int in_list(int id, const int *list, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (list[i] == id)
			return 1;
	return 0;
}

// Offers a token to the top frame until a state consumes it; 0 after an error.
static int parse_tok(struct conf_parser *p, const struct conf_token *t)
{
	// Trace at level 3, indented by the stack depth and showing the token.
	logx(3, "%s: %d: {indent:%u}{tok:%u,%lu}", p->lex->path, p->lex->line, (unsigned)p->sp,
	     (unsigned)t->id, (unsigned long)(uintptr_t)t);
	for (;;) {
		struct conf_frame *f = &p->st[p->sp];
		// The frame just above the top, where a child that has popped left its results; clamped so
		// the index stays inside the stack.
		struct conf_frame *c = &p->st[p->sp + 1 < PARSE_STACK ? p->sp + 1 : p->sp];
		int id = t->id;

		switch (f->state) {
		case PARSE_PROG:
			switch (id) {
			// Blank lines and end of input are accepted between definitions.
			case TOK_NEWLINE: case TOK_EOF: return 1;
			case KW_LOAD: return parse_push(p, PARSE_LOAD, PARSE_PROG);
			case KW_WAV: return parse_push(p, PARSE_WAV, PARSE_PROG);
			case KW_PATCH: return parse_push(p, PARSE_PATCH, PARSE_PROG);
			case KW_DRUMKEY: return parse_push(p, PARSE_DRUMKEY, PARSE_PROG);
			}
			return parse_err(p, "definition expected");
		case PARSE_LOAD:
			if (id != TOK_STRING)
				return parse_err(p, "string expected after 'load'");
			if (!path_inside(t->text))
				return parse_err(p, "path outside the data folder");
			// Copied because the token text is overwritten by the next name or string.
			f->p = xstrdup(t->text);
			f->own = OWN_TEXT;
			f->state = PARSE_LOAD_1;
			return 1;
		case PARSE_LOAD_1: {
			if (id != TOK_NEWLINE) {
				frame_free(f);
				return parse_err(p, "endline expected after 'load'");
			}
			// Depth is checked before recursing, so nesting stops at CONF_MAXDEPTH.
			if (p->depth >= CONF_MAXDEPTH) {
				frame_free(f);
				return parse_err(p, "too many nested loads");
			}
			// conf_load parses the file with its own parser, leaving this stack untouched, and
			// resolves the name against this file's folder.
			int ok = conf_load(p, (const char *)f->p);
			frame_free(f);
			if (!ok) {
				// The nested file has said why.
				f->state = PARSE_ERR;
				return 0;
			}
			parse_pop(p);
			return 1;
		}
		case PARSE_WAV:
			if (id != TOK_NAME)
				return parse_err(p, "name expected after 'wav'");
			// Later map frames add their waves to p->map.
			p->map = wavemap_new(t->text);
			f->state = PARSE_WAV_1;
			return 1;
		case PARSE_WAV_1:
			if (id != TOK_LBRACE)
				return parse_err(p, "'{' expected");
			f->state = PARSE_WAV_2;
			return 1;
		case PARSE_WAV_2:
			switch (id) {
			case TOK_NEWLINE: return 1;
			case KW_MAP: return parse_push(p, PARSE_MAP, PARSE_WAV_MAP);
			case TOK_RBRACE: parse_pop(p); return 1;
			}
			return parse_err(p, "'}' expected");
		case PARSE_WAV_MAP: {
			// Runs on the token after the map's '}'; the map frame above still owns its wave. A
			// wave without a data path is refused, and only after wavemap_add accepts it does
			// frame_take stop the frame from freeing it.
			struct wave *w = (struct wave *)c->p;
			if (w == nullptr || w->path == nullptr)
				return parse_err(p, "'data' path expected");
			if (!wavemap_add(p->map, w))
				return parse_err(p, "incompatible map ranges");
			frame_take(c);
			f->state = PARSE_WAV_2;
			// The token is passed on to PARSE_WAV_2, which handles the newline or next entry.
			continue;
		}
		case PARSE_MAP:
			// Allocates the wave on the first token after `map` without consuming it; the token is
			// re-read by PARSE_MAP_1.
			f->p = wave_new();
			f->own = OWN_WAVE;
			f->state = PARSE_MAP_1;
			continue;
		case PARSE_MAP_1:
			switch (id) {
			case KW_KEY: f->state = PARSE_MAP_KEY; return 1;
			case KW_VEL: f->state = PARSE_MAP_VEL; return 1;
			case KW_RND: f->state = PARSE_MAP_RND; return 1;
			case TOK_LBRACE: f->state = PARSE_MAP_2; return 1;
			}
			return parse_err(p, "'{' expected");
		case PARSE_MAP_KEY: case PARSE_MAP_VEL: case PARSE_MAP_RND:
			if (id != TOK_EQ)
				return parse_err(p, "'=' expected");
			// Relies on KEY, VEL, RND and KEY_1, VEL_1, RND_1 being in the same order, e.g.
			// PARSE_MAP_VEL resumes at PARSE_MAP_VEL_1.
			return parse_push(p, PARSE_RANGE, f->state - PARSE_MAP_KEY + PARSE_MAP_KEY_1);
		case PARSE_MAP_KEY_1: case PARSE_MAP_VEL_1: case PARSE_MAP_RND_1: {
			struct wave *w = (struct wave *)f->p;
			// r[1] writes the field right after the chosen _lo field in struct wave.
			int *r = f->state == PARSE_MAP_KEY_1 ? &w->key_lo :
				 f->state == PARSE_MAP_VEL_1 ? &w->vel_lo : &w->rnd_lo;
			// PARSE_RANGE leaves lo in v[0] and hi in v[1]; a single number sets both.
			r[0] = c->v[0];
			r[1] = c->v[1];
			f->state = PARSE_MAP_1;
			continue;
		}
		case PARSE_MAP_2:
			switch (id) {
			case TOK_NEWLINE: return 1;
			case KW_LOOP: return parse_push(p, PARSE_INT, PARSE_MAP_LOOP);
			case KW_DATA: return parse_push(p, PARSE_PATH, PARSE_MAP_DATA);
			case KW_PITCH: return parse_push(p, PARSE_FP, PARSE_MAP_PITCH);
			case KW_VOL: return parse_push(p, PARSE_FP, PARSE_MAP_VOL);
			case TOK_RBRACE: parse_pop(p); return 1;
			}
			return parse_err(p, "'}' expected");
		case PARSE_MAP_LOOP:
			if (c->v[0] < 0)
				return parse_err(p, "loop out of range");
			((struct wave *)f->p)->loop = c->v[0];
			f->state = PARSE_MAP_2;
			continue;
		case PARSE_MAP_PITCH:
			((struct wave *)f->p)->pitch = c->v[0];
			f->state = PARSE_MAP_2;
			continue;
		case PARSE_MAP_VOL:
			((struct wave *)f->p)->vol = c->v[0];
			f->state = PARSE_MAP_2;
			continue;
		case PARSE_MAP_DATA: {
			struct wave *w = (struct wave *)f->p;
			// A second `data` line is refused and its new path freed.
			if (w->path != nullptr) {
				frame_free(c);
				return parse_err(p, "map file already set");
			}
			// The wave now owns the path; it is freed with the wave if the wave never reaches a
			// wavemap.
			w->path = (char *)frame_take(c);
			f->state = PARSE_MAP_2;
			continue;
		}
		case PARSE_PATCH: case PARSE_DRUMKEY:
			if (is_int(t, 0, 127)) {
				// Selects the patch or drum key; fx is cleared so an `fx` block inside applies to
				// this patch only.
				p->patch = f->state == PARSE_PATCH ? patch_set(t->val) : drumkey_set(t->val);
				p->fx = nullptr;
				f->state = PARSE_PATCH_1;
				return 1;
			}
			if (f->state == PARSE_PATCH)
				return parse_err(p, id == TOK_INT ? "patch not in 0..127 range"
							  : "number expected after 'patch'");
			return parse_err(p, id == TOK_INT ? "key not in 0..127 range"
						  : "number expected after 'drumkey'");
		case PARSE_PATCH_1:
			// An optional name string; each one replaces the previous, and up to PATCH_NAMEMAX
			// bytes plus the terminator are copied. Any other token goes on to PARSE_PATCH_2.
			if (id == TOK_STRING) {
				if (t->len > PATCH_NAMEMAX)
					return parse_err(p, "patch name too long");
				memcpy(p->patch->name, t->text, (size_t)t->len + 1);
				return 1;
			}
			f->state = PARSE_PATCH_2;
			continue;
		case PARSE_PATCH_2:
			if (id != TOK_LBRACE)
				return parse_err(p, "'{' expected");
			f->state = PARSE_PATCH_3;
			return 1;
		case PARSE_PATCH_3:
			switch (id) {
			case TOK_NEWLINE: return 1;
			case KW_CKEY: return parse_push(p, PARSE_INT, PARSE_PATCH_CKEY);
			case KW_TEMPO: return parse_push(p, PARSE_INT, PARSE_PATCH_TEMPO);
			case KW_LAYER: return parse_push(p, PARSE_LAYER, PARSE_PATCH_3);
			case KW_FX: return parse_push(p, PARSE_FX, PARSE_PATCH_3);
			case TOK_RBRACE: parse_pop(p); return 1;
			}
			return parse_err(p, "'}' expected");
		case PARSE_PATCH_CKEY:
			p->patch->ckey = c->v[0];
			f->state = PARSE_PATCH_3;
			continue;
		case PARSE_PATCH_TEMPO:
			if (c->v[0] < 20 || c->v[0] > 480)
				return parse_err(p, "tempo out of range");
			// e.g. tempo 120 gives 1440000000 / 2880 = 500000; the 20..480 range keeps the divisor
			// small and the result positive.
			p->patch->tempo = 1440000000 / (24 * c->v[0]);
			f->state = PARSE_PATCH_3;
			continue;
		case PARSE_FX:
			if (id != TOK_NAME)
				return parse_err(p, "name expected after 'fx'");
			p->fx = patch_setfx(p->patch, t->text);
			if (p->fx == nullptr)
				return parse_err(p, "unknown fx");
			f->state = PARSE_FX_1;
			return 1;
		case PARSE_FX_1:
			if (id != TOK_LBRACE)
				return parse_err(p, "'{' expected");
			f->state = PARSE_FX_2;
			return 1;
		case PARSE_FX_2:
			switch (id) {
			case TOK_NEWLINE: return 1;
			case TOK_RBRACE: parse_pop(p); return 1;
			// The name token is re-read by the new control frame.
			case TOK_NAME:
				if (!parse_push(p, PARSE_FX_CTL, PARSE_FX_2))
					return 0;
				continue;
			}
			return parse_err(p, "fx param or '}' expected");
		case PARSE_FX_CTL: {
			// The control index is kept in v[0] for the resume states below.
			int ctl = fx_ctlbyname(p->fx, t->text);
			if (ctl < 0)
				return parse_err(p, "bad fx control name");
			f->v[0] = ctl;
			switch (fx_ctltype(p->fx, ctl)) {
			case PLUGIN_CTL_NUM: return parse_push(p, PARSE_INT, PARSE_FX_CTL_NUM);
			case PLUGIN_CTL_SEL: return parse_push(p, PARSE_REF, PARSE_FX_CTL_SEL);
			}
			return parse_err(p, "unsupported fx control type");
		}
		case PARSE_FX_CTL_NUM: {
			struct plugin_ctlinfo ci;
			memset(&ci, 0, sizeof(ci));
			// ctlinfo fills the limits; the value must satisfy min <= v < max.
			p->fx->ctlinfo(f->v[0], &ci);
			// The effect reads the value as an index into its tables.
			if (c->v[0] < ci.min || c->v[0] >= ci.max)
				return parse_err(p, "fx value out of range");
			patch_setfxctl(p->patch, f->v[0], c->v[0]);
			// Pops the control frame itself, so the token is re-read by PARSE_FX_2 in the block
			// frame.
			parse_pop(p);
			continue;
		}
		case PARSE_FX_CTL_SEL: {
			// c->p is the name copied by PARSE_REF; it is freed once looked up.
			int e = fx_entbyname(p->fx, f->v[0], (const char *)c->p);
			frame_free(c);
			if (e < 0)
				return parse_err(p, "bad fx selector entry");
			patch_setfxctl(p->patch, f->v[0], e);
			parse_pop(p);
			continue;
		}
		case PARSE_LAYER:
			if (id != TOK_NAME)
				return parse_err(p, "name expected after 'layer'");
			// patch_addlayer returns null when the patch has no room for another layer.
			p->layer = patch_addlayer(p->patch, t->text);
			if (p->layer == nullptr)
				return parse_err(p, "too many layers");
			f->state = PARSE_LAYER_1;
			return 1;
		case PARSE_LAYER_1:
			if (id != TOK_LBRACE)
				return parse_err(p, "'{' expected");
			f->state = PARSE_LAYER_2;
			return 1;
		case PARSE_LAYER_2:
			switch (id) {
			case TOK_NEWLINE: return 1;
			case KW_WAV: return parse_push(p, PARSE_REF, PARSE_LAYER_WAV);
			case KW_SHAPE: return parse_push(p, PARSE_SHAPE, PARSE_LAYER_SHAPE);
			case KW_DELAY: return parse_push(p, PARSE_INT, PARSE_LAYER_DELAY);
			case KW_FILT: return parse_push(p, PARSE_FILT, PARSE_LAYER_FILT);
			case KW_RELEASE: return parse_push(p, PARSE_RELEASE, PARSE_LAYER_RELEASE);
			case KW_OUTPUT: return parse_push(p, PARSE_OUTPUT, PARSE_LAYER_OUTPUT);
			case TOK_RBRACE: parse_pop(p); return 1;
			}
			// The first word of the line is re-read by PARSE_PAR through `continue`.
			if (in_list(id, first_par, sizeof(first_par) / sizeof(first_par[0]))) {
				if (!parse_push(p, PARSE_PAR, PARSE_LAYER_PAR))
					return 0;
				continue;
			}
			// key through expr start a dependency line, re-read by PARSE_DEP.
			if (id >= KW_KEY && id <= KW_EXPR) {
				if (!parse_push(p, PARSE_DEP, PARSE_LAYER_DEP))
					return 0;
				continue;
			}
			return parse_err(p, "'}' expected");
		case PARSE_LAYER_WAV: {
			// The name must be a defined wave whose index is below WAVE_NMAPS.
			int idx = wavemap_lookup((const char *)c->p);
			frame_free(c);
			if (idx < 0)
				return parse_err(p, "no such wave");
			// Only the first maps get a place in conf_wavemaps.
			if (idx >= WAVE_NMAPS)
				return parse_err(p, "too many waves");
			p->layer->wave = idx;
			f->state = PARSE_LAYER_2;
			continue;
		}
		case PARSE_LAYER_SHAPE:
			// Copies the four non-decreasing points PARSE_SHAPE left in c->v.
			memcpy(p->layer->shape, c->v, sizeof(p->layer->shape));
			f->state = PARSE_LAYER_2;
			continue;
		case PARSE_LAYER_DELAY:
			if (c->v[0] < 0)
				return parse_err(p, "delay out of range");
			p->layer->delay = c->v[0];
			f->state = PARSE_LAYER_2;
			continue;
		case PARSE_LAYER_FILT:
			p->layer->filter = c->v[0];
			f->state = PARSE_LAYER_2;
			continue;
		case PARSE_LAYER_RELEASE:
			p->layer->release = c->v[0];
			f->state = PARSE_LAYER_2;
			continue;
		case PARSE_LAYER_OUTPUT:
			p->layer->output = c->v[0];
			f->state = PARSE_LAYER_2;
			continue;
		case PARSE_LAYER_PAR:
			// v[0] is the parameter index times PATCH_NMODS plus the modulator slot; v[1] is the
			// value.
			layer_par(p->layer, c->v[0], c->v[1]);
			f->state = PARSE_LAYER_2;
			continue;
		case PARSE_LAYER_DEP:
			// layer_dep returns 0 when the layer has no room for another control.
			if (!layer_dep(p->layer, c->v[0], c->v[1], c->v[2]))
				return parse_err(p, "too many controls");
			f->state = PARSE_LAYER_2;
			continue;
		case PARSE_SHAPE: case PARSE_SHAPE_1: case PARSE_SHAPE_2: case PARSE_SHAPE_3: {
			// Relies on SHAPE..SHAPE_3 being consecutive; each state stores one number in v[k].
			int k = f->state - PARSE_SHAPE;
			if (!is_int(t, 0, 127))
				return parse_err(p, "not a number in 0..127 range");
			f->v[k] = t->val;
			if (k < 3) {
				f->state++;
				return 1;
			}
			f->state = PARSE_ENDL;
			// The four points must not decrease, e.g. "0 32 64 127" passes and "10 5 20 30" fails.
			if (!(f->v[0] <= f->v[1] && f->v[1] <= f->v[2] && f->v[2] <= f->v[3]))
				return parse_err(p, "bad shape definition");
			return 1;
		}
		case PARSE_DEP:
			if (id < KW_KEY || id > KW_EXPR)
				return parse_err(p, "control not implemented");
			// Control index, 0 for key up to 5 for expr.
			f->v[0] = id - KW_KEY;
			f->state = PARSE_DEP_1;
			return 1;
		case PARSE_DEP_1:
			if (id != TOK_DOT)
				return parse_err(p, "'.' expected");
			// e.g. "vel.vol.base 1" leaves control 1 in v[0], then the combined slot in v[1] and
			// the value in v[2].
			return parse_push(p, PARSE_PAR, PARSE_DEP_PAR);
		case PARSE_DEP_PAR:
			f->v[1] = c->v[0];
			f->v[2] = c->v[1];
			parse_pop(p);
			continue;
		case PARSE_PAR:
			if (id < KW_PITCH || id > KW_PAN)
				return parse_err(p, "parameter not implemented");
			// e.g. "vol" starts at 1 * PATCH_NMODS, and the modulator slot is added in
			// PARSE_PAR_MOD.
			f->v[0] = (id - KW_PITCH) * PATCH_NMODS;
			return parse_push(p, PARSE_MOD, PARSE_PAR_MOD);
		case PARSE_PAR_MOD:
			f->v[0] += c->v[0];
			f->v[1] = c->v[1];
			parse_pop(p);
			continue;
		case PARSE_MOD:
			if (id != TOK_DOT)
				return parse_err(p, "'.' expected");
			f->state = PARSE_MOD_1;
			return 1;
		case PARSE_MOD_1:
			// KW_BASE..KW_LFOTIME are consecutive and map one to one onto MOD_BASE onward; each
			// takes a fixed-point value.
			if (id >= KW_BASE && id <= KW_LFOTIME) {
				f->v[0] = MOD_BASE + (id - KW_BASE);  // same order as the slots
				return parse_push(p, PARSE_FP, PARSE_MOD_FP);
			}
			if (id == KW_LFOTYPE) {
				f->v[0] = MOD_LFOTYPE;
				return parse_push(p, PARSE_LFOTYPE, PARSE_MOD_LFOTYPE);
			}
			if (id == KW_LFOTICKS) {
				f->v[0] = MOD_LFOTICKS;
				return parse_push(p, PARSE_INT, PARSE_MOD_LFOTICKS);
			}
			return parse_err(p, "modulator not implemented");
		case PARSE_MOD_FP: case PARSE_MOD_LFOTYPE:
			f->v[1] = c->v[0];
			parse_pop(p);
			continue;
		case PARSE_MOD_LFOTICKS:
			// Ticks must lie in 0..9600.
			if (c->v[0] < 0 || c->v[0] > 9600)
				return parse_err(p, "lfo ticks out of range");
			f->v[1] = c->v[0];
			parse_pop(p);
			continue;
		case PARSE_RANGE:
			if (!is_int(t, 0, 127))
				return parse_err(p, "not a number in 0..127 range");
			f->v[0] = t->val;
			f->state = PARSE_RANGE_1;
			return 1;
		case PARSE_RANGE_1:
			// Without a colon the token is not consumed; it is re-read by the parent after the
			// pop.
			if (id == TOK_COLON) {
				f->state = PARSE_RANGE_2;
				return 1;
			}
			f->v[1] = f->v[0];
			parse_pop(p);
			continue;
		case PARSE_RANGE_2:
			if (!is_int(t, 0, 127))
				return parse_err(p, "not a number in 0..127 range");
			f->v[1] = t->val;
			parse_pop(p);
			return 1;
		case PARSE_FP:
			// A DECIMAL is already in 20-bit fixed point. An integer is scaled by 2^20 and may be
			// divided, e.g. "3/4" gives 3145728 / 4 = 786432, which is 0.75; the -256..256 range
			// keeps the product within 2^28.
			if (id == TOK_DECIMAL) {
				f->v[0] = t->val;
				f->state = PARSE_ENDL;
				return 1;
			}
			if (!is_int(t, -256, 256))
				return parse_err(p, "number not in -256..256 range");
			f->v[0] = t->val * (1 << 20);
			f->state = PARSE_FP_1;
			return 1;
		case PARSE_FP_1:
			if (id == TOK_SLASH) {
				f->state = PARSE_FP_2;
				return 1;
			}
			// Without a slash the token is re-read as the expected end of line.
			f->state = PARSE_ENDL;
			continue;
		case PARSE_FP_2:
			if (!is_int(t, 1, 128))
				return parse_err(p, "divisor not in 1..128 range");
			// Integer division truncates toward zero.
			f->v[0] /= t->val;
			f->state = PARSE_ENDL;
			return 1;
		case PARSE_INT:
			if (id != TOK_INT)
				return parse_err(p, "number expected");
			f->v[0] = t->val;
			f->state = PARSE_ENDL;
			return 1;
		case PARSE_REF:
			if (id != TOK_NAME)
				return parse_err(p, "name expected");
			f->p = xstrdup(t->text);
			f->own = OWN_TEXT;
			f->state = PARSE_REF_ENDL;
			return 1;
		case PARSE_REF_ENDL:
			if (id != TOK_NEWLINE) {
				frame_free(f);
				return parse_err(p, "endline expected after name");
			}
			parse_pop(p);
			return 1;
		case PARSE_PATH: {
			if (id != TOK_STRING)
				return parse_err(p, "string expected");
			if (!path_inside(t->text))
				return parse_err(p, "path outside the data folder");
			// The path is prefixed with this file's folder, e.g. folder "sets/" and "a.wav" give
			// "sets/a.wav".
			size_t fl = strlen(p->folder), tl = strlen(t->text);
			char *s = (char *)xmalloc(fl + tl + 1);
			memcpy(s, p->folder, fl);
			memcpy(s + fl, t->text, tl + 1);
			f->p = s;
			f->own = OWN_TEXT;
			f->state = PARSE_ENDL;
			return 1;
		}
		case PARSE_LFOTYPE:
			if (id != TOK_NAME)
				return parse_err(p, "lfo type expected");
			for (int k = 0; k < (int)(sizeof(lfotypes) / sizeof(lfotypes[0])); k++) {
				if (strcmp(t->text, lfotypes[k]) == 0) {
					f->v[0] = k;
					f->state = PARSE_ENDL;
					return 1;
				}
			}
			return parse_err(p, "no such lfo type");
		case PARSE_FILT:
			if (id != KW_OFF && id != KW_LOWPASS && id != KW_HIGHPASS && id != KW_BANDPASS &&
			    id != KW_BANDREJ && id != KW_PEAK)
				return parse_err(p, "wrong filter type");
			// Each keyword maps to its FILTER_ constant; all others are refused above.
			f->v[0] = id == KW_OFF ? FILTER_OFF : id == KW_LOWPASS ? FILTER_LOWPASS :
				  id == KW_HIGHPASS ? FILTER_HIGHPASS : id == KW_BANDPASS ? FILTER_BANDPASS :
				  id == KW_BANDREJ ? FILTER_BANDREJECT : FILTER_PEAK;
			f->state = PARSE_ENDL;
			return 1;
		case PARSE_RELEASE:
			if (id != KW_NOFF && id != KW_NEVER)
				return parse_err(p, "wrong release type");
			f->v[0] = id == KW_NOFF ? RELEASE_NOFF : RELEASE_NEVER;
			f->state = PARSE_ENDL;
			return 1;
		case PARSE_OUTPUT:
			if (id == KW_MAIN) {
				f->v[0] = OUTPUT_MAIN;
			} else if (id == KW_FX) {
				// `fx` as output needs an effect already set on this patch, so the patch's fx
				// block must come before the layer's output line.
				if (p->patch->fx < 0)
					return parse_err(p, "no fx for this patch");
				f->v[0] = OUTPUT_FX;
			} else {
				return parse_err(p, "wrong output destination");
			}
			f->state = PARSE_ENDL;
			return 1;
		case PARSE_ENDL:
			if (id != TOK_NEWLINE)
				return parse_err(p, "endline expected");
			parse_pop(p);
			return 1;
		default:
			// PARSE_ERR and any unknown state refuse every token.
			return 0;
		}
	}
}

static int parse_cb(void *arg, const struct conf_token *t)
{
	return parse_tok((struct conf_parser *)arg, t);
}

/*
 * Loading.
 */
void conf_init(void)
{
	struct plugin_info info;

	// Registers the directives parse_tok uses in its trace.
	snfmt_addfunc(conf_fmt_indent, "indent:%u");
	snfmt_addfunc(conf_fmt_tok, "tok:%u,%u");
	memset(&info, 0, sizeof(info));
	// The control count reported by sat_plugin_ops is stored in conf_plugin_nctl.
	sat_plugin_ops.info(&info);
	conf_plugin_nctl = info.controls;
	// Clears patches and wave map slots before any file is loaded.
	patch_freeall();
	memset(conf_wavemaps, 0, sizeof(conf_wavemaps));
}

void conf_done(void)
{
	patch_freeall();
	snfmt_rmfunc(conf_fmt_indent);
	snfmt_rmfunc(conf_fmt_tok);
}

int conf_load_text(const struct conf_parser *ctx, const char *path, const char *text, size_t len)
{
	struct conf_parser *p;
	struct conf_lex lex;
	const char *slash;
	int ok = 1;

	// Parsers nest with the loads; keep them off the stack.
	p = (struct conf_parser *)xmalloc(sizeof(*p));
	memset(p, 0, sizeof(*p));
	// Depth is one more than the including parser, 0 for the top file.
	p->depth = ctx ? ctx->depth + 1 : 0;
	slash = strrchr(path, '/');
	// The folder is everything up to and including the last '/', cut at CONF_PATHMAX.
	if (slash) {
		size_t n = (size_t)(slash - path) + 1;
		if (n > CONF_PATHMAX)
			n = CONF_PATHMAX;
		memcpy(p->folder, path, n);
		p->folder[n] = 0;
	}
	p->st[0].state = PARSE_PROG;
	lex_init(&lex, path, parse_cb, p);
	p->lex = &lex;
	for (size_t i = 0; i < len; i++) {
		// Bytes are widened as signed char, matching the signed values lex_byte expects.
		if (!lex_byte(&lex, (signed char)text[i])) {
			ok = 0;
			break;
		}
	}
	// The loop feeds no -1, so a final name or number needs a following delimiter such as a
	// newline, and an open string or comment-free partial token ends here as an error.
	if (ok && lex.mode != LEX_START) {
		logx(1, "%s: %d: %s", path, lex.line, "bad lexer state");
		ok = 0;
	}
	// A non-empty stack means a block or line was left unfinished.
	if (ok && p->sp != 0) {
		logx(1, "%s: %d: %s", path, lex.line, "stack not empty");
		ok = 0;
	}
	// Frees whatever any frame still owns, including frames left behind by pops or by an error.
	for (int i = 0; i < PARSE_STACK; i++)
		frame_free(&p->st[i]);
	xfree(p);
	// Only the top-level load counts and indexes the maps, after every nested file has added its
	// own.
	if (ctx == nullptr) {
		int n = 0;
		for (struct wavemap *m = wavemap_list; m; m = m->next)
			n++;
		wavemap_index();
		if (n > WAVE_NMAPS) {
			logx(1, "%s: too many waves", path);
			ok = 0;
		}
	}
	return ok;
}

int conf_load(const struct conf_parser *ctx, const char *name)
{
	char path[CONF_PATHMAX + 1];
	// The name is taken relative to the including file's folder; a top-level name is used as
	// given.
	size_t fl = ctx ? strlen(ctx->folder) : 0, nl = strlen(name);
	void *buf;
	size_t size = 0;
	int ok;

	// Folder, name and terminator must fit in path.
	if (fl + nl + 1 > CONF_PATHMAX) {
		logx(1, "%s: path too long", name);
		return 0;
	}
	memcpy(path, ctx ? ctx->folder : "", fl);
	memcpy(path + fl, name, nl + 1);
	logx(1, "loading %s", path);
	buf = appdata_loadres(SYNTH_VENDOR, SYNTH_PRODUCT, path, &size);
	// A resource that appdata_loadres cannot find is skipped and counts as success.
	if (buf == nullptr)
		return 1;
	ok = conf_load_text(ctx, path, (const char *)buf, size);
	xfree(buf);
	return ok;
}
