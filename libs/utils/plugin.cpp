// Shared pieces of the module interface.
#include <cmath>

#include "utils/audmod.h"
#include "utils/plugin.h"
#include "utils/utils.h"

const int audmod_rates[AUDMOD_NRATES + 1] = {
	8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100,
	48000, 64000, 88200, 96000, 128000, 176400, 192000, 0
};

int audmod_rateidx(double rate)
{
	long r;

	// Rounded to the nearest multiple of 25, so 44099.0 still finds 44100.
	if (!(rate >= 0.0 && rate < 1e9)) {
		// NaN fails both comparisons and lands here with negative and huge rates, keeping the cast
		// to long in range.
		logx(1, "audmod_rateidx: %g (%d): not found", rate, -1);
		return -1;
	}
	// Adding 12.5 then dropping the remainder rounds to the nearest 25: 44099.0 gives 44111, minus
	// 11 is 44100, index 7.
	r = (long)(rate + 12.5);
	r -= r % 25;
	// The search stops at the 0 that ends the list; a rate between entries, such as 44000, gives
	// -1.
	for (int i = 0; audmod_rates[i] != 0; i++) {
		if (audmod_rates[i] == r)
			return i;
	}
	logx(1, "audmod_rateidx: %g (%d): not found", rate, (int)r);
	return -1;
}

// Any slot outside the seventeen, PLUGIN_NOPS included, gives 0.
int plugin_hasop(const struct plugin_ops *o, int slot)
{
	switch (slot) {
	case PLUGIN_OP_INFO: return o->info != nullptr;
	case PLUGIN_OP_CTLINFO: return o->ctlinfo != nullptr;
	case PLUGIN_OP_SELINFO: return o->selinfo != nullptr;
	case PLUGIN_OP_LOAD: return o->load != nullptr;
	case PLUGIN_OP_UNLOAD: return o->unload != nullptr;
	case PLUGIN_OP_INIT: return o->init != nullptr;
	case PLUGIN_OP_DONE: return o->done != nullptr;
	case PLUGIN_OP_START: return o->start != nullptr;
	case PLUGIN_OP_STOP: return o->stop != nullptr;
	case PLUGIN_OP_RESET: return o->reset != nullptr;
	case PLUGIN_OP_RUN: return o->run != nullptr;
	case PLUGIN_OP_ONCTL: return o->onctl != nullptr;
	case PLUGIN_OP_MIDI: return o->midi != nullptr;
	case PLUGIN_OP_DUMP: return o->dump != nullptr;
	case PLUGIN_OP_RESTORE: return o->restore != nullptr;
	case PLUGIN_OP_PRINTVAL: return o->printval != nullptr;
	case PLUGIN_OP_SCANVAL: return o->scanval != nullptr;
	default: return 0;
	}
}

// Ignores its arguments, so setctl calls through fx_host_ops have no effect.
void fx_setctl(void *, int, int)
{
}

// Both reserved slots are null.
const struct plugin_host_ops fx_host_ops = {fx_setctl, nullptr, nullptr};
