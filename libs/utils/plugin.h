// Module interface of the synthesizer library: every sound module (the
// synthesizer, its chorus, saturation and reverb) is reached through one
// table of seventeen operations. A null slot means the module does not
// offer that operation; callers test optional slots before calling.
#pragma once

#include <cstdint>

#define PLUGIN_NAMELEN 48

// Control types.
#define PLUGIN_CTL_NUM 1     // number, 0..max-1
#define PLUGIN_CTL_SWITCH 2  // 0 or 1
#define PLUGIN_CTL_SEL 3     // index of a named entry

struct plugin_info {
	int inputs;    // channels run reads
	int outputs;   // channels run writes
	int controls;  // controls 0..controls-1
	int flags;     // 0 in every module
	const char *name;
	// Filled only by the reverb; read by no caller.
	int ext_flags;
	int ext_rate;
	const char *vendor;
	const char *product;
	int version[4];
};

struct plugin_ctlinfo {
	int type;  // PLUGIN_CTL_*
	int min;   // 0 in every module
	int max;   // one past the highest value
	int def;   // applied by the host right after start
	char name[PLUGIN_NAMELEN];   // identifier in settings and configuration text
	char label[PLUGIN_NAMELEN];  // shown to users, may be empty
};

struct plugin_host_ops {
	void (*setctl)(void *arg, int ctl, int val);
	void (*setpreset)(void *arg, int preset);                 // reserved
	void (*sendmsg)(void *arg, const void *data, int len);    // reserved
};

// A bus: one pointer per channel to 32-bit samples, 27 fraction bits.
typedef int32_t **plugin_bus;

struct plugin_ops {
	void (*info)(struct plugin_info *out);                          // 0
	void (*ctlinfo)(int ctl, struct plugin_ctlinfo *out);           // 1
	void (*selinfo)(int ctl, int ent, char *out);                   // 2
	void (*load)(void);                                             // 3
	void (*unload)(void);                                           // 4
	void *(*init)(const struct plugin_host_ops *host, void *arg);   // 5
	void (*done)(void *inst);                                       // 6
	int (*start)(void *inst, int rateidx, int blksz, void *ctx);    // 7
	void (*stop)(void *inst);                                       // 8
	void (*reset)(void *inst);                                      // 9
	void (*run)(void *inst, int32_t **in, int32_t **out, int n);    // 10
	void (*onctl)(void *inst, int ctl, int val);                    // 11
	void (*midi)(void *inst, const uint8_t *data, int n);           // 12
	int (*dump)(void *inst, const char *name, const int *vals, char *buf);             // 13
	int (*restore)(void *inst, char *name, int *vals, const char *text, int len);      // 14
	void (*printval)(int ctl, int val, char *out);                  // 15
	int (*scanval)(int ctl, int *val, const char *text);            // 16
};

enum plugin_slot {
	PLUGIN_OP_INFO, PLUGIN_OP_CTLINFO, PLUGIN_OP_SELINFO, PLUGIN_OP_LOAD,
	PLUGIN_OP_UNLOAD, PLUGIN_OP_INIT, PLUGIN_OP_DONE, PLUGIN_OP_START,
	PLUGIN_OP_STOP, PLUGIN_OP_RESET, PLUGIN_OP_RUN, PLUGIN_OP_ONCTL,
	PLUGIN_OP_MIDI, PLUGIN_OP_DUMP, PLUGIN_OP_RESTORE, PLUGIN_OP_PRINTVAL,
	PLUGIN_OP_SCANVAL, PLUGIN_NOPS
};

// Whether the module offers the slot numbered as above.
int plugin_hasop(const struct plugin_ops *ops, int slot);

// The rates every module shares; a module is started with the index of its
// rate in this list (48000 is index 8). The list ends with 0.
#define AUDMOD_NRATES 15
extern const int audmod_rates[AUDMOD_NRATES + 1];

// Host table the synthesizer gives its effects: setctl does nothing.
void fx_setctl(void *arg, int ctl, int val);
extern const struct plugin_host_ops fx_host_ops;

// The four modules.
extern const struct plugin_ops synth_plugin_ops;
extern const struct plugin_ops rev_plugin_ops;
extern const struct plugin_ops chorus_plugin_ops;
extern const struct plugin_ops sat_plugin_ops;
