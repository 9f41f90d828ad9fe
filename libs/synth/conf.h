// Reader of the synthesizer's configuration language: "ondrix.conf" in the
// folder "data" and every file it loads, into the patches, drum keys and
// wave maps of synth/patch.h and synth/wave.h. A byte-driven lexer hands
// tokens to a push-down parser; every error ends the load with a line
// "file: line: message".
#pragma once

#include <cstddef>

#define CONF_MAXDEPTH 8       // nested `load` lines below the top file
#define CONF_PATHMAX 255
#define CONF_TOPFILE "data/ondrix.conf"

struct conf_parser;

// Registers the trace formatters, reads the saturation's control count and
// clears the patch, drum-key and wave-map tables.
void conf_init(void);
// Frees every patch and drum key and removes the trace formatters; wave
// maps stay for the synthesizer's unload.
void conf_done(void);
// Loads one file of the application-data folder; ctx is the parser of the
// file that names it, or null for the top file. 1 on success (a file that
// cannot be read is skipped), 0 after an error.
int conf_load(const struct conf_parser *ctx, const char *name);
// The same over text already in memory, read as the file at path.
int conf_load_text(const struct conf_parser *ctx, const char *path, const char *text, size_t len);
