#pragma once
// The 46 page classes. Each is the page pattern of tab_page.h applied to its
// own rows; only the root page (page_root.h) adds objects of its own, and
// "3 Audio out" a line of its own.

#include "pages/page_root.h"
#include "pages/tab_page.h"

#define QUORVEL_PAGE(n)                                                                                              \
    class Page_VQ_##n final : public Tab_page                                                                        \
    {                                                                                                                \
    public:                                                                                                          \
        explicit Page_VQ_##n(Com* com) : Tab_page(com, n) { build(); }                                               \
    };

QUORVEL_PAGE(1) QUORVEL_PAGE(2) QUORVEL_PAGE(3) QUORVEL_PAGE(4) QUORVEL_PAGE(5) QUORVEL_PAGE(6) QUORVEL_PAGE(7)
QUORVEL_PAGE(9) QUORVEL_PAGE(10) QUORVEL_PAGE(11) QUORVEL_PAGE(12) QUORVEL_PAGE(13) QUORVEL_PAGE(14)
QUORVEL_PAGE(15) QUORVEL_PAGE(16) QUORVEL_PAGE(17) QUORVEL_PAGE(18) QUORVEL_PAGE(19) QUORVEL_PAGE(20) QUORVEL_PAGE(21)
QUORVEL_PAGE(22) QUORVEL_PAGE(23) QUORVEL_PAGE(24) QUORVEL_PAGE(25) QUORVEL_PAGE(26) QUORVEL_PAGE(27) QUORVEL_PAGE(28)
QUORVEL_PAGE(29) QUORVEL_PAGE(30) QUORVEL_PAGE(31) QUORVEL_PAGE(32) QUORVEL_PAGE(33) QUORVEL_PAGE(34) QUORVEL_PAGE(35)
QUORVEL_PAGE(36) QUORVEL_PAGE(37) QUORVEL_PAGE(38) QUORVEL_PAGE(39) QUORVEL_PAGE(40) QUORVEL_PAGE(41) QUORVEL_PAGE(42)
QUORVEL_PAGE(43) QUORVEL_PAGE(44) QUORVEL_PAGE(45)

#undef QUORVEL_PAGE

// "3 Audio out": the built-in synthesizer's sound, chosen by category and
// name, under which the page says in one line when the instrument's
// synthesizer found no sound set and plays nothing (the choice alone would
// look as if it played).
class Page_VQ_8 final : public Tab_page
{
public:
    explicit Page_VQ_8(Com* com);
    void paint(juce::Graphics& g) override;

    // The line under the sound; empty while the sound set is there, and in
    // the MIDI effect. Set when the editor opens.
    const juce::String notice;
};
