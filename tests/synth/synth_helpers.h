// Helpers shared by the synthesizer library tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "utils/audmod.h"
#include "utils/utils.h"

// Captures the library's log lines while alive, at the given level.
struct LogCapture {
	static std::string &text()
	{
		static std::string t;
		return t;
	}
	static void sink(const char *buf, size_t len) { text().append(buf, len); }

	log_func_t saved_func;
	int saved_level;

	explicit LogCapture(int level = 3)
	{
		saved_func = log_func.load();
		saved_level = log_level.load();
		text().clear();
		log_func.store(sink);
		log_level.store(level);
	}
	~LogCapture()
	{
		log_func.store(saved_func);
		log_level.store(saved_level);
	}
	bool has(const std::string &s) const { return text().find(s) != std::string::npos; }
};

// A fresh folder of the test's own, removed afterwards; the library's
// application-data places point into it while alive.
struct TempDir {
	std::string path;

	TempDir()
	{
		std::string tmpl = ::testing::TempDir() + "synthXXXXXX";
		char *p = mkdtemp(tmpl.data());
		EXPECT_NE(p, nullptr);
		path = tmpl;
		appdata_setbase(path.c_str());
	}
	~TempDir()
	{
		appdata_setbase(nullptr);
		std::string cmd = "rm -rf '" + path + "'";
		(void)!system(cmd.c_str());
	}
	std::string file(const std::string &name) const { return path + "/" + name; }
};

// Counts C++ allocations of the whole process (test_alloc_hook.cpp).
extern std::atomic<unsigned long> test_new_count;

// Both counters: library blocks and C++ allocations.
inline unsigned long alloc_events()
{
	return xmalloc_count.load() + test_new_count.load();
}

// One expected row of a module's control table.
struct CtlRow {
	const char *name, *label;
	int type, max, def;
};

// A module's controls against the expected table, control by control.
inline void expect_controls(const struct plugin_ops &ops, const CtlRow *rows, int n)
{
	for (int c = 0; c < n; c++) {
		SCOPED_TRACE(rows[c].name);
		struct plugin_ctlinfo ci;
		ops.ctlinfo(c, &ci);
		EXPECT_STREQ(ci.name, rows[c].name);
		EXPECT_STREQ(ci.label, rows[c].label);
		EXPECT_EQ(ci.type, rows[c].type);
		EXPECT_EQ(ci.min, 0);
		EXPECT_EQ(ci.max, rows[c].max);
		EXPECT_EQ(ci.def, rows[c].def);
	}
}
