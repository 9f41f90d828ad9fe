// quorvel_host: loads a VST3 bundle the way a host does, through JUCE's VST3
// hosting, and plays MIDI through it on this thread, with no audio device; with
// --editor it also shows instance 0's editor in a window (an X display is then
// needed). See usage() in HostArgs.cpp for the command line.

#include "AudioInFile.h"
#include "HostArgs.h"
#include "LineOut.h"
#include "MidiFileEvents.h"
#include "PluginStateFile.h"
#include "XErrors.h"
#include "tuning/xml_nesting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace juce {
// JUCE's own dispatch of one message on Linux: this program runs its message
// loop by hand between blocks (the modal loops are off).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

#if defined(__SANITIZE_ADDRESS__)
// A bundle's thread-local storage lives in blocks that glibc allocates when a
// thread first touches it. GCC 12's AddressSanitizer, tracking those blocks
// through __tls_get_addr, takes one that lands 16 bytes into a page for a
// glibc header it is not, and LeakSanitizer's scan at exit then faults on the
// bounds read from it. Without that tracking the blocks stay ordinary heap
// blocks that the thread's vector of them points to, so the leak check still
// sees everything they point to.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

constexpr int exitBundle = 1;
// DISPLAY for a run without one: not a display name at all, so Xlib gives up
// before it opens any connection.
constexpr const char* noDisplay = "none";
constexpr int exitArguments = 2;
// After the sound fed into an instance, without --blocks: the blocks go on
// until a block of the instance's output peaks under silentPeak (-80 dB),
// at most this long.
constexpr double maxPlayOutSeconds = 20.0;
constexpr float silentPeak = 1.0e-4f;
// A standard MIDI file larger than this is refused rather than read whole.
constexpr std::int64_t maxMidiFileBytes = 64 * 1024 * 1024;

// This program's own output: standard output, or the file of --report, a
// line in one write (LineOut.h).
std::ostream* ownOut = nullptr;

std::ostream& hostOut()
{
    static qhost::LineBuffer lines(STDOUT_FILENO);
    static std::ostream standardOut(&lines);
    return ownOut != nullptr ? *ownOut : standardOut;
}

int fail(int code, const std::string& message)
{
    qhost::writeWhole(STDERR_FILENO, "quorvel_host: " + message + "\n");
    if (code == exitArguments)
        qhost::writeWhole(STDERR_FILENO, "(quorvel_host --help shows the command line)\n");
    return code;
}

// What both the audio thread and the message thread write while the blocks
// play: a file of --report is a stream that one thread at a time may use.
std::mutex ownOutMutex;

// One whole line on this program's output in a single write: with an audio thread
// of its own, what it prints never cuts into a line of the message thread's.
template <typename... Parts>
void say(const Parts&... parts)
{
    std::ostringstream line;
    (line << ... << parts);
    line << '\n';
    std::lock_guard<std::mutex> lock(ownOutMutex);
    hostOut() << line.str();
}

void flushOut()
{
    std::lock_guard<std::mutex> lock(ownOutMutex);
    hostOut().flush();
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
    if (!in.openedOk()) {
        error = "'" + name + "' is not a standard MIDI file";
        return false;
    }
    return qhost::midiFileEvents(in, name, o, events, error);
}

bool readAudioIn(const qhost::Options& o, qhost::AudioIn& audio, std::string& error)
{
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(o.audioIn));
    if (!file.existsAsFile()) {
        error = "audio file '" + o.audioIn + "' does not exist";
        return false;
    }
    if (file.getSize() > static_cast<juce::int64>(qhost::maxAudioInBytes)) {
        error = "audio file '" + o.audioIn + "' is larger than " + std::to_string(qhost::maxAudioInBytes) + " bytes";
        return false;
    }
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes)) {
        error = "cannot read audio file '" + o.audioIn + "'";
        return false;
    }
    if (!qhost::parseAudioIn(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize(), o.audioIn, audio,
                             error))
        return false;
    // Played at another rate its pitches would be wrong.
    if (audio.sampleRate > 0 && audio.sampleRate != o.sampleRate) {
        error = "audio file '" + o.audioIn + "' is at " + juce::String(audio.sampleRate).toStdString()
              + " Hz, the host at " + juce::String(o.sampleRate).toStdString() + " Hz (give --rate)";
        return false;
    }
    return true;
}

// The next block of the file into the buffer's input channels (a mono file
// into each of them); past its end they stay silent.
void feedInput(const qhost::AudioIn& audio, long block, int inputs, juce::AudioBuffer<float>& buffer)
{
    const std::size_t frames = audio.frames();
    const std::size_t first = static_cast<std::size_t>(block) * static_cast<std::size_t>(buffer.getNumSamples());
    if (first >= frames)
        return;
    const int n = static_cast<int>(std::min<std::size_t>(frames - first, static_cast<std::size_t>(buffer.getNumSamples())));
    const auto ch = static_cast<std::size_t>(audio.channels);
    for (int c = 0; c < std::min(inputs, buffer.getNumChannels()); ++c) {
        float* to = buffer.getWritePointer(c);
        const std::size_t from = static_cast<std::size_t>(c) % ch;
        for (int s = 0; s < n; ++s)
            to[s] = audio.samples[(first + static_cast<std::size_t>(s)) * ch + from];
    }
}

// The parameter of that name, or null.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& p, const std::string& name)
{
    for (auto* q : p.getParameters())
        if (q->getName(1024).toStdString() == name)
            return q;
    return nullptr;
}

bool isInteger(const juce::String& text)
{
    const juce::String digits = text.startsWithChar('-') ? text.substring(1) : text;
    return digits.isNotEmpty() && digits.containsOnly("0123456789");
}

