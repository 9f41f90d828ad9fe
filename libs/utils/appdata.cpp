// Application-data files and the file logger.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/audmod.h"
#include "utils/utils.h"

// Test base folder, empty when none: data_home returns it in place of $XDG_DATA_HOME or $HOME,
// res_folders then skips $XDG_DATA_DIRS, and appdata_path creates only the last folder under it.
static char appdata_base[APPDATA_PATHMAX];
// The bundle's resources folder given by a test, in place of the loaded
// image's; bundle_given 0: the image's.
static char appdata_bundle[APPDATA_PATHMAX];
// Set whenever a test passes a non-null folder, even one too long to keep; audmod_datapath then
// fails instead of falling back to the image's bundle.
static int bundle_given;

// A folder given by a test into `out`; none, or a name too long, leaves it empty.
static void set_folder(char *out, const char *dir, const char *what)
{
	// Only an over-long name is logged; a null folder clears silently.
	if (dir != nullptr && strlen(dir) >= APPDATA_PATHMAX)
		logx(1, "%s: %s folder name too long", dir, what);
	if (dir == nullptr || strlen(dir) >= APPDATA_PATHMAX)
		out[0] = 0;
	else
		strcpy(out, dir);
}

void appdata_setbase(const char *dir)
{
	set_folder(appdata_base, dir, "base");
}

// snprintf returns the length it would have written, so 1 means the whole path fit and 0 means it
// was cut.
static int path_fmt(char *out, const char *fmt, const char *a, const char *b, const char *c)
{
	int n = snprintf(out, APPDATA_PATHMAX, fmt, a, b, c);
	return n >= 0 && n < APPDATA_PATHMAX;
}

// The per-user data folder: the test base, $XDG_DATA_HOME, or
// $HOME/.local/share.
static int data_home(char *out)
{
	const char *x;

	// The test base wins over the environment.
	if (appdata_base[0]) {
		strcpy(out, appdata_base);
		return 1;
	}
	x = getenv("XDG_DATA_HOME");
	// A relative $XDG_DATA_HOME such as "data" is ignored and $HOME is used.
	if (x != nullptr && x[0] == '/') {
		if (!path_fmt(out, "%s%s%s", x, "", "")) {
			logx(1, "home dir too long");
			return 0;
		}
		return 1;
	}
	x = getenv("HOME");
	if (x == nullptr || x[0] == 0) {
		logx(1, "can't get home dir");
		return 0;
	}
	// For example, HOME=/home/u gives /home/u/.local/share.
	if (!path_fmt(out, "%s%s%s", x, "/.local/share", "")) {
		logx(1, "home dir too long");
		return 0;
	}
	return 1;
}

static int user_folder(const char *vendor, const char *product, char *out)
{
	char home[APPDATA_PATHMAX];

	if (!data_home(home))
		return 0;
	// The user folder joins vendor and product with a dash (home/V-P), unlike the resource places
	// of res_folders (home/V/P).
	if (snprintf(out, APPDATA_PATHMAX, "%s/%s-%s", home, vendor, product) >= APPDATA_PATHMAX) {
		logx(1, "home dir too long");
		return 0;
	}
	return 1;
}

static int make_dir(const char *path)
{
	// An existing folder counts as success.
	if (mkdir(path, 0775) < 0 && errno != EEXIST) {
		logx(1, "%s: mkdir: %s", path, strerror(errno));
		return 0;
	}
	return 1;
}

// Creates the folder and any missing parents (a fresh account may lack
// ~/.local/share).
static int make_dirs(const char *path)
{
	char buf[APPDATA_PATHMAX];
	struct stat st;

	// An existing path needs no mkdir at all.
	if (stat(path, &st) == 0)
		return 1;
	snprintf(buf, sizeof(buf), "%s", path);
	// Each '/' after the leading one is cut in turn to create that prefix: /a/b/c makes /a and
	// /a/b here, then /a/b/c through make_dir.
	for (char *s = buf + 1; *s; s++) {
		if (*s == '/') {
			*s = 0;
			if (mkdir(buf, 0775) < 0 && errno != EEXIST) {
				logx(1, "%s: mkdir: %s", buf, strerror(errno));
				return 0;
			}
			*s = '/';
		}
	}
	return make_dir(buf);
}

