// The library's contact with the host platform: application-data files,
// the file logger, the settings text of a module, and the rate index.
//
// Linux places: system-wide resources "<vendor>/<product>/<name>" are looked
// up in $XDG_DATA_HOME (default $HOME/.local/share) and then in each folder of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share); the per-user folder,
// which also holds the log files log1..log9, is
// $XDG_DATA_HOME/<vendor>-<product>. Resources found in none of those are
// looked up last in the resources folder of the plug-in bundle that holds the
// library (<bundle>/Contents/Resources/<name>), so that a bundle can carry its
// own. appdata_setbase() points the XDG places at one folder of the caller's
// choice, appdata_setbundle() the bundle's (tests).
#pragma once

#include <cstddef>

#include "utils/plugin.h"
#include "utils/utils.h"

#define APPDATA_PATHMAX 1024
// Folders a resource is looked up in, at most (the further ones of a long
// $XDG_DATA_DIRS are skipped).
#define APPDATA_MAXPLACES 16

// Base folder that replaces the XDG places, or null to go back to them.
void appdata_setbase(const char *dir);
// Folder that stands for the bundle's resources folder, or null to find it
// from the loaded image again; "" gives no bundle at all.
void appdata_setbundle(const char *dir);

// The resources folder of the bundle whose image holds this code: 1, or 0
// (logged) when the image lies in no bundle.
int audmod_datapath(char *buf, size_t size);

// The path of the first place that holds the resource, and its length; 0
// when none does, with the first place looked at in path ("" when there was
// none).
size_t appdata_findres(const char *vendor, const char *product, const char *name, char *path);
// The folders appdata_findres looks in, in order, separated by ", " (cut
// with ", ..." where they do not fit); its length.
size_t appdata_resplaces(const char *vendor, const char *product, char *out, size_t size);
void *appdata_loadres(const char *vendor, const char *product, const char *name, size_t *size);
size_t appdata_path(const char *vendor, const char *product, const char *name, char *path);
void *appdata_load(const char *vendor, const char *product, const char *name, size_t *size);
int appdata_save(const char *vendor, const char *product, const char *name,
		 const void *data, size_t size);
void *unix_loadfile(const char *path, size_t *size);

// File logger: the first of log9..log1 present in the per-user folder
// becomes the log and its digit the level.
void audmod_loginit(const char *vendor, const char *product);
void audmod_logdone(void);
void audmod_log_func(const char *buf, size_t len);
int audmod_snfmt_su16(char *buf, size_t size, const union snfmt_arg *args);

// Settings text of a module over its operation table.
int audmod_print(const struct plugin_ops *ops, const char *name, const int *vals, char *buf);
int audmod_scan(const struct plugin_ops *ops, char *name, int *vals, const char **p, size_t *n);

// The line loop under audmod_scan, for a module whose selectors take words
// beyond their entry names or whose texts keep stricter line ends. Reads
// "key = value" lines over the controls' current values until the text ends
// or a "[" line starts; 0 on a malformed line.
struct audmod_reader {
	const struct plugin_ops *ops;
	// Sets *val to the entry a selector's word names and returns 1, or returns
	// 0 when it names none. Null: only the entry names count.
	int (*selbyname)(const struct plugin_ops *ops, int ctl, int max, const char *word, int *val);
	const char *who; // prefixes the messages of an unknown key or control type
	int open_end;    // the last line may lack its newline
};
int audmod_read(const struct audmod_reader *r, char *name, int *vals, const char **p, size_t *n);
int audmod_ctlbyname(const struct plugin_ops *ops, const char *name);
void audmod_printval(const struct plugin_ops *ops, int ctl, int val, char *out);
int audmod_scanval(const struct plugin_ops *ops, int ctl, int *val, const char *text);

// Index of the rate in audmod_rates, or -1 (logged) when it is not there.
int audmod_rateidx(double rate);