// A value in the parameter's own units as the host's 0..1: an integer
// parameter shows its value as text (its range is the integers its two ends
// show), a choice or a switch is an index. A value outside the range is
// refused with the range in `error`.
bool normalised(juce::AudioProcessorParameter& q, const std::string& name, double value, float& out,
                std::string& error)
{
    const juce::String low = q.getText(0.0f, 1024), high = q.getText(1.0f, 1024);
    const long long wanted = std::llround(value);
    const auto refuse = [&](long long lo, long long hi) {
        error = "--param: " + name + " takes " + std::to_string(lo) + ".." + std::to_string(hi) + ", not "
              + (static_cast<double>(wanted) == value ? std::to_string(wanted) : std::to_string(value));
        return false;
    };
    if (isInteger(low) && isInteger(high)) {
        const long long lo = low.getLargeIntValue(), hi = high.getLargeIntValue();
        if (value < static_cast<double>(std::min(lo, hi)) || value > static_cast<double>(std::max(lo, hi)))
            return refuse(std::min(lo, hi), std::max(lo, hi));
        const juce::String text(wanted);
        const float byText = q.getValueForText(text);
        if (q.getText(byText, 1024) == text) {
            out = byText;
            return true;
        }
    }
    const int steps = q.getNumSteps();
    if (steps < 2 || steps > 100000) {
        error = "--param: " + name + " is not set by an integer or an index";
        return false;
    }
    if (value < 0 || value > steps - 1)
        return refuse(0, steps - 1);
    out = static_cast<float>(value / (steps - 1));
    return true;
}

// How a parameter counts in its own units: an integer parameter by the
// integer it shows, a choice or a switch by its index. Asked on the message
// thread (a hosted parameter's text takes the message manager's lock).
struct Units
{
    bool integer = false;
    int steps = 2;

    explicit Units(juce::AudioProcessorParameter& q)
        : integer(isInteger(q.getText(0.0f, 1024)) && isInteger(q.getText(1.0f, 1024))),
          steps(std::max(q.getNumSteps(), 2))
    {
    }
    long of(juce::AudioProcessorParameter& q, float normal) const
    {
        return integer ? q.getText(normal, 1024).getLargeIntValue() : std::lround(normal * (steps - 1));
    }
};

// A burst of host automation on a thread of its own, as a host's automation
// or a control surface sets parameters beside its message thread.
class Burst
{
public:
    Burst(const qhost::Automation& a, int instance, juce::AudioProcessorParameter& q)
        : automation(a), instance(instance), parameter(q), units(q)
    {
    }
    ~Burst()
    {
        if (thread.joinable())
            thread.join();
    }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;

    void start()
    {
        thread = std::thread([this] { run(); });
    }
    bool finished() const { return done.load(); }
    // Waits for the end and says what was set, before block `block`.
    void report(long block)
    {
        if (thread.joinable())
            thread.join();
        say("automation ", instance, "/", block, ": ", automation.name, " set ", count, " times, last ",
            count > 0 ? std::to_string(units.of(parameter, last)) : "-");
    }
    const qhost::Automation automation;
    const int instance;

private:
    juce::AudioProcessorParameter& parameter;
    const Units units;
    std::thread thread;
    std::atomic<bool> done { false };
    long count = 0;
    float last = 0.0f;

    // Each value differs from the one before it, so that every call is a change.
    void run()
    {
        std::mt19937 random(std::random_device {}());
        std::uniform_int_distribution<int> pick(0, units.steps - 1);
        const auto period = std::chrono::microseconds(automation.periodUs);
        auto next = std::chrono::steady_clock::now();
        const auto end = next + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(automation.seconds));
        int previous = -1;
        while (std::chrono::steady_clock::now() < end) {
            int k = pick(random);
            while (k == previous)
                k = pick(random);
            previous = k;
            last = static_cast<float>(k) / static_cast<float>(units.steps - 1);
            parameter.setValueNotifyingHost(last);
            ++count;
            next += period;
            std::this_thread::sleep_until(next);
        }
        done = true;
    }
};

juce::File stateFile(const std::string& file)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(file));
}

// A state file's bytes, within a bound no state of ours comes near.
bool readStateFile(const std::string& file, const char* kind, juce::MemoryBlock& data, std::string& error)
{
    const juce::File f = stateFile(file);
    if (!f.existsAsFile() || f.getSize() > (16 << 20) || !f.loadFileAsData(data)) {
        error = std::string("cannot read ") + kind + " file '" + file + "'";
        return false;
    }
    return true;
}

// JUCE's VST3 hosting hands a plug-in the component part of a state in its
// own wrapping (binary XML with an "IComponent" element, as --save-state
// writes it) and drops anything else without a word; the plug-in side drops
// an empty part as well. Such a file is refused here, rather than reported
// loaded when the plug-in never saw it.
bool loadState(juce::AudioPluginInstance& p, const std::string& file, std::string& error)
{
    juce::MemoryBlock data;
    if (!readStateFile(file, "state", data, error))
        return false;
    // JUCE's reader recurses once per level, here and in the hosting that
    // reads the file again: a file nested some ten thousand deep would crash
    // this program instead of being refused.
    const int nesting = Xml_nesting(Xml_binary_text(data.getData(), static_cast<int>(data.getSize())), qhost::maxStateNesting);
    if (nesting == xml_unreadable || nesting > qhost::maxStateNesting) {
        error = "state file '" + file + "' nests its XML deeper than a host's state (" + std::to_string(qhost::maxStateNesting)
              + " levels) or holds XML that JUCE's reader may not finish: nothing is loaded";
        return false;
    }
    const auto wrapped = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
    const juce::XmlElement* component = wrapped != nullptr ? wrapped->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock own;
    if (component == nullptr || !own.fromBase64Encoding(component->getAllSubText())) {
        error = "state file '" + file + "' is not a host's state (JUCE's binary XML with an IComponent element, "
                "as --save-state writes it): JUCE's VST3 hosting would drop it before the plug-in sees it, so "
                "nothing is loaded (--load-plugin-state takes the plug-in's own state)";
        return false;
    }
    if (own.isEmpty()) {
        error = "state file '" + file + "' holds an empty plug-in state: nothing to load";
        return false;
    }
    p.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
    return true;
}

// A plug-in's own state handed over as a VST3 host restores it.
bool loadPluginState(juce::AudioPluginInstance& p, const std::string& file, std::string& error)
{
    juce::MemoryBlock own, data;
    if (!readStateFile(file, "plug-in state", own, error)
        || !qhost::pluginStateBlock(own.getData(), own.getSize(), file, data, error))
        return false;
    p.setStateInformation(data.getData(), static_cast<int>(data.getSize()));
    return true;
}

