// The default sound set, installed by the set-up's own script into a fresh
// data folder: the library loads it and every program of the built-in sound
// table sounds, at the key's pitch where the program is pitched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sound/ondrix.h"
#include "sound/soundset_programs.h"
#include "synth/engine_helpers.h"
#include "synth/wave.h"

namespace {

// A data home of its own, filled by scripts/install-sound-set.
struct FreshInstall {
    // home is the temporary data folder; had and saved keep any earlier XDG_DATA_HOME for the
    // destructor.
    std::string home;
    std::string saved;
    bool had = false;

    FreshInstall()
    {
        std::string tmpl = ::testing::TempDir() + "soundsetXXXXXX";
        // mkdtemp creates the folder and returns its path.
        home = mkdtemp(tmpl.data());
        if (const char* x = getenv("XDG_DATA_HOME")) {
            had = true;
            saved = x;
        }
        // Overwrite is 1, so the fresh folder replaces any data home already set.
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        // Called after setenv so the library looks up its data folder again under the new home.
        appdata_setbase(nullptr);
    }
    ~FreshInstall()
    {
        // Restores the earlier environment, or unsets the variable when there was none, so later
        // tests see what they started with.
        if (had)
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        // Removes the whole folder with everything the script installed.
        std::string cmd = "rm -rf '" + home + "'";
        (void)!system(cmd.c_str());
    }
};

// Installs the set with the set-up's script; false when wavegen is missing.
bool Install(const FreshInstall&)
{
    // The script needs wavegen; without an executable one Install returns false before running
    // anything.
    std::string wavegen = std::string(QUORVEL_BINARY_DIR) + "/tools/wavegen/wavegen";
    if (access(wavegen.c_str(), X_OK) != 0)
        return false;
    // Taking a FreshInstall ties the install to a live fresh data home; the script's output is
    // discarded and only its exit status counts.
    std::string cmd = "'" QUORVEL_SOURCE_DIR "/scripts/install-sound-set' '" QUORVEL_BINARY_DIR "' >/dev/null";
    return system(cmd.c_str()) == 0;
}

} // namespace

TEST(SoundSet, FreshInstallLoadsAndEveryProgramSounds)
{
    FreshInstall fi;
    ASSERT_TRUE(Install(fi));
    // The folder the script fills under the data home.
    std::string data = fi.home + "/Halvex/Synth/data/";
    for (const char* f : {"ondrix.conf", "sine.raw", "triangle.raw", "square.raw", "saw.raw", "noise.raw",
                          "pluck.raw", "flute.raw"})
        EXPECT_EQ(access((data + f).c_str(), R_OK), 0) << f;

    Ondrix o;
    // Exactly the table's programs, with its names.
    int defined = 0;
    // Counts defined patches among all 128 slots; 22 matches the built-in table, and the loop
    // below checks each program's slot and name.
    for (int p = 0; p < 128; p++)
        defined += conf_patches[p] != nullptr;
    EXPECT_EQ(defined, 22);
    for (const Program& p : programs) {
        ASSERT_NE(conf_patches[p.number], nullptr) << p.number;
        EXPECT_STREQ(conf_patches[p.number]->name, p.name);
    }

    const int rate = 48000, n = 12000;
    for (const Program& p : programs) {
        o.prepareToPlay(rate, 256);
        ASSERT_EQ(o.started, 1);
        // Program change, controllers 91 and 93 set to 0 (reverb and chorus sends in General
        // MIDI), then note on for key 69 at velocity 100.
        const uint8_t msgs[] = {0xc0, (uint8_t)p.number, 0xb0, 91, 0, 0xb0, 93, 0, 0x90, 69, 100};
        o.midi(msgs, sizeof msgs);
        std::vector<float> l((size_t)n), r((size_t)n);
        float* out[2] = {l.data(), r.data()};
        o.render(out, 2, n);
        std::vector<int32_t> mono((size_t)n);
        double pk = 0;
        bool finite = true;
        // Left and right are averaged to mono; the peak and the int32 copy for pitch_hz come from
        // that mix.
        for (int i = 0; i < n; i++) {
            finite = finite && std::isfinite(l[(size_t)i]) && std::isfinite(r[(size_t)i]);
            double m = 0.5 * (l[(size_t)i] + r[(size_t)i]);
            pk = std::max(pk, std::fabs(m));
            mono[(size_t)i] = (int32_t)(m * 134217728.0);
        }
        EXPECT_TRUE(finite) << p.name;
        EXPECT_GT(pk, 0.01) << p.name;
        EXPECT_LT(pk, 1.0) << p.name;
        // Key 69 is 440 Hz; the allowed error is 1.5 percent, about 6.6 Hz either way.
        if (p.pitched)
            EXPECT_NEAR(pitch_hz(mono, 2400, 6000, rate), 440.0, 440.0 * 0.015) << p.name;
        // The note ends: the release leaves silence behind.
        const uint8_t off[] = {0x80, 69, 0};
        // Note off, then a second render of the same length; its last 1000 left samples must have
        // decayed below 1e-4.
        o.midi(off, 3);
        o.render(out, 2, n);
        float tail = 0;
        for (int i = n - 1000; i < n; i++)
            tail = std::max(tail, std::fabs(l[(size_t)i]));
        EXPECT_LT(tail, 1e-4) << p.name;
    }
    o.releaseResources();
}

TEST(SoundSet, TheSettingsTextReadsBackEveryProgramSelector)
{
    FreshInstall fi;
    ASSERT_TRUE(Install(fi));
    Ondrix o;
    o.prepareToPlay(48000, 256);
    ASSERT_EQ(o.started, 1);
    const plugin_ops& ops = *o.ops;
    plugin_info info {};
    ops.info(&info);
    plugin_ctlinfo ci {};
    std::vector<int> vals((size_t)info.controls), back((size_t)info.controls);
    for (int c = 0; c < info.controls; c++) {
        ops.ctlinfo(c, &ci);
        // Every control starts at its default, so only control 0 changes between entries.
        vals[(size_t)c] = ci.def;
    }
    ops.ctlinfo(0, &ci);
    ASSERT_EQ(ci.type, PLUGIN_CTL_SEL);
    // Control 0 must be a selector with at least as many entries as the 22 built-in programs.
    ASSERT_GE(ci.max, 22);
    for (int e = 0; e < ci.max; e++) {
        char entry[PLUGIN_NAMELEN + 1] = {};
        ops.selinfo(0, e, entry);
        SCOPED_TRACE(entry);
        vals[0] = e;
        // With a null buffer dump returns only the length; the second call writes into len + 1
        // bytes and must report the same length.
        const int len = ops.dump(o.inst, "Wawa \"live\"", vals.data(), nullptr);
        std::string text((size_t)len + 1, '\0');
        ASSERT_EQ(ops.dump(o.inst, "Wawa \"live\"", vals.data(), text.data()), len);
        char name[PLUGIN_NAMELEN] = {};
        // restore must consume the whole text and give back the quoted name and every control
        // value unchanged.
        EXPECT_EQ(ops.restore(o.inst, name, back.data(), text.data(), len), len) << text;
        EXPECT_STREQ(name, "Wawa \"live\"");
        EXPECT_EQ(back, vals);
    }
    o.releaseResources();
}
