#pragma once

#include <cstdint>
#include <string>

#include "utils/plugin.h"

// Bridge between one plug-in instance and the built-in synthesizer library.
// The first bridge of the bundle loads the library (configuration and
// waves), the last one unloads it; each prepared bridge runs one
// synthesizer instance at the host's rate and block size and owns the
// 32-bit bus it renders into. The block processing may call midi() and
// render() only from the audio thread, between prepareToPlay and
// releaseResources; both do nothing useful unless the instance started.
class Ondrix
{
public:
    Ondrix();
    ~Ondrix();
    Ondrix(const Ondrix&) = delete;
    Ondrix& operator=(const Ondrix&) = delete;

    // (Re)starts the instance: stop and done of a running one, then info,
    // init, bus, start and every control's default. The first preparation
    // after the library's load prints on standard error that it found no
    // sound set, if so: only the instrument prepares a bridge.
    void prepareToPlay(double sampleRate, int samplesPerBlock);
    void releaseResources();

    // One MIDI message (or several whole ones) for the synthesizer. All
    // sound off (controller 120), alone, stops that channel's voices at once.
    void midi(const uint8_t* data, int n);
    // Renders frames into out (channels pointers), in slices of at most the
    // prepared block size, as floats (full scale 1.0). Silence when the
    // instance did not start.
    void render(float* const* out, int channels, int frames);

    static void bus_clear(int** bus, unsigned channels, unsigned frames);

    // Empty when the library found its sound set at its load; otherwise the
    // one line that says the built-in synthesizer is silent and names the
    // places the set was looked for in. Any thread but the audio thread.
    static std::string Missing_sound_set();

    void* inst = nullptr;                // valid while started is 1
    const struct plugin_ops* ops;        // always synth_plugin_ops
    int* bus[8] = {};                    // outputs channels, one allocation
    int started = 0;
    int outputs = 0;                     // channels of bus in use
    int block = 0;                       // frames per channel of bus

private:
    void stop();
};

// Live bridges of the bundle.
extern int N_plugins;
// The supported rates, then 0.
extern const int rates_list[16];

int bus_alloc(int** bus, unsigned channels, unsigned frames);
void bus_free(int** bus);
// Position of rate among the supported rates, or -1.
int rate_getidx(int rate);
