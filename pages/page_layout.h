#pragma once
// Where the objects of each row go. Pages have fixed bounds that follow one
// rule: rows 20 high at y = 10 + 30 * line, each filled from x = 12 with one
// group per binding, the widths taken from the texts (8 pixels a character);
// a path field then takes the room its line leaves up to `page_right`.

#include "pages/page_rows.h"

#include <vector>

namespace quorvel_pages
{

struct Bounds
{
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Bounds&) const = default;
};

struct Row_bounds
{
    Bounds label;     // the label before the widget (File: its caption)
    Bounds editor;    // File only: the text editor between caption and button
    Bounds widget;
    Bounds label2;    // the label after the widget
    int box = 0;      // sliders: the width of the text box at the widget's right
};

// One entry per row, in the rows' order.
std::vector<Row_bounds> layout_rows(std::span<const Row> rows);

// The right end of a page's lines. The deepest pages, four tab levels down
// with a pixel of outline on each side at each level, are 1016 wide: their
// lines end as far from their right edge as they start from their left.
constexpr int page_right = 1024 - 2 * 4 - 12;

// A caption before its widget is this much wider than its text's 8 pixels a
// character, which some texts need whole ("name:"), with its text clear of
// the widget; the gap after the group is as much narrower, so that the groups
// of a line keep their places.
constexpr int caption_pad = 10;

constexpr int text_width(const char* s)
{
    int n = 0;
    while (s != nullptr && s[n] != '\0')
        ++n;
    return 8 * n;
}

} // namespace quorvel_pages