bool saveState(juce::AudioPluginInstance& p, const std::string& file, std::size_t& size, std::string& error)
{
    juce::MemoryBlock data;
    p.getStateInformation(data);
    size = data.getSize();
    if (!stateFile(file).replaceWithData(data.getData(), data.getSize())) {
        error = "cannot write state file '" + file + "'";
        return false;
    }
    return true;
}

// The plug-in's own state as the instance saves it now: JUCE's VST3 hosting
// wraps the component's part (base 64) in an element of its own; a JUCE
// plug-in keeps its XML in binary form, another plug-in may keep it as text.
std::unique_ptr<juce::XmlElement> ownState(juce::AudioPluginInstance& p)
{
    juce::MemoryBlock data;
    p.getStateInformation(data);
    const auto wrapped = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
    const juce::XmlElement* component = wrapped != nullptr ? wrapped->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock own;
    if (component == nullptr || !own.fromBase64Encoding(component->getAllSubText()) || own.isEmpty())
        return nullptr;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(own.getData(), static_cast<int>(own.getSize())))
        return xml;
    return juce::parseXML(own.toString());
}

const char* yesNo(bool b) { return b ? "yes" : "no"; }

void printBuses(const juce::AudioProcessor& p, bool isInput)
{
    const int n = p.getBusCount(isInput);
    hostOut() << (isInput ? "input buses: " : "output buses: ") << n << "\n";
    for (int i = 0; i < n; ++i) {
        const auto* bus = p.getBus(isInput, i);
        const auto set = bus->getCurrentLayout();
        hostOut() << "  " << (isInput ? "input" : "output") << " bus " << i << ": \""
                  << bus->getName() << "\" " << set.size() << " channel(s) ("
                  << set.getDescription() << ")" << (bus->isEnabled() ? "" : ", disabled") << "\n";
    }
}

// Runs this thread's message loop (and, through the run loop a hosted editor
// registers, the plug-in's) for `seconds`, or only what is pending when 0.
void pump(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        while (juce::dispatchNextMessageOnSystemQueue(true)) {
        }
        if (seconds > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

// The message loop until `end`, as a host's message thread runs while its
// audio thread waits for the device.
void pumpUntil(std::chrono::steady_clock::time_point end)
{
    for (;;) {
        while (juce::dispatchNextMessageOnSystemQueue(true)) {
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(1)));
    }
}

// The play head of --transport: a host's timeline, playing, that every
// instance shares, so that one block has one position in all of them. It
// counts the blocks processed, not the blocks the command line names: a
// --wait-out's blocks move the time on as any other.
class Transport : public juce::AudioPlayHead
{
public:
    Transport(double sampleRate, int blockSize) : sampleRate(sampleRate), blockSize(blockSize) {}

    // Before the instances process a block: the blocks processed before it.
    void setBlock(long processed) { block.store(processed, std::memory_order_relaxed); }

    juce::Optional<PositionInfo> getPosition() const override
    {
        constexpr double bpm = 120.0;
        const auto samples = static_cast<juce::int64>(block.load(std::memory_order_relaxed)) * blockSize;
        const double seconds = static_cast<double>(samples) / sampleRate;
        PositionInfo info;
        info.setIsPlaying(true);
        info.setIsRecording(false);
        info.setIsLooping(false);
        info.setTimeInSamples(samples);
        info.setTimeInSeconds(seconds);
        info.setBpm(bpm);
        info.setTimeSignature(TimeSignature { 4, 4 });
        info.setPpqPosition(seconds * bpm / 60.0);
        return info;
    }

private:
    const double sampleRate;
    const int blockSize;
    // Set and read on the thread that processes the blocks (--audio-thread's
    // own, if any), handed over with the blocks.
    std::atomic<long> block { 0 };
};

// A thread of its own on which the instances process their blocks, as a
// host's audio thread, while this thread (the message thread) keeps running
// the message loop, so that what the plug-ins do on each runs side by side.
class AudioThread
{
public:
    AudioThread() : thread([this] { loop(); }) {}
    ~AudioThread()
    {
        finish();
        {
            std::lock_guard<std::mutex> lock(mtx);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Hands a block over and returns at once: it plays there while this
    // thread goes on with its message loop.
    void start(std::function<void()> job)
    {
        finish();
        {
            std::lock_guard<std::mutex> lock(mtx);
            pending = std::move(job);
            busy = true;
        }
        wake.notify_all();
    }
    // Until the block handed over has played, with the message loop running.
    void finish()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mtx);
                if (!busy)
                    return;
            }
            while (juce::dispatchNextMessageOnSystemQueue(true)) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

private:
    std::mutex mtx;
    std::condition_variable wake;
    std::function<void()> pending;
    bool busy = false;
    bool stop = false;
    std::thread thread;

    void loop()
    {
        std::unique_lock<std::mutex> lock(mtx);
        for (;;) {
            wake.wait(lock, [this] { return stop || pending != nullptr; });
            if (stop)
                return;
            const std::function<void()> job = std::move(pending);
            pending = nullptr;
            lock.unlock();
            job();
            lock.lock();
            busy = false;
        }
    }
};

// A desktop window that shows a hosted editor, as a host's plug-in window does.
class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow(juce::AudioProcessorEditor& editor)
        : juce::DocumentWindow("quorvel_host", juce::Colours::darkgrey, 0, true)
    {
        setUsingNativeTitleBar(false);
        setTitleBarHeight(0);
        setContentNonOwned(&editor, true);
        setTopLeftPosition(0, 0);
        setVisible(true);
        toFront(false);
    }
    void closeButtonPressed() override {}
};

