// Wave maps: sorted while the configuration loads, balanced and loaded
// afterwards, searched at every note start.
#include <cstring>

#include "synth/wave.h"
#include "utils/audmod.h"
#include "utils/utils.h"

struct wavemap *wavemap_list;
struct wavemap *conf_wavemaps[WAVE_NMAPS];

struct wavemap *wavemap_new(const char *name)
{
	struct wavemap *m = (struct wavemap *)xmalloc(sizeof(struct wavemap)), **link;

	m->next = nullptr;
	m->waves = nullptr;
	m->name = xstrdup(name);
	for (link = &wavemap_list; *link != nullptr; link = &(*link)->next)
		;
	*link = m;
	return m;
}

struct wave *wave_new(void)
{
	struct wave *w = (struct wave *)xmalloc(sizeof(struct wave));

	memset(w, 0, sizeof(*w));
	w->key_hi = w->vel_hi = w->rnd_hi = 127;
	w->data = nullptr;
	w->path = nullptr;
	w->left = w->right = nullptr;
	w->pitch = FP20(64);
	w->vol = FP20(127);
	return w;
}

#define ORDER_FIRST (-1)
#define ORDER_SECOND 1
#define ORDER_SAME 0
#define ORDER_CLASH 2

static int range_order(int alo, int ahi, int blo, int bhi)
{
	if (ahi < blo)
		return ORDER_FIRST;
	if (bhi < alo)
		return ORDER_SECOND;
	if (alo != blo && ahi != bhi)
		return ORDER_CLASH;
	return ORDER_SAME;
}

// Whether a comes before b, after it, or the two cannot share a map.
static int wave_order(const struct wave *a, const struct wave *b)
{
	int o = range_order(a->key_lo, a->key_hi, b->key_lo, b->key_hi);

	if (o != ORDER_SAME)
		return o;
	o = range_order(a->vel_lo, a->vel_hi, b->vel_lo, b->vel_hi);
	if (o != ORDER_SAME)
		return o;
	if (a->rnd_hi < b->rnd_lo)
		return ORDER_FIRST;
	if (b->rnd_hi < a->rnd_lo)
		return ORDER_SECOND;
	return ORDER_CLASH;
}

// A reversed range such as 70:60 is legal in a configuration: the wave then
// matches no key. Only bounds outside 0..127 are refused.
static int range_ok(int lo, int hi)
{
	return lo >= 0 && lo <= 127 && hi >= 0 && hi <= 127;
}

int wavemap_add(struct wavemap *map, struct wave *w)
{
	struct wave **link;

	if (!range_ok(w->key_lo, w->key_hi) || !range_ok(w->vel_lo, w->vel_hi) ||
	    !range_ok(w->rnd_lo, w->rnd_hi)) {
		logx(1, "%s: wave ranges must lie within 0..127", map->name);
		return 0;
	}
	for (link = &map->waves; *link != nullptr; link = &(*link)->right) {
		int o = wave_order(w, *link);
		if (o == ORDER_CLASH)
			return 0;
		if (o == ORDER_FIRST)
			break;
	}
	w->left = nullptr;
	w->right = *link;
	*link = w;
	return 1;
}

int wavemap_lookup(const char *name)
{
	int i = 0;

	for (struct wavemap *m = wavemap_list; m != nullptr; m = m->next, i++) {
		if (strcmp(m->name, name) == 0)
			return i;
	}
	return -1;
}

int wavemap_index(void)
{
	int n = 0;

	memset(conf_wavemaps, 0, sizeof(conf_wavemaps));
	for (struct wavemap *m = wavemap_list; m != nullptr && n < WAVE_NMAPS; m = m->next)
		conf_wavemaps[n++] = m;
	return n;
}

int16_t *wave_read(const char *path, int *len)
{
	const char *dot;
	unsigned char *b;
	int16_t *s;
	size_t size, n;

	logx(2, "loading %s", path);
	b = (unsigned char *)(path[0] == '/' ? unix_loadfile(path, &size)
			      : appdata_loadres(SYNTH_VENDOR, SYNTH_PRODUCT, path, &size));
	if (b == nullptr) {
		logx(1, "%s: failed to open for reading", path);
		return nullptr;
	}
	dot = strrchr(path, '.');
	if (dot != nullptr && strcmp(dot + 1, "wav") == 0) {
		logx(1, "%s: .wav files not supported", path);
		xfree(b);
		return nullptr;
	}
	n = size / 2;
	// A wave without a sample cannot be played; nor can one whose length
	// does not fit the tone's counters.
	if (n == 0 || n > INT32_MAX) {
		logx(1, "%s: %zu bytes: no samples", path, size);
		xfree(b);
		return nullptr;
	}
	s = (int16_t *)b;
	for (size_t i = 0; i < n; i++)
		s[i] = (int16_t)(uint16_t)(b[2 * i] | (b[2 * i + 1] << 8));
	*len = (int)n;
	return s;
}

