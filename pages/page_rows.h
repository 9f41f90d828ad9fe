#pragma once
// The content of every tab page as data: one row per binding, in creation
// order. A single builder (page_builder.cpp) turns the rows of a page into its
// widgets and a single layout rule (page_layout.cpp) places them, so that the
// 46 pages differ only in their tables.
//
// Nothing here depends on JUCE or on the hub: the tables can be walked by
// tests and tools without an editor.

#include <cstddef>
#include <span>

namespace quorvel_pages
{

// What a row creates, each with the labels of its kind:
//   Combo, Slider, Slider2, Gauge   caption label, widget, empty label
//   Toggle                          empty label, toggle, caption label
//   Button, WindowButton            empty label, button (caption = its text)
//   Link                            the hyperlink alone
//   Text                            caption label, editor, empty label; or, with
//                                   caption_after, empty label, editor, caption
//                                   (a number box, or a path field with `path`)
//   File                            caption label, text editor, chooser button
//   Colour                          caption label, colour button
enum class Kind
{
    Combo,
    Toggle,
    Slider,
    Slider2,
    Gauge,
    Button,
    WindowButton,
    Link,
    Text,
    File,
    Colour
};

// What a text field's number is, as the hub writes it into the box: an int
// in decimal, a real with six decimals ("0.800000" for 0.8).
enum class Number
{
    none,
    integer,
    real
};

struct Row
{
    const char* binding = nullptr;
    Kind kind = Kind::Button;
    const char* caption = "";          // caption label, toggle caption or button text
    const char* tooltip = nullptr;     // nullptr: no tooltip is set
    // Fixed combo-box items, separated by '\n' (ids 1, 2, ...); nullptr when
    // the hub's refresh fills the box from its engine.
    const char* items = nullptr;
    // Sliders: the value given before the range (value2: a two-value slider's
    // high value), the range and step, and the increment/decrement style.
    double value = 0.0;
    double value2 = 0.0;
    double min = 0.0;
    double max = 0.0;
    double step = 1.0;
    bool incdec = false;
    bool on = false;                   // toggle state given while building
    // Text editors: component name, initial text (nullptr: none), whether
    // text changes call the hub, whether the caption comes after the editor.
    const char* name = nullptr;
    const char* text = nullptr;
    bool text_callback = false;
    bool caption_after = false;
    // A number box: its box is as wide as such a number written whole.
    Number number = Number::none;
    // The text is a path: the field shows as much of its end as fits, the
    // file's or folder's name always, and takes the room its line leaves; the
    // tooltip holds all of it.
    bool path = false;
    const char* button_text = nullptr; // File: the chooser button's text
    const char* window_title = nullptr; // WindowButton: sizes the button
    // Layout: the row of the page (y = 10 + 30 * line) and overrides of the
    // rule; -1 keeps the rule.
    int line = 0;
    int x = -1;        // start of the group
    int width = -1;    // the widget's width
    int width2 = -1;   // the width of the label after the widget
};

struct Page_info
{
    int number = 0;
    const char* title = "";            // the tab title its host gives it ("" for the root)
    int host = -1;                     // page number of the host, -1 for the root
    std::span<const Row> rows;
    // Top of the tabbed component of a host page, which fills the page from
    // there down and across. Each tab level costs its tab bar, so a nested
    // host puts its tabs right at its top: four levels under the root page,
    // a page still shows six rows inside the editor.
    int tabs_y = 0;
};

constexpr int n_pages = 46;

// The 46 pages, indexed by number. Pages are numbered depth first, so the
// pages a host holds are those naming it as host, in increasing number.
const Page_info& page_info(int number);

// The tabs of a host page, in the order its tabbed component shows them.
std::span<const int> tabs_of(int page);

// Page groups, one per source file; a page outside the group has no rows.
std::span<const Row> rows_user(int page);
std::span<const Row> rows_dev_temper(int page);
std::span<const Row> rows_dev_midi(int page);

// Objects a row creates, labels included.
int component_count(const Row& row);

} // namespace quorvel_pages
