// What the host's display sees of the plug-ins: opening and closing an editor
// maps no window of the plug-in's own (a flash on a desktop; on a server with
// no window manager, window-manager properties that end a host whose error
// handler is Xlib's) and draws no X error, the plug-in leaves the host's X
// error handler alone, and a host run without a display connects to no X
// server at all.

#include <gtest/gtest.h>

#include "common/scratch_folder.h"
#include "host_paths.h"
#include "run_tool.h"
#include "x_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Every window mapped as a child of the root window of a display while the
// watcher runs, by the name it had when it was mapped. Its own connection,
// used by its own thread only.
class Map_watcher {
public:
    explicit Map_watcher(const std::string& display_name)
    {
        // A window can be gone before its name is read (BadWindow).
        XSetErrorHandler(ignore_x_error);
        display = XOpenDisplay(display_name.c_str());
        if (display == nullptr)
            return;
        root = DefaultRootWindow(display);
        XSelectInput(display, root, SubstructureNotifyMask);
        XSync(display, False);
        running = true;
        watcher = std::thread([this] { loop(); });
    }
    ~Map_watcher()
    {
        stop();
        if (display != nullptr)
            XCloseDisplay(display);
    }
    Map_watcher(const Map_watcher&) = delete;
    Map_watcher& operator=(const Map_watcher&) = delete;

    bool ok() const { return display != nullptr; }

    // Stops watching, after the events still queued, and returns what was mapped.
    std::vector<std::string> stop()
    {
        if (watcher.joinable()) {
            running = false;
            watcher.join();
        }
        std::lock_guard<std::mutex> lock(mtx);
        return mapped;
    }

private:
    Display* display = nullptr;
    Window root = 0;
    std::atomic<bool> running { false };
    std::thread watcher;
    std::mutex mtx;
    std::vector<std::string> mapped;

    void loop()
    {
        for (bool last = false; !last;) {
            last = !running;
            if (last)
                XSync(display, False);
            while (XPending(display) > 0) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type != MapNotify || e.xmap.event != root)
                    continue;
                // JUCE writes the name as UTF-8, which XFetchName does not read.
                std::string text = "(no name)";
                XTextProperty name {};
                if (XGetWMName(display, e.xmap.window, &name) != 0 && name.value != nullptr) {
                    if (name.format == 8)
                        text.assign(reinterpret_cast<const char*>(name.value), name.nitems);
                    XFree(name.value);
                }
                if (e.xmap.override_redirect)
                    text += " (override-redirect)";
                std::lock_guard<std::mutex> lock(mtx);
                mapped.push_back(text);
            }
            if (!last)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

long count_lines(const std::string& out, const std::string& line)
{
    long n = 0;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        n += l == line;
    return n;
}

} // namespace

TEST(HostWindows, TwentyOpeningsOfTheEditorMapNoWindowButTheHosts)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    if (!fs::exists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "needs Xvfb";
    for (const std::string* bundle : { &durivu, &synth }) {
        SCOPED_TRACE(*bundle);
        // A server of the test's own, with no window manager: every window
        // any client maps on it is seen here.
        xsession::Private_display display;
        ASSERT_TRUE(display.ok()) << "Xvfb did not start";
        Map_watcher watcher(display.display());
        ASSERT_TRUE(watcher.ok());
        const ToolResult r = runTool(host, { "--editor", "0.2", "--reopen", "19", *bundle, "90 3C 64", "1:80 3C 00" },
                                     true);
        const std::vector<std::string> mapped = watcher.stop();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(count_lines(r.out, "editor 0: 1024 x 790"), 20);
        // The plug-in installs no X error handler of its own in the host.
        EXPECT_EQ(count_lines(r.out, "x error handler 0: kept"), 20) << r.out;
        // One window per opening, the host's own: the editor lives inside it.
        EXPECT_EQ(mapped, std::vector<std::string>(20, "quorvel_host"));
        // Nor does any window ask the server for what it refuses, such as a
        // property named by a window manager's atom that no manager made.
        EXPECT_EQ(r.err.find("X error"), std::string::npos) << r.err.substr(0, 2000);
    }
}

TEST(HostWindows, WithoutADisplayTheHostConnectsToNoXServer)
{
    // scripts/setup installs it: a machine set up without it fails here
    // rather than passing over what is tested.
    const std::string strace = "/usr/bin/strace";
    ASSERT_TRUE(fs::exists(strace)) << "needs strace (scripts/setup installs it)";
    const Scratch_folder scratch(host_scratch(), "no_display");
    const fs::path trace = scratch.path() / "host.trace";
    // runTool leaves DISPLAY out of the host's environment. A sanitizer's leak check
    // cannot run under a tracer and would fail the host: it is not what is tested here.
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && *given != '\0')
        asan = std::string("ASAN_OPTIONS=") + given + ":detect_leaks=0";
    const ToolResult r = runTool(strace, { "-f", "-qq", "-e", "trace=connect", "-E", asan, "-o", trace.string(),
                                           host, durivu, "90 3C 64", "1:80 3C 00" });
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_NE(r.out.find(": 90 3C 64"), std::string::npos) << r.out;
    std::ifstream in(trace);
    ASSERT_TRUE(in.good()) << "strace wrote no trace";
    std::string line;
    while (std::getline(in, line)) {
        // The X server's socket (":0" is /tmp/.X11-unix/X0) or its TCP port.
        EXPECT_EQ(line.find("X11-unix"), std::string::npos) << line;
        EXPECT_EQ(line.find("htons(6000)"), std::string::npos) << line;
    }

    // An editor cannot be shown without one: said plainly, nothing opened.
    const ToolResult editor = runTool(host, { "--editor", "0.2", durivu });
    EXPECT_EQ(editor.status, 2);
    EXPECT_NE(editor.err.find("DISPLAY is not set"), std::string::npos) << editor.err;
    // Nor on one that cannot be opened, which JUCE's hosting would use as a
    // null connection and die.
    for (const char* name : { ":9876", "none" }) {
        const ToolResult bad = runTool("/usr/bin/env", { std::string("DISPLAY=") + name, host, "--editor", "0.2", durivu });
        EXPECT_EQ(bad.status, 2) << name;
        EXPECT_NE(bad.err.find(std::string("DISPLAY \"") + name + "\" cannot be opened"), std::string::npos) << bad.err;
    }
}