static int wave_loadtree(struct wave *w)
{
	if (w == nullptr)
		return 1;
	if (!wave_loadtree(w->left) || !wave_loadtree(w->right))
		return 0;
	if (w->path != nullptr && w->data == nullptr) {
		w->data = wave_read(w->path, &w->len);
		if (w->data == nullptr) {
			logx(1, "%s: couldn't load wave", w->path);
			return 0;
		}
		// A loop longer than the wave would read before its start.
		if (w->loop < 0 || w->loop > w->len) {
			logx(1, "%s: loop of %d samples clipped to the wave's %d", w->path, w->loop, w->len);
			w->loop = w->loop < 0 ? 0 : w->len;
		}
	}
	return 1;
}

// Builds the tree of list positions lo..hi, taking waves from the list in
// order, so an in-order walk gives the list order.
static struct wave *wave_balance(struct wave **list, int lo, int hi)
{
	struct wave *left, *root;
	int mid;

	if (hi < lo)
		return nullptr;
	mid = (lo + hi) / 2;
	left = wave_balance(list, lo, mid - 1);
	root = *list;
	*list = root->right;
	root->left = left;
	root->right = wave_balance(list, mid + 1, hi);
	return root;
}

int wavemap_load(struct wavemap *map)
{
	struct wave *w, *list;
	int n = 0;

	// Only a list has no left links; a map already balanced stays as it is.
	for (w = map->waves; w != nullptr; w = w->right) {
		if (w->left != nullptr)
			return wave_loadtree(map->waves);
		n++;
	}
	list = map->waves;
	map->waves = wave_balance(&list, 0, n - 1);
	return wave_loadtree(map->waves);
}

static int wave_matches(const struct wave *w, int key, int vel, int r)
{
	return key >= w->key_lo && key <= w->key_hi && vel >= w->vel_lo && vel <= w->vel_hi &&
	       r >= w->rnd_lo && r <= w->rnd_hi;
}

struct wave *wave_find(struct wave *tree, int key, int vel)
{
	int r = (int)(rnd_next() >> 25);
	struct wave *w = tree;

	while (w != nullptr) {
		if (key > w->key_hi)
			w = w->right;
		else if (key < w->key_lo)
			w = w->left;
		else if (vel > w->vel_hi)
			w = w->right;
		else if (vel < w->vel_lo)
			w = w->left;
		else if (r > w->rnd_hi)
			w = w->right;
		else if (r < w->rnd_lo)
			w = w->left;
		else
			return w;
	}
	/*
	 * Maps whose overlapping key ranges share one bound can hide a match
	 * from the key-first search; walk the tree in order (no allocation,
	 * the depth of a balanced tree is bounded) before giving up.
	 */
	struct wave *stack[64];
	int sp = 0;
	w = tree;
	while (w != nullptr || sp > 0) {
		while (w != nullptr && sp < 64) {
			stack[sp++] = w;
			w = w->left;
		}
		w = stack[--sp];
		if (wave_matches(w, key, vel, r))
			return w;
		w = w->right;
	}
	return nullptr;
}

static void wave_freeall(struct wave *w)
{
	while (w != nullptr) {
		struct wave *next = w->right;
		wave_freeall(w->left);
		xfree(w->data);
		xfree(w->path);
		xfree(w);
		w = next;
	}
}

void wavemap_del(struct wavemap *map)
{
	struct wavemap **link;

	if (map == nullptr)
		return;
	for (link = &wavemap_list; *link != nullptr; link = &(*link)->next) {
		if (*link == map) {
			*link = map->next;
			break;
		}
	}
	for (int i = 0; i < WAVE_NMAPS; i++) {
		if (conf_wavemaps[i] == map)
			conf_wavemaps[i] = nullptr;
	}
	wave_freeall(map->waves);
	xfree(map->name);
	xfree(map);
}

void wavemap_freeall(void)
{
	while (wavemap_list != nullptr)
		wavemap_del(wavemap_list);
	memset(conf_wavemaps, 0, sizeof(conf_wavemaps));
}
