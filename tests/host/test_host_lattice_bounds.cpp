// The bounds of the lattice plot on the page "3 Window2", as a user of a host
// sees them and drags them, against what the host then saves.

#include <gtest/gtest.h>

#include "host_paths.h"
#include "run_tool.h"
#include "saved_state.h"
#include "x_session.h"

#include "editor_view.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace quorvel_pages;
using namespace host_view;

namespace {

constexpr int window2_page = 24;
constexpr std::array<const char*, 3> bounds_bindings { "Netplot_x_min", "Netplot_y_min", "Netplot_z_min" };

struct Pair {
    int lo = 0, hi = 0;
    bool read = false;  // false: no pair of the slider's range looks like it
};

std::string Text(const Pair& p)
{
    return p.read ? std::to_string(p.lo) + ".." + std::to_string(p.hi) : std::string("unreadable");
}

// A slider of the page as the page builds it, showing lo | hi, drawn over the
// page's background in the look of the tabs that hold the page.
juce::Image Slider_picture(const Row& row, const Row_bounds& laid, int lo, int hi, juce::Colour background)
{
    static CustomTabLookAndFeel look;
    juce::Slider s(juce::Slider::TwoValueHorizontal, juce::Slider::TextBoxRight);
    s.setLookAndFeel(&look);
    s.setTextBoxStyle(juce::Slider::TextBoxRight, true, laid.box, 20);
    s.setRange(row.min, row.max, row.step);
    s.setMinAndMaxValues(lo, hi, juce::dontSendNotification);
    s.textFromValueFunction = [&s](double) {
        return juce::String(static_cast<int>(s.getMinValue())) + " | " + juce::String(static_cast<int>(s.getMaxValue()));
    };
    s.updateText();
    s.setBounds(0, 0, laid.widget.w, laid.widget.h);
    juce::Image img(juce::Image::RGB, laid.widget.w, laid.widget.h, true);
    juce::Graphics g(img);
    g.fillAll(background);
    s.paintEntireComponent(g, false);
    s.setLookAndFeel(nullptr);
    return img;
}

long Differing(const juce::Image& a, const juce::Image& b)
{
    long n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if ((a.getPixelAt(x, y).getARGB() & 0xFFFFFF) != (b.getPixelAt(x, y).getARGB() & 0xFFFFFF))
                ++n;
    return n;
}

// What a bound's slider shows in the editor's picture: the one pair of its
// range whose drawing matches the picture where the slider lies.
Pair Shown(const juce::Image& editor, const std::string& binding)
{
    int page = 0, b[4] = {};
    if (!widget_bounds(binding, page, b))
        return {};
    const auto rows = page_info(page).rows;
    const auto laid = layout_rows(rows);
    std::size_t i = 0;
    while (i < rows.size() && binding != rows[i].binding)
        ++i;
    const juce::Image shown = editor.getClippedImage({ b[0], b[1], b[2], b[3] }).createCopy();
    // Left of the caption: the page's background.
    const juce::Colour background = editor.getPixelAt(b[0] - laid[i].widget.x + laid[i].label.x - 4, b[1]);
    Pair best;
    long fewest = -1;
    for (int lo = static_cast<int>(rows[i].min); lo <= rows[i].max; ++lo)
        for (int hi = lo; hi <= rows[i].max; ++hi) {
            const long d = Differing(shown, Slider_picture(rows[i], laid[i], lo, hi, background));
            if (fewest < 0 || d < fewest) {
                fewest = d;
                best = { lo, hi, true };
            }
        }
    // The same toolkit draws both: a pair shown is drawn pixel for pixel.
    best.read = fewest == 0;
    if (!best.read)
        std::printf("%s: closest %d..%d, %ld pixels apart\n", binding.c_str(), best.lo, best.hi, fewest);
    return best;
}

std::array<Pair, 3> Shown_bounds(const fs::path& picture)
{
    const juce::Image editor = juce::ImageFileFormat::loadFrom(juce::File(picture.string()));
    std::array<Pair, 3> pairs;
    if (editor.isValid())
        for (std::size_t i = 0; i < bounds_bindings.size(); ++i)
            pairs[i] = Shown(editor, bounds_bindings[i]);
    return pairs;
}

// The slider's track: where the slider's x from 0 to 1 lies on the screen,
// JUCE's linear layout between the widget's left and its text box.
Point On_track(const std::string& binding, double at)
{
    int page = 0, b[4] = {};
    widget_bounds(binding, page, b);
    const auto rows = page_info(page).rows;
    const auto laid = layout_rows(rows);
    int box = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (binding == rows[i].binding)
            box = laid[i].box;
    const int track = b[2] - box;
    return { b[0] + static_cast<int>(track * at), b[1] + b[3] / 2 };
}

} // namespace

