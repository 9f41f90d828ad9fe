// The synthesizer engine for the benchmarks that run it whole: a library of
// its own (its settings and one wave) in a temporary folder, and an engine
// started on it as a host starts one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synth/synth.h"
#include "synth/wavegen.h"
#include "utils/audmod.h"

namespace bench_synth {

// The engine loaded with conf as its settings and wave as the file
// wave_file of its data folder; all of it removed again at the end.
struct Library {
	std::string dir;

	Library(const char *conf, const char *wave_file, const std::vector<int16_t> &wave)
	{
		char tmpl[] = "/tmp/bench_synthXXXXXX";
		dir = mkdtemp(tmpl);
		std::string d = dir + "/Halvex";
		mkdir(d.c_str(), 0755);
		mkdir((d += "/Synth").c_str(), 0755);
		mkdir((d += "/data").c_str(), 0755);
		FILE *f = fopen((d + "/ondrix.conf").c_str(), "wb");
		if (!f || fputs(conf, f) < 0 || fclose(f) != 0 ||
		    !wavegen_write((d + "/" + wave_file).c_str(), wave.data(), (int)wave.size())) {
			fprintf(stderr, "cannot write the engine's library\n");
			exit(1);
		}
		appdata_setbase(dir.c_str());
		synth_plugin_ops.load();
	}
	~Library()
	{
		synth_plugin_ops.unload();
		appdata_setbase(nullptr);
		std::string cmd = "rm -rf '" + dir + "'";
		(void)!system(cmd.c_str());
	}
	Library(const Library &) = delete;
	Library &operator=(const Library &) = delete;
};

// An engine at 48 kHz in blocks of `block` frames, every control at its
// default.
inline void *start_engine(int block)
{
	const struct plugin_ops *o = &synth_plugin_ops;
	struct plugin_info info;
	o->info(&info);
	void *s = o->init(nullptr, nullptr);
	o->start(s, 8, block, nullptr);
	for (int c = 0; c < info.controls; c++) {
		struct plugin_ctlinfo ci;
		o->ctlinfo(c, &ci);
		o->onctl(s, c, ci.def);
	}
	return s;
}

}  // namespace bench_synth