void *unix_loadfile(const char *path, size_t *size)
{
	struct stat st;
	off_t end;
	char *buf;
	size_t got = 0;
	int fd;

	// O_CLOEXEC keeps the descriptor from leaking into child processes.
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		logx(1, "%s: can't open for reading: %s", path, strerror(errno));
		return nullptr;
	}
	if (fstat(fd, &st) < 0) {
		logx(1, "%s: can't get file size: %s", path, strerror(errno));
		close(fd);
		return nullptr;
	}
	// Only regular files are read; a folder reports EISDIR, anything else EINVAL.
	if (!S_ISREG(st.st_mode)) {
		logx(1, "%s: can't read: %s", path, strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
		close(fd);
		return nullptr;
	}
	// The size comes from seeking to the end, so the offset must be rewound before reading.
	end = lseek(fd, 0, SEEK_END);
	if (end < 0) {
		logx(1, "%s: can't get file size: %s", path, strerror(errno));
		close(fd);
		return nullptr;
	}
	if (lseek(fd, 0, SEEK_SET) < 0) {
		logx(1, "%s: can't seek: %s", path, strerror(errno));
		close(fd);
		return nullptr;
	}
	buf = (char *)xmalloc((size_t)end);
	// Reads until all bytes arrive, retrying on EINTR; an early end of file leaves got short and
	// is refused below.
	while (got < (size_t)end) {
		ssize_t r = read(fd, buf + got, (size_t)end - got);
		if (r < 0) {
			if (errno == EINTR)
				continue;
			logx(1, "%s: can't read: %s", path, strerror(errno));
			xfree(buf);
			close(fd);
			return nullptr;
		}
		if (r == 0)
			break;
		got += (size_t)r;
	}
	close(fd);
	if (got < (size_t)end) {
		logx(1, "%s: short read: %zd", path, (ssize_t)got);
		xfree(buf);
		return nullptr;
	}
	*size = got;
	// The caller owns the buffer and frees it with xfree; *size is set only on success.
	return buf;
}

void appdata_setbundle(const char *dir)
{
	// A null folder clears bundle_given and brings back the lookup from the loaded image.
	bundle_given = dir != nullptr;
	set_folder(appdata_bundle, dir, "bundle");
}

