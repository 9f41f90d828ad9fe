// quorvel_host: loads a VST3 bundle the way a host does, through JUCE's VST3
// hosting, and plays MIDI through it on this thread, with no display and no
// audio device. See usage() in HostArgs.cpp for the command line.

#include "HostArgs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace juce {
// One step of JUCE's message loop; modal loops are off in this build.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace {

constexpr int exitBundle = 1;
constexpr int exitArguments = 2;
// A standard MIDI file larger than this is refused rather than read whole.
constexpr std::int64_t maxMidiFileBytes = 64 * 1024 * 1024;

int fail(int code, const std::string& message)
{
    std::cerr << "quorvel_host: " << message << "\n";
    if (code == exitArguments)
        std::cerr << "(quorvel_host --help shows the command line)\n";
    return code;
}

// A bare X server reports errors (BadAtom) that end the process by default.
void ignoreXErrors()
{
    using Handler = int (*)(void*, void*);
    using Set = Handler (*)(Handler);
    if (void* x11 = dlopen("libX11.so.6", RTLD_LAZY))
        if (auto set = reinterpret_cast<Set>(dlsym(x11, "XSetErrorHandler")))
            set([](void*, void*) { return 0; });
}

// What the X server shows of a window, read through a connection of our own;
// an invalid image when there is no display. Xlib is taken from the process
// (JUCE has loaded it), so the host does not link it.
juce::Image grabWindow(void* nativeWindow, int width, int height)
{
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY);
    if (x11 == nullptr || nativeWindow == nullptr || width <= 0 || height <= 0)
        return {};
    auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    auto getImage = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
        dlsym(x11, "XGetImage"));
    auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(x11, "XSync"));
    if (openDisplay == nullptr || closeDisplay == nullptr || getImage == nullptr || sync == nullptr)
        return {};
    Display* display = openDisplay(nullptr);
    if (display == nullptr)
        return {};
    sync(display, False);
    juce::Image image;
    if (XImage* x = getImage(display, (Drawable) reinterpret_cast<uintptr_t>(nativeWindow), 0, 0, (unsigned) width,
                             (unsigned) height, ~0UL, ZPixmap)) {
        if (x->bits_per_pixel == 32) {
            image = juce::Image(juce::Image::RGB, width, height, false);
            juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < height; ++y)
                for (int px = 0; px < width; ++px) {
                    const auto* p = reinterpret_cast<const std::uint32_t*>(x->data + y * x->bytes_per_line) + px;
                    out.setPixelColour(px, y, juce::Colour((std::uint8_t) (*p >> 16), (std::uint8_t) (*p >> 8),
                                                           (std::uint8_t) *p));
                }
        }
        x->f.destroy_image(x);
    }
    closeDisplay(display);
    return image;
}

// Opens the editor as a host shows it, lets its queued work run, and writes
// what it shows.
int pictureEditor(juce::AudioPluginInstance& plugin, const std::string& file)
{
    ignoreXErrors();
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return fail(exitBundle, "the plug-in has no editor");
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    // The window is mapped and painted by events that arrive over a while.
    const auto until = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < until)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(10);
    // The editor the host gets wraps the plug-in's own native window, which a
    // component snapshot cannot see: read what the X server shows instead.
    juce::Image image = grabWindow(editor->getPeer() != nullptr ? editor->getPeer()->getNativeHandle() : nullptr,
                                   editor->getWidth(), editor->getHeight());
    if (!image.isValid())
        image = editor->createComponentSnapshot(editor->getLocalBounds());
    std::cout << "editor: " << editor->getWidth() << " x " << editor->getHeight() << "\n";
    // A window that shows nothing is one flat colour.
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight() && colours.size() < 1000; y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert(image.getPixelAt(x, y).getARGB());
    std::cout << "picture colours: " << colours.size() << "\n";
    juce::File out(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(file)));
    out.deleteFile();
    juce::FileOutputStream stream(out);
    if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, stream))
        return fail(exitArguments, "cannot write the picture '" + file + "'");
    std::cout << "picture: " << out.getFullPathName() << "\n";
    editor.reset();
    return 0;
}

std::string machineName()
{
    utsname u {};
    return uname(&u) == 0 ? std::string(u.machine) : std::string("x86_64");
}