struct OpenEditor
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<EditorWindow> window;

    bool open(juce::AudioPluginInstance& plugin, int index, std::string& error)
    {
        // A bare X server refuses requests (BadAtom for window-manager
        // properties) that would end this program under Xlib's default
        // handler. The handler is ours to install; a hosted plug-in that
        // replaces it while its editor opens or shows is reported.
        installNonFatalXErrorHandler();
        bool kept = true;
        editor.reset(plugin.createEditorIfNeeded());
        kept = keepNonFatalXErrorHandler() && kept;
        if (editor == nullptr) {
            error = "instance " + std::to_string(index) + " has no editor";
            return false;
        }
        window = std::make_unique<EditorWindow>(*editor);
        kept = keepNonFatalXErrorHandler() && kept;
        pump(0.3);
        kept = keepNonFatalXErrorHandler() && kept;
        hostOut() << "editor " << index << ": " << editor->getWidth() << " x " << editor->getHeight() << "\n"
                  << "x error handler " << index << ": " << (kept ? "kept" : "replaced") << "\n";
        return true;
    }
    void close()
    {
        window.reset();
        editor.reset();
        pump(0);
    }
};

// Whether the picture shows more than one flat colour.
bool painted(const juce::Image& image)
{
    if (!image.isValid())
        return false;
    const juce::Colour first = image.getPixelAt(0, 0);
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            if (image.getPixelAt(x, y) != first)
                return true;
    return false;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

bool screenshotOnce(juce::Component& window, const std::string& file, std::string& error);

// How long a screenshot waits for the editor to hold still.
constexpr double maxScreenshotSeconds = 30.0;

// An X screenshot of the window into `file`, with imagemagick's import, of
// what the editor shows once it holds still: the pointer is taken off the
// window (a hover highlight or a tooltip is no part of it), and the window is
// grabbed until two grabs in a row are the same, painted (not one flat
// colour, as a hosted view is before its first paint). An editor that does
// not hold still within maxScreenshotSeconds is a failure that says so.
bool screenshot(juce::Component& window, const std::string& file, std::string& error)
{
    auto& desktop = juce::Desktop::getInstance();
    const juce::Rectangle<int> screen = desktop.getDisplays().getTotalBounds(true);
    const juce::Point<int> corner(screen.getRight() - 1, screen.getBottom() - 1);
    if (!window.getScreenBounds().contains(corner))
        desktop.setMousePosition(corner);
    pump(0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxScreenshotSeconds);
    juce::Image before;
    for (;;) {
        if (!screenshotOnce(window, file, error))
            return false;
        juce::Image now = juce::ImageFileFormat::loadFrom(juce::File(juce::String(file)));
        if (painted(now) && samePixels(now, before))
            break;
        if (std::chrono::steady_clock::now() >= end) {
            error = "--screenshot " + file + ": the editor's window did not hold still (two grabs in a row the same, "
                    "not one flat colour) within " + std::to_string(static_cast<int>(maxScreenshotSeconds)) + " s";
            return false;
        }
        before = now;
        pump(0.05);
    }
    say("screenshot: ", file);
    return true;
}

bool screenshotOnce(juce::Component& window, const std::string& file, std::string& error)
{
    auto* peer = window.getPeer();
    if (peer == nullptr) {
        error = "the editor's window is not on the screen";
        return false;
    }
    const auto id = reinterpret_cast<std::uintptr_t>(peer->getNativeHandle());
    juce::ChildProcess import;
    juce::StringArray args { "import", "-window", "0x" + juce::String::toHexString(static_cast<juce::int64>(id)),
                             juce::String(file) };
    if (!import.start(args, juce::ChildProcess::wantStdErr)) {
        error = "cannot run imagemagick's import";
        return false;
    }
    // The hosted view keeps painting while it waits.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (import.isRunning() && std::chrono::steady_clock::now() < end)
        pump(0.01);
    const juce::String errors = import.readAllProcessOutput();
    if (import.isRunning()) {
        import.kill();
        error = "import did not finish";
        return false;
    }
    if (import.getExitCode() != 0 || !fs::exists(file)) {
        error = "import failed: " + errors.trim().toStdString();
        return false;
    }
    return true;
}

// Runs the message loop until `file` exists, so that another program can
// work the editor meanwhile; says so at once, as that program reads the output.
bool waitForFile(const std::string& file, std::string& error)
{
    say("waiting for ", file);
    flushOut();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(qhost::maxWaitSeconds);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() >= end) {
            error = "--wait-file: '" + file + "' did not appear within " + std::to_string(int(qhost::maxWaitSeconds))
                  + " s";
            return false;
        }
        pump(0.02);
    }
    return true;
}

// Runs the message loop until the instance's own state holds the attribute
// with that text, as the plug-in's message thread brings it there in its own
// time; says what it waited for and what it found when it never came.
bool waitForState(juce::AudioPluginInstance& p, const qhost::StateWait& w, long block, std::string& error)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(w.seconds);
    std::string found;
    for (;;) {
        const auto state = ownState(p);
        found = state == nullptr                       ? "no state of the plug-in's own"
              : !state->hasAttribute(juce::Identifier(w.name)) ? "no attribute " + w.name
                                                               : state->getStringAttribute(juce::Identifier(w.name)).toStdString();
        if (state != nullptr && state->hasAttribute(juce::Identifier(w.name)) && found == w.value)
            break;
        if (std::chrono::steady_clock::now() >= end) {
            std::ostringstream why;
            why << "--wait-state before block " << block << ": instance " << w.instance << "'s " << w.name
                << " did not become " << w.value << " within " << w.seconds << " s (last: " << found << ")";
            error = why.str();
            return false;
        }
        pump(0.02);
    }
    say("state ", w.instance, "/", block, ": ", w.name, " holds ", w.value);
    return true;
}

