// The tree of the 46 pages: numbers follow a depth-first walk of the tabs, so
// the tabs of a host are the pages it hosts in increasing order.

#include "pages/page_rows.h"

#include <array>

namespace quorvel_pages
{
namespace
{
// One page of the tree: the tab title its host gives it and the host's page number; the entry's
// place in the array is the page's number.
struct Tree_entry
{
    const char* title;
    int host;
};

// Indexed by page number. Every host here has a smaller number than the pages it holds, and the
// digits in the titles do not order the tabs: host 20 shows 21 to 25 in that order, "3 Window" and
// "3 Window2" included. Titles may repeat under different hosts, as "1 Temperaments" does for
// pages 1, 11 and 14.
constexpr std::array<Tree_entry, n_pages> tree = {{
    {"", -1},                          // 0 root
    {"1 Temperaments", 0},             // 1
    {"1 Settings", 1},                 // 2
    {"2 Chords", 1},                   // 3
    {"1 Save/Load", 3},                // 4
    {"2 Change chord", 3},             // 5
    {"3 Audio in", 0},                 // 6
    {"3 Slide flute", 6},              // 7
    {"3 Audio out", 0},                // 8
    {"5 External Connection", 0},      // 9
    {"7 Advanced", 0},                 // 10
    {"1 Temperaments", 10},            // 11
    {"5 Edit", 11},                    // 12
    {"8 For developpers", 0},          // 13
    {"1 Temperaments", 13},            // 14
    {"1 Settings", 14},                // 15
    {"2 Chords", 14},                  // 16
    {"2 Change chord", 16},            // 17
    {"3 Display settings", 14},        // 18
    {"1 Tunplot", 18},                 // 19
    {"2 Netplot", 18},                 // 20
    {"1 Display", 20},                 // 21
    {"2 Dynamics", 20},                // 22
    {"3 Window", 20},                  // 23
    {"3 Window2", 20},                 // 24
    {"4 Colors", 20},                  // 25
    {"3 Monitor", 14},                 // 26
    {"4 Sustain", 14},                 // 27
    {"7 Effects", 14},                 // 28
    {"3 Pitch adjust", 28},            // 29
    {"7 Extra", 14},                   // 30
    {"8 Print_Record", 14},            // 31
    {"2 Midi", 13},                    // 32
    {"2 Midi out", 32},                // 33
    {"1 External Synthe", 33},         // 34
    {"2 Transform midi out", 33},      // 35
    {"EWI control", 33},               // 36
    {"3 Audio", 13},                   // 37
    {"1 Audio in", 37},                // 38
    {"2 Pitch detection", 38},         // 39
    {"3 Slide flute", 38},             // 40
    {"2 Audio out", 37},               // 41
    {"4 Markov automate", 13},         // 42
    {"5 External Connection", 13},     // 43
    {"9 Verbose", 13},                 // 44
    {"9 VerboseMM", 13},               // 45
}};

// Asks the three groups in turn and keeps the first non-empty answer, so a page with rows in two
// groups gets those of the earlier one. A page in none of them gets the empty span that
// rows_dev_midi returns.
std::span<const Row> rows_of(int page)
{
    if (auto r = rows_user(page); ! r.empty())
        return r;
    if (auto r = rows_dev_temper(page); ! r.empty())
        return r;
    return rows_dev_midi(page);
}

// Built once from the tree and the row groups. It holds the info of each page and, for each host,
// a fixed row of up to n_pages tab numbers whose used length is kept in n_tabs.
struct Tables
{
    std::array<Page_info, n_pages> info {};
    std::array<std::array<int, n_pages>, n_pages> tabs {};
    std::array<int, n_pages> n_tabs {};

    // Walks the pages in increasing number, so each host's tab list fills in increasing order,
    // which is the order tabs_of hands on.
    Tables()
    {
        for (int n = 0; n < n_pages; ++n)
        {
            auto& p = info[(size_t) n];
            p.number = n;
            p.title = tree[(size_t) n].title;
            p.host = tree[(size_t) n].host;
            p.rows = rows_of(n);
            // Only these two pages get a tabs_y; every other page keeps 0.
            if (n == 0)
                p.tabs_y = 470; // under the two plots
            else if (n == 20)
                p.tabs_y = 40; // under its own row of widgets
            // The root's host is -1, so the root is no page's tab.
            if (p.host >= 0)
            {
                auto h = (size_t) p.host;
                tabs[h][(size_t) n_tabs[h]++] = n;
            }
        }
    }
};

// A function-local static: the tables are built on first use, and C++ runs that first construction
// once, even with concurrent callers.
const Tables& tables()
{
    static const Tables t;
    return t;
}
} // namespace

// A number outside 0 to 45 falls back to the root page, so page_info(46) and page_info(-1) both
// return page 0's entry.
const Page_info& page_info(int number)
{
    return tables().info[(size_t) (number >= 0 && number < n_pages ? number : 0)];
}

// Out of range gives an empty span. The span points into the static tables, so it stays valid
// after the call; a page that hosts nothing, such as 2, gets a span of length 0.
std::span<const int> tabs_of(int page)
{
    if (page < 0 || page >= n_pages)
        return {};
    const auto& t = tables();
    return {t.tabs[(size_t) page].data(), (size_t) t.n_tabs[(size_t) page]};
}

// The counts follow the kinds listed in page_rows.h: a widget between two labels counts 3, a
// button or colour button with its one label counts 2, and a link alone counts 1.
int component_count(const Row& row)
{
    switch (row.kind)
    {
    case Kind::Combo:
    case Kind::Slider:
    case Kind::Slider2:
    case Kind::Gauge:
    case Kind::Toggle:
    case Kind::Text:
    case Kind::File:
        return 3;
    case Kind::Button:
    case Kind::WindowButton:
    case Kind::Colour:
        return 2;
    case Kind::Link:
        return 1;
    }
    // Reached only for a kind value outside the enumeration.
    return 0;
}

} // namespace quorvel_pages