// Checks the bundle before JUCE sees it: JUCE's loader swallows the reason why
// a library does not open, and a host user wants to read it.
bool checkBundle(const std::string& given, std::string& canonical, void*& probe, std::string& error)
{
    std::error_code ec;
    const fs::path p(given);
    if (!fs::exists(p, ec)) {
        error = "bundle '" + given + "' does not exist";
        return false;
    }
    if (!fs::is_directory(p, ec) || p.extension() != ".vst3") {
        error = "'" + given + "' is not a VST3 bundle (a folder named *.vst3)";
        return false;
    }
    // JUCE finds the binary from the file name, so hand it a path without ".." or links.
    const fs::path bundle = fs::canonical(p, ec);
    if (ec) {
        error = "cannot resolve '" + given + "': " + ec.message();
        return false;
    }
    const fs::path binary = bundle / "Contents" / (machineName() + "-linux") / (bundle.stem().string() + ".so");
    if (!fs::is_regular_file(binary, ec)) {
        error = "bundle '" + given + "' holds no " + binary.lexically_relative(bundle).string();
        return false;
    }
    probe = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (probe == nullptr) {
        const char* why = dlerror();
        error = "cannot load " + binary.string() + ": " + (why != nullptr ? why : "unknown reason");
        return false;
    }
    canonical = bundle.string();
    return true;
}

bool readMidiFile(const std::string& name, const qhost::Options& o, std::vector<qhost::Event>& events,
                  std::string& error)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(name));
    if (!file.existsAsFile()) {
        error = "MIDI file '" + name + "' does not exist";
        return false;
    }
    if (file.getSize() > maxMidiFileBytes) {
        error = "MIDI file '" + name + "' is larger than " + std::to_string(maxMidiFileBytes) + " bytes";
        return false;
    }
    juce::FileInputStream in(file);
    juce::MidiFile midi;
    if (!in.openedOk() || !midi.readFrom(in)) {
        error = "'" + name + "' is not a standard MIDI file";
        return false;
    }
    midi.convertTimestampTicksToSeconds();

    for (int t = 0; t < midi.getNumTracks(); ++t) {
        for (const auto* holder : *midi.getTrack(t)) {
            const auto& m = holder->message;
            if (m.isMetaEvent())
                continue;
            const double seconds = m.getTimeStamp();
            const double at = std::floor(seconds * o.sampleRate + 0.5);
            if (!(at >= 0.0) || at / o.blockSize >= static_cast<double>(qhost::maxBlocks)) {
                error = "MIDI file '" + name + "' has an event at " + std::to_string(seconds) + " s, out of reach";
                return false;
            }
            const auto sample = static_cast<long>(at);
            const auto* raw = m.getRawData();
            std::vector<std::uint8_t> bytes(raw, raw + m.getRawDataSize());
            std::vector<std::vector<std::uint8_t>> messages;
            std::string why;
            if (!qhost::splitMessages(bytes, messages, why)) {
                error = "MIDI file '" + name + "' track " + std::to_string(t + 1) + ": " + why;
                return false;
            }
            for (auto& one : messages)
                events.push_back(qhost::Event{o.fileInstance, sample / o.blockSize,
                                              static_cast<int>(sample % o.blockSize), std::move(one)});
        }
    }
    return true;
}

const char* yesNo(bool b) { return b ? "yes" : "no"; }

void printBuses(const juce::AudioProcessor& p, bool isInput)
{
    const int n = p.getBusCount(isInput);
    std::cout << (isInput ? "input buses: " : "output buses: ") << n << "\n";
    for (int i = 0; i < n; ++i) {
        const auto* bus = p.getBus(isInput, i);
        const auto set = bus->getCurrentLayout();
        std::cout << "  " << (isInput ? "input" : "output") << " bus " << i << ": \""
                  << bus->getName() << "\" " << set.size() << " channel(s) ("
                  << set.getDescription() << ")" << (bus->isEnabled() ? "" : ", disabled") << "\n";
    }
}

struct Counts
{
    long in = 0;
    long out = 0;
    float peak = 0.0f;
};