// The three bounds' sliders kept what they were built with while the lattice
// plot framed itself at each paint: they showed -2 | 2 along 5 where the plot
// drew and the project saved -1, and after a drag what was dragged. They show
// the frame the plot drew, after a drag too, and the host saves what they show.
TEST(HostLatticeBounds, TheWindow2SlidersShowTheFrameTheLatticeDrewAndTheProjectSaves)
{
    const std::string missing = cannot_work_the_editor();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    xsession::Private_display display;
    ASSERT_TRUE(display.ok()) << "no X server of the test's own";
    juce::ScopedJuceInitialiser_GUI gui;

    const fs::path dir = artefacts() / "lattice_bounds";
    fs::create_directories(dir);
    const fs::path go = dir / "go", saved = dir / "saved.state";
    fs::remove(go);
    fs::remove(saved);
    xsession::Background running(host, { "--editor", "1", "--wait-file", "1:" + go.string(), "--blocks", "2",
                                         "--save-state", saved.string(), durivu });
    ASSERT_TRUE(running.started()) << "cannot start " << host;
    ASSERT_TRUE(running.wait_for_line("waiting for ", 120)) << running.output() << running.errors();
    Screen_window view;
    ASSERT_TRUE(plugin_view(running.id(), 1024, 790, view)) << "no window of the editor's size";

    // The editor as it opens, then the page "3 Window2".
    settled_picture(view, dir / "opened.png");
    const fs::path page = dir / "window2.png";
    for (const Point& tab : tabs_to(window2_page))
        ASSERT_TRUE(click_until_changed(view, tab, page)) << "a tab's click changed nothing";
    settled_picture(view, page);
    const std::array<Pair, 3> framed = Shown_bounds(page);
    for (std::size_t i = 0; i < framed.size(); ++i)
        EXPECT_TRUE(framed[i].read) << bounds_bindings[i] << " shows no pair of its range";

    // A drag of the maximum of x_min,x_max to the end of its track: the plot
    // draws its own frame again, and the slider shows that frame.
    const Point from = On_track("Netplot_x_min", 0.8), to = On_track("Netplot_x_min", 1.0);
    const ToolResult drag = x_tool(xdotool, { "mousemove", "--sync", std::to_string(view.origin.x + from.x),
                                              std::to_string(view.origin.y + from.y), "mousedown", "1", "mousemove",
                                              "--sync", std::to_string(view.origin.x + to.x),
                                              std::to_string(view.origin.y + to.y), "mouseup", "1",
                                              // Away, so that no tooltip covers the sliders.
                                              "mousemove", "--sync", std::to_string(view.origin.x + 900),
                                              std::to_string(view.origin.y + 770) });
    EXPECT_EQ(drag.status, 0) << drag.err;
    // The manager's next tick paints the plot, and the slider follows; a
    // busy machine may take a while to get there.
    const fs::path dragged = dir / "dragged.png";
    std::array<Pair, 3> after_drag;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        settled_picture(view, dragged);
        after_drag = Shown_bounds(dragged);
        if (Text(after_drag[0]) == Text(framed[0]))
            break;
    }

    std::ofstream(go).put('\n');
    ASSERT_EQ(running.finish(), 0) << running.errors();
    const auto state = ownState(saved);
    ASSERT_NE(state, nullptr);
    const std::array<std::array<const char*, 2>, 3> attributes { { { "Netplot_x_min", "Netplot_x_max" },
                                                                   { "Netplot_y_min", "Netplot_y_max" },
                                                                   { "Netplot_z_min", "Netplot_z_max" } } };
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const Pair kept { state->getIntAttribute(attributes[i][0], -100), state->getIntAttribute(attributes[i][1], -100),
                          true };
        EXPECT_EQ(Text(after_drag[i]), Text(kept)) << bounds_bindings[i] << " after the drag";
        // Nothing sounds: the frame is the keys', the same before the drag.
        EXPECT_EQ(Text(framed[i]), Text(kept)) << bounds_bindings[i] << " as the page opened";
    }
}
