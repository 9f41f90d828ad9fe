#include "sound/ondrix.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "synth/conf.h"
#include "synth/synth.h"
#include "tuning/print.h"

int N_plugins = 0;

const int rates_list[16] = {
    8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100,
    48000, 64000, 88200, 96000, 128000, 176400, 192000, 0,
};

// Hosts may create and delete instances on several threads at once: the
// count and the library's load and unload move together under this lock
// (never taken on the audio thread), with what the load found.
static std::mutex load_mtx;
// The line of a load that found no sound set ("" when it found one), and
// whether a preparation has printed it since that load.
static std::string missing_line;
static bool missing_printed = false;

static void Note_sound_set()
{
    char places[4096];
    missing_printed = false;
    missing_line.clear();
    if (!synth_soundset(places, sizeof places))
        missing_line = std::string("The built-in synthesizer is silent: no sound set (") + CONF_TOPFILE + ") in "
                     + places + ".";
}

std::string Ondrix::Missing_sound_set()
{
    std::lock_guard<std::mutex> lock(load_mtx);
    return missing_line;
}

static void host_setctl(void*, int, int) {}
static void host_setpreset(void*, int) {}
[[maybe_unused]] static void host_sendmsg(void*, const void*, int) {}

static const struct plugin_host_ops host_ops = {host_setctl, host_setpreset, nullptr};

int rate_getidx(int rate)
{
    for (int i = 0; i < 15; i++)
        if (rates_list[i] == rate)
            return i;
    return -1;
}

int bus_alloc(int** bus, unsigned channels, unsigned frames)
{
    if (channels == 0 || channels > 8)
        return 0;
    int* mem = (int*)calloc((size_t)channels * (frames ? frames : 1), sizeof(int));
    if (mem == nullptr)
        return 0;
    for (unsigned j = 0; j < channels; j++)
        bus[j] = mem + (size_t)j * frames;
    return 1;
}

void bus_free(int** bus)
{
    free(bus[0]);
    for (int j = 0; j < 8; j++)
        bus[j] = nullptr;
}

void Ondrix::bus_clear(int** bus, unsigned channels, unsigned frames)
{
    for (unsigned j = 0; j < channels; j++)
        memset(bus[j], 0, (size_t)frames * sizeof(int));
}

Ondrix::Ondrix() : ops(&synth_plugin_ops)
{
    std::lock_guard<std::mutex> lock(load_mtx);
    if (++N_plugins == 1) {
        ops->load();
        Note_sound_set();
    }
}

Ondrix::~Ondrix()
{
    std::lock_guard<std::mutex> lock(load_mtx);
    // The host releases before it deletes; a bridge deleted while running
    // still gives its instance back before the library goes.
    stop();
    if (--N_plugins == 0)
        ops->unload();
}

void Ondrix::stop()
{
    if (!started)
        return;
    started = 0;
    ops->stop(inst);
    ops->done(inst);
    inst = nullptr;
    bus_free(bus);
    outputs = block = 0;
}

void Ondrix::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    struct plugin_info info;
    struct plugin_ctlinfo ci;

    stop();
    {
        std::lock_guard<std::mutex> lock(load_mtx);
        if (!missing_line.empty() && !missing_printed) {
            Print_err() << missing_line << '\n';
            missing_printed = true;
        }
    }
    int idx = std::isfinite(sampleRate) && sampleRate >= 0 && sampleRate < 1e9
        ? rate_getidx((int)sampleRate) : -1;
    if (idx < 0) {
        Print_err() << "unsupported audio rate\n";
        return;
    }
    memset(&info, 0, sizeof(info));
    ops->info(&info);
    if (info.outputs < 1 || info.outputs > 8 || samplesPerBlock <= 0) {
        Print_err() << "failed to start synth\n";
        return;
    }
    inst = ops->init(&host_ops, nullptr);
    if (inst == nullptr) {
        Print_err() << "failed to start synth\n";
        return;
    }
    if (!bus_alloc(bus, (unsigned)info.outputs, (unsigned)samplesPerBlock)) {
        Print_err() << "malloc: " << std::strerror(errno) << '\n';
        ops->done(inst);
        inst = nullptr;
        return;
    }
    if (!ops->start(inst, idx, samplesPerBlock, this)) {
        Print_err() << "failed to start synth\n";
        ops->done(inst);
        inst = nullptr;
        bus_free(bus);
        return;
    }
    outputs = info.outputs;
    block = samplesPerBlock;
    started = 1;
    for (int c = 0; c < info.controls; c++) {
        memset(&ci, 0, sizeof(ci));
        ops->ctlinfo(c, &ci);
        ops->onctl(inst, c, ci.def);
    }
}

void Ondrix::releaseResources()
{
    stop();
}

void Ondrix::midi(const uint8_t* data, int n)
{
    if (!started || n <= 0)
        return;
    // All sound off, which the library's MIDI input leaves to its host: the
    // panic that must silence the instrument at once, tails included.
    if (n == 3 && (data[0] & 0xF0) == 0xB0 && data[1] == 120) {
        synth_sound_off((struct synth_state*)inst, data[0] & 0x0F);
        return;
    }
    ops->midi(inst, data, n);
}

void Ondrix::render(float* const* out, int channels, int frames)
{
    if (!started) {
        for (int c = 0; c < channels; c++)
            memset(out[c], 0, (size_t)(frames > 0 ? frames : 0) * sizeof(float));
        return;
    }
    // A host block larger than the prepared one is rendered in slices.
    for (int done = 0; done < frames;) {
        int k = frames - done < block ? frames - done : block;
        bus_clear(bus, (unsigned)outputs, (unsigned)k);
        ops->run(inst, nullptr, bus, k);
        for (int c = 0; c < channels; c++) {
            float* o = out[c] + done;
            if (c < outputs) {
                const int* b = bus[c];
                for (int i = 0; i < k; i++)
                    o[i] = (float)(b[i] / 134217728.0);
            } else {
                memset(o, 0, (size_t)k * sizeof(float));
            }
        }
        done += k;
    }
}
