// Library base: formatter, scanners, conversions, allocator, generator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "utils/audmod.h"
#include "utils/plugin.h"
#include "utils/utils.h"

TEST(SynthRate, IndexOfKnownRatesAndRefusal)
{
	EXPECT_EQ(audmod_rateidx(8000.0), 0);
	EXPECT_EQ(audmod_rateidx(44100.0), 7);
	EXPECT_EQ(audmod_rateidx(44099.0), 7);
	EXPECT_EQ(audmod_rateidx(48000.0), 8);
	EXPECT_EQ(audmod_rateidx(192000.0), 14);
	EXPECT_EQ(audmod_rateidx(50000.0), -1);
	EXPECT_EQ(audmod_rateidx(44000.0), -1);
	EXPECT_EQ(audmod_rateidx(-1.0), -1);
}

TEST(SynthFormat, PlainConversions)
{
	char buf[64];
	EXPECT_EQ(snfmt(buf, sizeof(buf), "%5.2f", 1.5), 8);
	EXPECT_STREQ(buf, "1.500000");
	snfmt(buf, sizeof(buf), "%d", -3);
	EXPECT_STREQ(buf, "-3");
	snfmt(buf, sizeof(buf), "%d%%", 100);
	EXPECT_STREQ(buf, "100%");
}