int audmod_datapath(char *buf, size_t size)
{
	char image[PATH_MAX];
	char *slash;
	Dl_info info;

	// A given bundle folder is used as it is, without appending Resources.
	if (bundle_given) {
		if (!appdata_bundle[0] || snprintf(buf, size, "%s", appdata_bundle) >= (int)size)
			return 0;
		return 1;
	}
	// dladdr on this function's own address names the shared object or program that holds this
	// code.
	if (dladdr((void *)&audmod_datapath, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == 0) {
		logx(1, "%s: couldn't get dl name: %s", "audmod_datapath", "no file holds this code");
		return 0;
	}
	// realpath resolves symlinks, so the climb below walks the real location.
	if (realpath(info.dli_fname, image) == nullptr) {
		logx(1, "audmod_datapath: %s: can't get path: %s", info.dli_fname, strerror(errno));
		return 0;
	}
	// A bundle holds its image as <bundle>/Contents/<architecture>/<name>.so
	// and its resources in <bundle>/Contents/Resources. A program that links
	// the library is in none, which is no failure.
	for (int up = 0; up < 2; up++) {
		// Two cuts drop the file name and the architecture folder: /B/Contents/arch/m.so becomes
		// /B/Contents; stopping at the first character keeps the path from shrinking to nothing.
		slash = strrchr(image, '/');
		if (slash == nullptr || slash == image) {
			logx(2, "audmod_datapath: %s: not in a bundle", info.dli_fname);
			return 0;
		}
		*slash = 0;
	}
	// realpath gives an absolute path, so a slash always remains here.
	slash = strrchr(image, '/');
	if (strcmp(slash + 1, "Contents") != 0) {
		logx(2, "audmod_datapath: %s: not in a bundle", info.dli_fname);
		return 0;
	}
	// For example, /opt/B/Contents/arch/m.so yields /opt/B/Contents/Resources.
	if (snprintf(buf, size, "%s/Resources", image) >= (int)size) {
		logx(1, "audmod_datapath: %s: can't get path", image);
		return 0;
	}
	logx(2, "audmod_datapath: using \"%s\"", buf);
	return 1;
}

// The folders in which system-wide resources of vendor/product are looked
// up, in order: the data home's (or the test base's), each of $XDG_DATA_DIRS
// (none with a test base), then the resources folder of the bundle holding
// the library, which holds the resources' names directly. A resource's path
// is the folder, "/" and its name.
static int res_folders(const char *vendor, const char *product, char (*dir)[APPDATA_PATHMAX])
{
	char home[APPDATA_PATHMAX];
	const char *dirs;
	int n = 0;

	// A place that does not fit is not counted, so its slot is overwritten by the next.
	if (data_home(home) &&
	    snprintf(dir[n], APPDATA_PATHMAX, "%s/%s/%s", home, vendor, product) < APPDATA_PATHMAX)
		n++;
	if (!appdata_base[0]) {
		dirs = getenv("XDG_DATA_DIRS");
		if (dirs == nullptr || dirs[0] == 0)
			dirs = "/usr/local/share:/usr/share";
		// One slot is kept back for the bundle folder added last; empty and relative entries are
		// skipped, so "/a::b:/c" gives /a and /c.
		while (*dirs && n < APPDATA_MAXPLACES - 1) {
			size_t len = strcspn(dirs, ":");
			if (len > 0 && dirs[0] == '/' &&
			    snprintf(dir[n], APPDATA_PATHMAX, "%.*s/%s/%s", (int)len, dirs,
				     vendor, product) < APPDATA_PATHMAX)
				n++;
			dirs += len;
			if (*dirs == ':')
				dirs++;
		}
	}
	if (audmod_datapath(dir[n], APPDATA_PATHMAX))
		n++;
	return n;
}

size_t appdata_findres(const char *vendor, const char *product, const char *name, char *path)
{
	char dir[APPDATA_MAXPLACES][APPDATA_PATHMAX];
	struct stat st;
	int n = res_folders(vendor, product, dir);

	path[0] = 0;
	// The first place where the resource exists wins; its path length is returned.
	for (int i = 0; i < n; i++) {
		int len = snprintf(path, APPDATA_PATHMAX, "%s/%s", dir[i], name);
		if (len < 0 || len >= APPDATA_PATHMAX)
			continue;
		if (stat(path, &st) == 0)
			return (size_t)len;
	}
	// Found nowhere: the first place that was looked at.
	path[0] = 0;
	// path stays empty only when no place exists or none gives a path that fits.
	for (int i = 0; i < n && !path[0]; i++)
		if (snprintf(path, APPDATA_PATHMAX, "%s/%s", dir[i], name) >= APPDATA_PATHMAX)
			path[0] = 0;
	return 0;
}

size_t appdata_resplaces(const char *vendor, const char *product, char *out, size_t size)
{
	char dir[APPDATA_MAXPLACES][APPDATA_PATHMAX];
	int n = res_folders(vendor, product, dir);
	size_t len = 0;

	// With no room there is nowhere even for the terminator.
	if (size == 0)
		return 0;
	out[0] = 0;
	for (int i = 0; i < n; i++) {
		int w = snprintf(out + len, size - len, "%s%s", i > 0 ? ", " : "", dir[i]);
		if (w < 0 || (size_t)w >= size - len) {
			// Cut at the last whole place.
			out[len] = 0;
			// The cut-off place is dropped and ", ..." (five characters and a terminator) is added
			// only if it fits; with size 20 and len 14 it does.
			snprintf(out + len, size - len, "%s", len + 5 < size ? ", ..." : "");
			return strlen(out);
		}
		len += (size_t)w;
	}
	return len;
}

void *appdata_loadres(const char *vendor, const char *product, const char *name, size_t *size)
{
	char path[APPDATA_PATHMAX];

	// A length above 0 means the resource exists in some place.
	if (appdata_findres(vendor, product, name, path) > 0)
		return unix_loadfile(path, size);
	// An empty path means there was no place to try, so the error names the resource.
	if (!path[0]) {
		logx(1, "%s: can't open for reading: %s", name, strerror(ENOENT));
		return nullptr;
	}
	// Nothing found anywhere: report the first place looked at.
	return unix_loadfile(path, size);
}

// Builds home/V-P/name, creating the folder, and returns the path length or 0.
size_t appdata_path(const char *vendor, const char *product, const char *name, char *path)
{
	char home[APPDATA_PATHMAX], folder[APPDATA_PATHMAX];
	int n;

	if (!data_home(home))
		return 0;
	if (snprintf(folder, sizeof(folder), "%s/%s-%s", home, vendor, product) >= (int)sizeof(folder)) {
		logx(1, "home dir too long");
		return 0;
	}
	n = snprintf(path, APPDATA_PATHMAX, "%s/%s", folder, name);
	if (n < 0 || n >= APPDATA_PATHMAX) {
		logx(1, "home dir too long");
		return 0;
	}
	// Under a test base a single mkdir is made, so a missing base fails instead of being created.
	if (!(appdata_base[0] ? make_dir(folder) : make_dirs(folder)))
		return 0;
	logx(2, "%s: using as full path", path);
	return (size_t)n;
}

void *appdata_load(const char *vendor, const char *product, const char *name, size_t *size)
{
	char path[APPDATA_PATHMAX];

	if (!appdata_path(vendor, product, name, path))
		return nullptr;
	return unix_loadfile(path, size);
}

int appdata_save(const char *vendor, const char *product, const char *name,
		 const void *data, size_t size)
{
	char path[APPDATA_PATHMAX], tmp[APPDATA_PATHMAX];
	const char *p = (const char *)data;
	size_t done = 0;
	int fd;

	if (!appdata_path(vendor, product, name, path))
		return 0;
	// Data goes to name.tmp first; the rename below replaces the old file in one step, so a reader
	// sees either the old file or the new one whole.
	if (snprintf(tmp, sizeof(tmp), "%s.tmp", path) >= (int)sizeof(tmp)) {
		logx(1, "%s: too long to append suffix", path);
		return 0;
	}
	fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	if (fd < 0) {
		logx(1, "%s: can't open for writing: %s", tmp, strerror(errno));
		return 0;
	}
	// A short write is finished or refused, never renamed over a good file.
	while (done < size) {
		ssize_t w = write(fd, p + done, size - done);
		if (w < 0 && errno == EINTR)
			continue;
		// A write of zero bytes is reported as ENOSPC.
		if (w <= 0) {
			logx(1, "%s: can't write: %s", tmp, strerror(w < 0 ? errno : ENOSPC));
			close(fd);
			unlink(tmp);
			return 0;
		}
		done += (size_t)w;
	}
	// fsync comes before the rename so the data is on disk before the name points to it.
	if (fsync(fd) < 0 || close(fd) < 0) {
		logx(1, "%s: can't write: %s", tmp, strerror(errno));
		unlink(tmp);
		return 0;
	}
	if (rename(tmp, path) < 0) {
		logx(1, "%s: can't rename: %s", tmp, strerror(errno));
		unlink(tmp);
		return 0;
	}
	return 1;
}

/*
 * File logger. Opened and closed by the modules' load and unload, so never
 * while audio runs; a mutex keeps two instances created at once from both
 * opening a file.
 */
static std::mutex log_mtx;
// Counts loginit calls not yet matched by logdone: the file is opened on the first and closed on
// the last.
static int log_uses;
static int log_fd = -1;

void audmod_log_func(const char *buf, size_t len)
{
	// errno is saved and restored so logging never changes the caller's error; a failed write
	// drops the rest silently.
	int e = errno;

	while (len > 0) {
		ssize_t w = write(log_fd, buf, len);
		if (w <= 0)
			break;
		buf += w;
		len -= (size_t)w;
	}
	errno = e;
}

int audmod_snfmt_su16(char *buf, size_t size, const union snfmt_arg *args)
{
	// The argument is a pointer to 16-bit characters, turned into text by u16tostr.
	return u16tostr(buf, size, (const uint16_t *)args[0].p);
}

void audmod_loginit(const char *vendor, const char *product)
{
	std::lock_guard<std::mutex> lock(log_mtx);
	char folder[APPDATA_PATHMAX], path[APPDATA_PATHMAX + 8];
	int d, fd;

	// Later users share the already opened log.
	if (log_uses++ > 0)
		return;
	if ((appdata_base[0] || getenv("HOME") || getenv("XDG_DATA_HOME")) &&
	    user_folder(vendor, product, folder)) {
		// Probes log9 down to log1 without creating any: the first existing file is opened for
		// append and its digit becomes the log level, so a user who creates log2 gets level 2.
		for (d = 9; d >= 1; d--) {
			snprintf(path, sizeof(path), "%s/log%d", folder, d);
			fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
			if (fd >= 0) {
				log_fd = fd;
				log_func.store(audmod_log_func);
				log_level.store(d);
				break;
			}
		}
	}
	// The formatter is registered even when no file was opened.
	snfmt_addfunc(audmod_snfmt_su16, "su16:%p");
	logx(2, "log open");
}

void audmod_logdone(void)
{
	std::lock_guard<std::mutex> lock(log_mtx);

	// Extra logdone calls with no users left do nothing.
	if (log_uses == 0 || --log_uses > 0)
		return;
	if (log_level.load() > 0)
		xmalloc_dump();
	logx(2, "log closed");
	snfmt_rmfunc(audmod_snfmt_su16);
	// stderr and level 0 are restored before the descriptor closes, so no message is written to a
	// closed file.
	log_func.store(log_stderr);
	log_level.store(0);
	if (log_fd >= 0) {
		close(log_fd);
		log_fd = -1;
	}
}