int run(const qhost::Options& o)
{
    void* probe = nullptr;
    std::string bundle, error;
    if (!checkBundle(o.bundle, bundle, probe, error))
        return fail(exitBundle, error);
    struct Closer { void* h; ~Closer() { if (h != nullptr) dlclose(h); } } closer { probe };

    std::vector<qhost::Event> events = o.events;
    for (const auto& name : o.midiFiles)
        if (!readMidiFile(name, o, events, error))
            return fail(exitArguments, error);

    long lastBlock = -1;
    for (const auto& e : events)
        lastBlock = std::max(lastBlock, e.block);
    const long blocks = qhost::blocksToProcess(o, lastBlock);
    if (lastBlock >= blocks)
        return fail(exitArguments, "the MIDI file has events in block " + std::to_string(lastBlock)
                                   + ", past the " + std::to_string(blocks) + " blocks asked for");

    // This thread becomes JUCE's message thread, so plug-in creation below
    // runs synchronously here instead of waiting for a message loop.
    juce::ScopedJuceInitialiser_GUI juceInit;
    int status = 0;
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, juce::String(bundle));
        if (types.isEmpty())
            return fail(exitBundle, "bundle '" + o.bundle + "' offers no VST3 plug-in");
        const juce::PluginDescription& desc = *types[0];

        std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
        for (int i = 0; i < o.instances; ++i) {
            juce::String why;
            auto p = format.createInstanceFromDescription(desc, o.sampleRate, o.blockSize, why);
            if (p == nullptr) {
                status = fail(exitBundle, "cannot create instance " + std::to_string(i) + " of '" + o.bundle
                                          + "': " + (why.isEmpty() ? std::string("no reason given") : why.toStdString()));
                break;
            }
            plugins.push_back(std::move(p));
        }

        if (status == 0) {
            const auto& first = *plugins.front();
            std::cout << "bundle: " << bundle << "\n"
                      << "name: " << desc.name << "\n"
                      << "vendor: " << desc.manufacturerName << "\n"
                      << "version: " << desc.version << "\n"
                      << "category: " << desc.category << "\n"
                      << "is instrument: " << yesNo(desc.isInstrument) << "\n"
                      << "accepts MIDI: " << yesNo(first.acceptsMidi()) << "\n"
                      << "produces MIDI: " << yesNo(first.producesMidi()) << "\n";
            printBuses(first, true);
            printBuses(first, false);
            std::cout << "instances: " << plugins.size() << "\n";
        }

        if (status == 0 && !o.editorShot.empty())
            status = pictureEditor(*plugins.front(), o.editorShot);

        if (status == 0 && !o.infoOnly) {
            const int n = static_cast<int>(plugins.size());
            // Per instance, in playing order; ties keep the order of the command line.
            std::vector<std::vector<qhost::Event>> queue(static_cast<std::size_t>(n));
            for (const auto& e : events)
                for (int i = 0; i < n; ++i)
                    if (e.instance == qhost::allInstances || e.instance == i)
                        queue[static_cast<std::size_t>(i)].push_back(e);
            for (auto& q : queue)
                std::stable_sort(q.begin(), q.end(), [](const auto& a, const auto& b) {
                    return a.block != b.block ? a.block < b.block : a.sample < b.sample;
                });

            std::vector<juce::AudioBuffer<float>> buffers;
            for (auto& p : plugins) {
                p->prepareToPlay(o.sampleRate, o.blockSize);
                const int channels = std::max({ p->getTotalNumInputChannels(), p->getTotalNumOutputChannels(), 1 });
                buffers.emplace_back(channels, o.blockSize);
            }

            std::vector<Counts> counts(static_cast<std::size_t>(n));
            std::vector<std::size_t> next(static_cast<std::size_t>(n), 0);
            juce::MidiBuffer midi;
            std::string line;
            for (long b = 0; b < blocks; ++b) {
                for (int i = 0; i < n; ++i) {
                    const auto ui = static_cast<std::size_t>(i);
                    auto& q = queue[ui];
                    midi.clear();
                    // One message per call: addEvent keeps only the first message of a run.
                    while (next[ui] < q.size() && q[next[ui]].block == b) {
                        const auto& e = q[next[ui]++];
                        midi.addEvent(e.bytes.data(), static_cast<int>(e.bytes.size()), e.sample);
                        ++counts[ui].in;
                    }
                    auto& buffer = buffers[ui];
                    buffer.clear();
                    plugins[ui]->processBlock(buffer, midi);
                    for (const auto meta : midi) {
                        line = "out " + std::to_string(i) + "/" + std::to_string(b) + "+"
                             + std::to_string(meta.samplePosition) + ": "
                             + qhost::toHex(meta.data, static_cast<std::size_t>(meta.numBytes));
                        std::cout << line << "\n";
                        ++counts[ui].out;
                    }
                    for (int c = 0; c < buffer.getNumChannels(); ++c)
                        counts[ui].peak = std::max(counts[ui].peak, buffer.getMagnitude(c, 0, o.blockSize));
                }
            }
            for (auto& p : plugins)
                p->releaseResources();

            long in = 0, out = 0;
            for (int i = 0; i < n; ++i) {
                const auto& c = counts[static_cast<std::size_t>(i)];
                in += c.in;
                out += c.out;
                std::cout << "instance " << i << ": " << c.in << " events in, " << c.out
                          << " events out, audio peak " << c.peak << "\n";
            }
            std::cout << "processed " << blocks << " blocks of " << o.blockSize << " samples at "
                      << o.sampleRate << " Hz through " << n << " instance(s): " << in
                      << " events in, " << out << " events out\n";
        }
        // Instances go before the initialiser shuts JUCE down and unloads the module.
        while (!plugins.empty())
            plugins.pop_back();
    }
    std::cout.flush();
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    qhost::Options options;
    std::string error;
    if (!qhost::parseCommandLine(args, options, error))
        return fail(exitArguments, error);
    if (options.help) {
        std::cout << qhost::usage();
        return 0;
    }
    return run(options);
}