// Printed as soon as the last block is played, before any wait: a program
// that measures reads it while this one still runs.
void printBlockTimes(std::vector<double> micros, double blockMicros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) {
        const auto k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(micros.size())));
        return micros[std::min(micros.size(), std::max<std::size_t>(k, 1)) - 1];
    };
    hostOut() << "block times: " << micros.size() << " calls, median " << at(0.5) << " us, p99.9 " << at(0.999)
              << " us, longest " << micros.back() << " us; a block lasts " << blockMicros << " us" << std::endl;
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

    qhost::AudioIn audioIn;
    if (!o.audioIn.empty() && !readAudioIn(o, audioIn, error))
        return fail(exitArguments, error);

    long lastBlock = -1;
    for (const auto& e : events)
        lastBlock = std::max(lastBlock, e.block);
    if (o.blocks && lastBlock >= *o.blocks)
        return fail(exitArguments, "the MIDI file has events in block " + std::to_string(lastBlock)
                                   + ", past the " + std::to_string(*o.blocks) + " blocks asked for");
    // The last block before which something is asked for while the instances play.
    long latestAsked = -1;
    for (const auto* list : { &o.loadStates, &o.saveStates })
        for (const auto& sf : *list)
            latestAsked = std::max(latestAsked, sf.block.value_or(-1));
    for (const auto& a : o.automations)
        latestAsked = std::max(latestAsked, a.block);
    for (const auto& r : o.paramReads)
        latestAsked = std::max(latestAsked, r.block);
    for (const auto& shot : o.screenshotsAt)
        latestAsked = std::max(latestAsked, shot.first);

    // With no DISPLAY, JUCE (this program's and every plug-in's) falls back
    // to display ":0", which is whatever server happens to run there, or
    // later none. A run without a display names one that Xlib refuses at
    // once, without connecting anywhere, so that JUCE runs headless.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        if (o.editorSeconds)
            return fail(exitArguments, "--editor needs an X display, and DISPLAY is not set");
        setenv("DISPLAY", noDisplay, 1);
    }

    // Made before JUCE or a plug-in connects, kept until after they leave.
    std::optional<WindowManagerAtoms> atoms;
    if (o.editorSeconds) {
        atoms.emplace();
        // JUCE's hosting embeds a plug-in's view through a display it never
        // checks it could open: it would follow a null connection.
        if (!atoms->connected())
            return fail(exitArguments, std::string("--editor needs an X display, and DISPLAY \"") + display
                                           + "\" cannot be opened");
    }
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

        // Made before the instances, gone after them: they hold on to it.
        Transport transport(o.sampleRate, o.blockSize);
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
            hostOut() << "bundle: " << bundle << "\n"
                      << "name: " << desc.name << "\n"
                      << "vendor: " << desc.manufacturerName << "\n"
                      << "version: " << desc.version << "\n"
                      << "category: " << desc.category << "\n"
                      << "is instrument: " << yesNo(desc.isInstrument) << "\n"
                      << "accepts MIDI: " << yesNo(first.acceptsMidi()) << "\n"
                      << "produces MIDI: " << yesNo(first.producesMidi()) << "\n";
            printBuses(first, true);
            printBuses(first, false);
            hostOut() << "instances: " << plugins.size() << "\n";
            for (const auto& sf : o.loadStates) {
                if (sf.block)
                    continue;
                auto& p = *plugins[static_cast<std::size_t>(sf.instance)];
                if (!(sf.pluginOwn ? loadPluginState(p, sf.file, error) : loadState(p, sf.file, error))) {
                    status = fail(exitArguments, error);
                    break;
                }
                hostOut() << (sf.pluginOwn ? "plug-in state " : "state ") << sf.instance << ": loaded " << sf.file
                          << "\n";
            }
            // A state may be stored on the plug-in's message thread.
            if (std::any_of(o.loadStates.begin(), o.loadStates.end(), [](const auto& sf) { return !sf.block; }))
                pump(0.2);
            // After any state: what a host reads back once it restored one.
            if (status == 0 && o.listParams) {
                const auto& params = plugins.front()->getParameters();
                for (int k = 0; k < params.size(); ++k) {
                    auto* q = params[k];
                    // The VST3 wrapper's stand-ins for MIDI controllers are not the plug-in's.
                    if (q->getName(1024).startsWith("MIDI CC "))
                        continue;
                    hostOut() << "param 0: " << k << " " << q->getName(1024) << " = " << q->getCurrentValueAsText()
                              << " (" << q->getText(0.0f, 1024) << ".." << q->getText(1.0f, 1024) << ", default "
                              << q->getText(q->getDefaultValue(), 1024) << ")\n";
                }
            }
        }

        // The sound fed in takes instance 0's input channels.
        if (status == 0 && !o.infoOnly && !o.audioIn.empty()) {
            const int inputs = plugins.front()->getTotalNumInputChannels();
            if (inputs == 0)
                status = fail(exitArguments, "--audio-in: instance 0 of '" + o.bundle + "' has no audio input");
            else if (!qhost::frameRawInput(audioIn, inputs, o.audioIn, error))
                status = fail(exitArguments, error);
        }

        long blocks = qhost::blocksToProcess(o, lastBlock, audioIn.frames());
        if (status == 0 && !o.infoOnly && latestAsked >= blocks)
            status = fail(exitArguments, "something is asked for before block " + std::to_string(latestAsked)
                                         + ", past the " + std::to_string(blocks) + " blocks to play");
        // A parameter may come after the last block too (B = blocks), not later.
        for (const auto& ps : o.params)
            if (status == 0 && !o.infoOnly && ps.block > blocks)
                status = fail(exitArguments, "--param " + ps.name + "@" + std::to_string(ps.block) + ": past the "
                                             + std::to_string(blocks) + " blocks to play");
        // So may a wait: after the last block is the end of the blocks.
        for (const auto& w : o.stateWaits)
            if (status == 0 && !o.infoOnly && w.block > blocks)
                status = fail(exitArguments, "--wait-state " + w.name + "@" + std::to_string(w.block) + ": past the "
                                             + std::to_string(blocks) + " blocks to play");
        for (const auto& w : o.outWaits)
            if (status == 0 && !o.infoOnly && w.block > blocks)
                status = fail(exitArguments, "--wait-out " + w.digits + "@" + std::to_string(w.block) + ": past the "
                                             + std::to_string(blocks) + " blocks to play");
        for (const auto& bs : o.bypasses)
            if (status == 0 && !o.infoOnly && bs.block > blocks)
                status = fail(exitArguments, "--bypass @" + std::to_string(bs.block) + ": past the "
                                             + std::to_string(blocks) + " blocks to play");
        for (const long b : o.burstWaits)
            if (status == 0 && !o.infoOnly && b > blocks)
                status = fail(exitArguments, "--wait-bursts " + std::to_string(b) + ": past the "
                                             + std::to_string(blocks) + " blocks to play");
        if (status == 0 && !o.infoOnly) {
            const int n = static_cast<int>(plugins.size());
            // Without --blocks the sound fed in is played out: the detection
            // ends its last note only once the input has been silent a while,
            // so the blocks go on until instance 0 falls silent, within a bound.
            const bool playOut = !o.blocks && audioIn.frames() > 0;
            // The blocks the command line counts: what is set "after the last
            // block" waits for the play-out's end, which adds blocks.
            const long asked = blocks;
            const long playOutLimit = blocks + static_cast<long>(std::ceil(maxPlayOutSeconds * o.sampleRate / o.blockSize));
            // Instance 0's output peak in the last block played (on the audio
            // thread's side of a handover when there is one).
            std::atomic<float> lastPeak { 0.0f };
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
                if (o.transport)
                    p->setPlayHead(&transport);
                p->prepareToPlay(o.sampleRate, o.blockSize);
                const int channels = std::max({ p->getTotalNumInputChannels(), p->getTotalNumOutputChannels(), 1 });
                buffers.emplace_back(channels, o.blockSize);
            }

            // Per instance; null where its output is not written.
            std::vector<std::unique_ptr<juce::FileOutputStream>> audioOuts(static_cast<std::size_t>(n));
            for (const auto& ao : o.audioOuts) {
                if (status != 0)
                    break;
                const juce::File f = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(ao.file));
                f.deleteFile();
                auto& out = audioOuts[static_cast<std::size_t>(ao.instance)];
                out = std::make_unique<juce::FileOutputStream>(f);
                if (out->failedToOpen()) {
                    out.reset();
                    status = fail(exitArguments, "cannot write '" + ao.file + "'");
                }
            }
            std::vector<float> frame;
            OpenEditor shown;
            const auto opened = std::chrono::steady_clock::now();
            if (o.editorSeconds) {
                if (!shown.open(*plugins.front(), 0, error))
                    status = fail(exitBundle, error);
                else if (!o.screenshot.empty() && !screenshot(*shown.window, o.screenshot, error))
                    status = fail(exitBundle, error);
            }
            auto pauses = o.pauses;
            std::stable_sort(pauses.begin(), pauses.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::size_t nextPause = 0;
            auto waits = o.waitFiles;
            std::stable_sort(waits.begin(), waits.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::size_t nextWait = 0;
            auto waitBefore = [&](long b) {
                while (status == 0 && nextWait < waits.size() && waits[nextWait].first <= b)
                    if (!waitForFile(waits[nextWait++].second, error))
                        status = fail(exitArguments, error);
            };

            std::vector<Counts> counts(static_cast<std::size_t>(n));
            std::vector<double> callMicros;
            if (o.blockTimes)
                callMicros.reserve(static_cast<std::size_t>(blocks) * static_cast<std::size_t>(n));
            std::vector<std::size_t> next(static_cast<std::size_t>(n), 0);
            juce::MidiBuffer midi;
            std::string line;
            const auto blockTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(o.blockSize / o.sampleRate / o.speed));
            auto setParams = [&](long b) {
                for (const auto& ps : o.params) {
                    if (ps.block != b)
                        continue;
                    for (int i = 0; i < n && status == 0; ++i) {
                        if (ps.instance != qhost::allInstances && ps.instance != i)
                            continue;
                        auto* q = findParameter(*plugins[static_cast<std::size_t>(i)], ps.name);
                        float v = 0;
                        if (q == nullptr) {
                            status = fail(exitArguments, "--param: no parameter '" + ps.name + "'");
                            break;
                        }
                        if (!normalised(*q, ps.name, ps.value, v, error)) {
                            status = fail(exitArguments, error);
                            break;
                        }
                        q->setValueNotifyingHost(v);
                        say("param ", i, "/", b, ": ", ps.name, " = ", q->getCurrentValueAsText());
                    }
                }
                // Through the parameter the plug-in marks as its bypass, as a
                // host's bypass button: JUCE's hosting finds it by its flag.
                for (const auto& bs : o.bypasses) {
                    if (bs.block != b)
                        continue;
                    for (int i = 0; i < n && status == 0; ++i) {
                        if (bs.instance != qhost::allInstances && bs.instance != i)
                            continue;
                        auto* q = plugins[static_cast<std::size_t>(i)]->getBypassParameter();
                        if (q == nullptr) {
                            status = fail(exitArguments, "--bypass: instance " + std::to_string(i) + " has no bypass parameter");
                            break;
                        }
                        q->setValueNotifyingHost(bs.on ? 1.0f : 0.0f);
                        say("bypass ", i, "/", b, ": ", bs.on ? "on" : "off");
                    }
                }
            };
            // The instances a command addresses: one, or all for 'all'.
            auto addressed = [n](int instance) {
                std::vector<int> list;
                for (int i = 0; i < n; ++i)
                    if (instance == qhost::allInstances || instance == i)
                        list.push_back(i);
                return list;
            };
            std::vector<std::unique_ptr<Burst>> bursts;
            // Each burst that has ended is said once, before the block that follows it.
            auto reportBursts = [&](long b, bool wait) {
                for (auto& burst : bursts)
                    if (burst != nullptr && (wait || burst->finished())) {
                        burst->report(b);
                        burst.reset();
                    }
            };
            auto stateWaits = o.stateWaits;
            std::stable_sort(stateWaits.begin(), stateWaits.end(),
                             [](const auto& a, const auto& b) { return a.block < b.block; });
            std::size_t nextStateWait = 0;
            auto burstWaits = o.burstWaits;
            std::sort(burstWaits.begin(), burstWaits.end());
            std::size_t nextBurstWait = 0;
            // Everything that waits before block b, in the order the usage gives.
            auto waitsBefore = [&](long b) {
                waitBefore(b);
                while (status == 0 && nextBurstWait < burstWaits.size() && burstWaits[nextBurstWait] <= b) {
                    ++nextBurstWait;
                    while (std::any_of(bursts.begin(), bursts.end(),
                                       [](const auto& x) { return x != nullptr && !x->finished(); }))
                        pump(0.005);
                }
                while (status == 0 && nextStateWait < stateWaits.size() && stateWaits[nextStateWait].block <= b) {
                    const auto& w = stateWaits[nextStateWait++];
                    if (!waitForState(*plugins[static_cast<std::size_t>(w.instance)], w, b, error))
                        status = fail(exitBundle, error);
                }
            };
            // What happens before block b while the instances play: a project
            // recalled, parameters read back, states saved, the editor's
            // picture, bursts of automation begun.
            auto timed = [&](long b) {
                reportBursts(b, false);
                for (const auto& sf : o.loadStates) {
                    if (sf.block != b || status != 0)
                        continue;
                    auto& p = *plugins[static_cast<std::size_t>(sf.instance)];
                    if (!(sf.pluginOwn ? loadPluginState(p, sf.file, error) : loadState(p, sf.file, error)))
                        status = fail(exitArguments, error);
                    else
                        say(sf.pluginOwn ? "plug-in state " : "state ", sf.instance, "/", b, ": loaded ", sf.file);
                }
                for (const auto& r : o.paramReads)
                    for (int i : addressed(r.instance)) {
                        if (r.block != b || status != 0)
                            continue;
                        auto* q = findParameter(*plugins[static_cast<std::size_t>(i)], r.name);
                        if (q == nullptr)
                            status = fail(exitArguments, "--read-param: no parameter '" + r.name + "'");
                        else
                            say("param ", i, "/", b, ": ", r.name, " reads ", Units(*q).of(*q, q->getValue()));
                    }
                for (const auto& sf : o.saveStates) {
                    if (sf.block != b || status != 0)
                        continue;
                    std::size_t size = 0;
                    if (!saveState(*plugins[static_cast<std::size_t>(sf.instance)], sf.file, size, error))
                        status = fail(exitArguments, error);
                    else
                        say("state ", sf.instance, "/", b, ": saved ", sf.file, " (", size, " bytes)");
                }
                for (const auto& [at, file] : o.screenshotsAt) {
                    if (at != b || status != 0)
                        continue;
                    if (shown.window == nullptr)
                        status = fail(exitArguments, "--screenshot " + file + "@" + std::to_string(b) + ": no editor is open");
                    else if (!screenshot(*shown.window, file, error))
                        status = fail(exitBundle, error);
                }
                for (const auto& a : o.automations)
                    for (int i : addressed(a.instance)) {
                        if (a.block != b || status != 0)
                            continue;
                        auto* q = findParameter(*plugins[static_cast<std::size_t>(i)], a.name);
                        if (q == nullptr) {
                            status = fail(exitArguments, "--automate: no parameter '" + a.name + "'");
                            continue;
                        }
                        bursts.push_back(std::make_unique<Burst>(a, i, *q));
                        bursts.back()->start();
                    }
            };
            // The --wait-out being waited for, and whether its event came.
            const qhost::OutWait* outWait = nullptr;
            std::atomic<bool> outCame { false };
            // Blocks played so far, a --wait-out's included: the transport's time.
            long processed = 0;
            // Block b of every instance, in order, and what they sent;
            // without its events, one that a --wait-out plays before it.
            auto playBlock = [&](long b, bool withEvents) {
                bool printed = false;
                transport.setBlock(processed++);
                for (int i = 0; i < n; ++i) {
                    const auto ui = static_cast<std::size_t>(i);
                    auto& q = queue[ui];
                    midi.clear();
                    // One message per call: addEvent keeps only the first message of a run.
                    while (withEvents && next[ui] < q.size() && q[next[ui]].block == b) {
                        const auto& e = q[next[ui]++];
                        midi.addEvent(e.bytes.data(), static_cast<int>(e.bytes.size()), e.sample);
                        ++counts[ui].in;
                    }
                    auto& buffer = buffers[ui];
                    buffer.clear();
                    if (i == 0 && audioIn.frames() > 0)
                        feedInput(audioIn, b, plugins[ui]->getTotalNumInputChannels(), buffer);
                    const auto started = std::chrono::steady_clock::now();
                    plugins[ui]->processBlock(buffer, midi);
                    if (o.blockTimes)
                        callMicros.push_back(std::chrono::duration<double, std::micro>(
                                                 std::chrono::steady_clock::now() - started).count());
                    for (const auto meta : midi) {
                        line = "out " + std::to_string(i) + "/" + std::to_string(b) + "+"
                             + std::to_string(meta.samplePosition) + ": "
                             + qhost::toHex(meta.data, static_cast<std::size_t>(meta.numBytes));
                        say(line);
                        printed = true;
                        ++counts[ui].out;
                        if (outWait != nullptr && outWait->instance == i
                            && qhost::beginsWithDigits(meta.data, static_cast<std::size_t>(meta.numBytes), outWait->digits))
                            outCame = true;
                    }
                    float blockPeak = 0.0f;
                    for (int c = 0; c < buffer.getNumChannels(); ++c)
                        blockPeak = std::max(blockPeak, buffer.getMagnitude(c, 0, o.blockSize));
                    counts[ui].peak = std::max(counts[ui].peak, blockPeak);
                    if (i == 0)
                        lastPeak = blockPeak;
                    if (audioOuts[ui] != nullptr) {
                        const int ch = buffer.getNumChannels();
                        frame.resize(static_cast<std::size_t>(ch) * static_cast<std::size_t>(o.blockSize));
                        for (int s = 0; s < o.blockSize; ++s)
                            for (int c = 0; c < ch; ++c)
                                frame[static_cast<std::size_t>(s * ch + c)] = buffer.getSample(c, s);
                        audioOuts[ui]->write(frame.data(), frame.size() * sizeof(float));
                    }
                }
                // Whoever reads a session in real time reads it as it plays.
                if (o.realtime && printed)
                    flushOut();
            };
            const auto audioThread = o.audioThread ? std::make_unique<AudioThread>() : nullptr;
            auto outWaits = o.outWaits;
            std::stable_sort(outWaits.begin(), outWaits.end(),
                             [](const auto& a, const auto& b) { return a.block < b.block; });
            std::size_t nextOutWait = 0;
            // A host plays on in time while a plug-in's timer acts: blocks
            // paced by the clock, the message loop running between them.
            auto waitsForOut = [&](long b) {
                while (status == 0 && nextOutWait < outWaits.size() && outWaits[nextOutWait].block <= b) {
                    const auto& w = outWaits[nextOutWait++];
                    outCame = false;
                    outWait = &w;
                    const auto start = std::chrono::steady_clock::now();
                    const auto end = start + std::chrono::duration<double>(w.seconds);
                    auto due = start;
                    long extra = 0;
                    while (!outCame && std::chrono::steady_clock::now() < end) {
                        pumpUntil(due);
                        due = std::max(due, std::chrono::steady_clock::now()) + blockTime;
                        if (audioThread != nullptr) {
                            audioThread->start([&playBlock, b] { playBlock(b, false); });
                            audioThread->finish();
                        } else {
                            playBlock(b, false);
                        }
                        ++extra;
                    }
                    outWait = nullptr;
                    if (!outCame) {
                        std::ostringstream why;
                        why << "--wait-out before block " << b << ": instance " << w.instance
                            << " sent no event beginning " << w.digits << " within " << w.seconds << " s (" << extra
                            << " blocks)";
                        status = fail(exitBundle, why.str());
                    } else {
                        say("sent ", w.instance, "/", b, ": ", w.digits, " after ", extra, " blocks");
                    }
                }
            };
            auto due = std::chrono::steady_clock::now();
            // What was played, which a refusal before a block cuts short.
            long played = 0;
            // The end file came before the last block: what is asked for
            // before the blocks that were not played is not done either.
            bool endedEarly = false;
            for (long b = 0; status == 0; ++b) {
                // Played out: one more block while instance 0 still sounds,
                // judged once the last block has played.
                if (b >= blocks && playOut) {
                    if (audioThread != nullptr)
                        audioThread->finish();
                    if (lastPeak > silentPeak && blocks < playOutLimit)
                        ++blocks;
                    else if (lastPeak > silentPeak)
                        say("audio in: instance 0 still sounds ", maxPlayOutSeconds,
                            " s after its input ended; stopped there");
                }
                if (b >= blocks)
                    break;
                if (!o.endFile.empty() && fs::exists(o.endFile)) {
                    endedEarly = true;
                    break;
                }
                waitsBefore(b);
                waitsForOut(b);
                if (status != 0)
                    break;
                while (nextPause < pauses.size() && pauses[nextPause].first <= b)
                    pump(pauses[nextPause++].second);
                if (b < asked) {
                    setParams(b);
                    if (status != 0)
                        break;
                    // A parameter reaches the plug-in's engines through its message
                    // thread: give it the time a host's would have before the next block.
                    if (std::any_of(o.params.begin(), o.params.end(), [b](const auto& ps) { return ps.block == b; }))
                        pump(0.2);
                }
                timed(b);
                if (status != 0)
                    break;
                // The plug-ins' timers and posted calls run between blocks, as
                // on a host's message thread beside its audio thread.
                if (o.realtime) {
                    // A block late (a pause, a slow machine) is not caught up:
                    // the next one is due a block's time after it.
                    pumpUntil(due);
                    due = std::max(due, std::chrono::steady_clock::now()) + blockTime;
                } else {
                    pump(0);
                }
                if (audioThread != nullptr)
                    audioThread->start([&playBlock, b] { playBlock(b, true); });
                else
                    playBlock(b, true);
                played = b + 1;
            }
            if (audioThread != nullptr)
                audioThread->finish();
            // A burst still running ends before anything after the last block;
            // the message loop runs meanwhile, as a host's does.
            while (std::any_of(bursts.begin(), bursts.end(), [](const auto& x) { return x != nullptr && !x->finished(); }))
                pump(0.01);
            reportBursts(blocks, true);
            if (o.blockTimes && status == 0)
                printBlockTimes(callMicros, o.blockSize / o.sampleRate * 1e6);
            if (!endedEarly) {
                waitsBefore(blocks);
                waitsForOut(blocks);
                while (nextPause < pauses.size())
                    pump(pauses[nextPause++].second);
            }
            if (o.editorSeconds && shown.editor != nullptr) {
                const double left = *o.editorSeconds
                                  - std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
                if (left > 0)
                    pump(left);
                shown.close();
                for (int k = 0; k < o.reopen && status == 0; ++k) {
                    if (!shown.open(*plugins.front(), 0, error))
                        status = fail(exitBundle, error);
                    shown.close();
                }
            }
            pump(0);
            // Set after the last block, as a host that saves its project at
            // once: no message loop runs before the save.
            if (status == 0)
                setParams(asked);
            for (const auto& sf : o.saveStates) {
                if (sf.block)
                    continue;
                std::size_t size = 0;
                if (status == 0 && !saveState(*plugins[static_cast<std::size_t>(sf.instance)], sf.file, size, error))
                    status = fail(exitArguments, error);
                else if (status == 0)
                    hostOut() << "state " << sf.instance << ": saved " << sf.file << " (" << size << " bytes)\n";
            }
            for (auto& p : plugins)
                p->releaseResources();

            long in = 0, out = 0;
            for (int i = 0; i < n; ++i) {
                const auto& c = counts[static_cast<std::size_t>(i)];
                in += c.in;
                out += c.out;
                hostOut() << "instance " << i << ": " << c.in << " events in, " << c.out
                          << " events out, audio peak " << c.peak << "\n";
            }
            hostOut() << "processed " << played << " blocks of " << o.blockSize << " samples at "
                      << o.sampleRate << " Hz through " << n << " instance(s): " << in
                      << " events in, " << out << " events out\n";
        }
        // Instances go before the initialiser shuts JUCE down and unloads the module.
        while (!plugins.empty())
            plugins.pop_back();
    }
    hostOut().flush();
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
        hostOut() << qhost::usage();
        return 0;
    }
    if (options.report.empty())
        return run(options);
    const int fd = ::open(options.report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(exitArguments, "cannot write '" + options.report + "'");
    int status = 0;
    {
        qhost::LineBuffer lines(fd);
        std::ostream report(&lines);
        ownOut = &report;
        status = run(options);
        ownOut = nullptr;
    }
    ::close(fd);
    return status;
}
