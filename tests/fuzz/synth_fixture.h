// The synthesizer as the fuzz targets play it: a sound folder of the
// process's own, and one instance started like the host bridge starts one.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "synth/synth.h"
#include "utils/audmod.h"
#include "utils/plugin.h"
#include "utils/utils.h"

namespace fuzz {

// The folder the library reads its sound set from, created once per process.
inline const std::string &sound_dir()
{
	static const std::string dir = [] {
		char tmpl[] = "/tmp/quorvel-fuzz-XXXXXX";
		if (mkdtemp(tmpl) == nullptr)
			abort();
		std::string base = tmpl;
		// Gone with the process, however many runs a session makes.
		static const std::string made = base;
		std::atexit([] { std::error_code ignored; std::filesystem::remove_all(made, ignored); });
		std::string d = base + "/Halvex";
		mkdir(d.c_str(), 0755);
		d += "/Synth";
		mkdir(d.c_str(), 0755);
		d += "/data";
		mkdir(d.c_str(), 0755);
		appdata_setbase(base.c_str());
		log_level.store(0);
		return d;
	}();
	return dir;
}

inline void write_file(const std::string &name, const void *data, size_t size)
{
	const std::string path = sound_dir() + "/" + name;
	FILE *f = fopen(path.c_str(), "wb");
	if (f == nullptr)
		abort();
	if (size > 0 && fwrite(data, 1, size, f) != size)
		abort();
	fclose(f);
}

inline void write_file(const std::string &name, const std::string &text)
{
	write_file(name, text.data(), text.size());
}

// One instance, started, every control at its default.
struct Instance {
	static constexpr int block = 64;
	struct synth_state *s = nullptr;
	std::vector<int32_t> l, r;
	int32_t *bus[2];

	Instance() : l(block), r(block)
	{
		static const struct plugin_host_ops host = {nullptr, nullptr, nullptr};
		const struct plugin_ops *o = &synth_plugin_ops;
		struct plugin_info info;
		o->info(&info);
		s = (struct synth_state *)o->init(&host, nullptr);
		// The lowest rate: the effects' delay lines are smallest, a run is fastest.
		if (s == nullptr || !o->start(s, 0, block, nullptr))
			abort();
		for (int c = 0; c < info.controls; c++) {
			struct plugin_ctlinfo ci;
			o->ctlinfo(c, &ci);
			o->onctl(s, c, ci.def);
		}
		bus[0] = l.data();
		bus[1] = r.data();
	}
	~Instance()
	{
		synth_plugin_ops.stop(s);
		synth_plugin_ops.done(s);
	}
	Instance(const Instance &) = delete;
	Instance &operator=(const Instance &) = delete;

	void midi(const uint8_t *data, size_t n) { synth_plugin_ops.midi(s, data, (int)n); }
	void render(int frames)
	{
		while (frames > 0) {
			const int k = frames < block ? frames : block;
			for (int i = 0; i < block; i++)
				l[(size_t)i] = r[(size_t)i] = 0;
			synth_plugin_ops.run(s, nullptr, bus, k);
			frames -= k;
		}
	}
};

} // namespace fuzz
