/*
 * Creates the numbered pages for the hub and gives page 8 its notice line. make_page turns a
 * number from 1 to 45 into its page class, whose constructor builds the page from its rows.
 * Page_VQ_8 reads its notice from the sound engine once, while it is constructed, and paint draws
 * it only when it is not empty.
 */
#include "pages/pages.h"

#include "hub/com.h"
#include "sound/edsyn.h"

// Without a p_edsyn the notice is built from "" and, being const, stays empty.
Page_VQ_8::Page_VQ_8(Com* com)
    : Tab_page(com, 8),
      notice(juce::String::fromUTF8(com->p_edsyn != nullptr ? com->p_edsyn->Sound_set_notice().c_str() : ""))
{
    build();
}

void Page_VQ_8::paint(juce::Graphics& g)
{
    if (notice.isEmpty())
        return;
    // Under the row of the sound's widgets, across the page.
    g.setColour(juce::Colours::orange);
    g.setFont(15.0f);
    // Inset 12 pixels on each side and 60 high, in at most 3 lines, with no horizontal squeezing
    // (minimum scale 1.0).
    g.drawFittedText(notice, 12, 40, getWidth() - 24, 60, juce::Justification::topLeft, 3, 1.0f);
}

// Numbers without a case, the root's 0 included, trip the assertion in debug builds and return
// nullptr.
std::unique_ptr<Tab_page> make_page(int n, Com* com)
{
    switch (n)
    {
#define QUORVEL_MAKE(k)                                                                                              \
    case k: return std::make_unique<Page_VQ_##k>(com);
        QUORVEL_MAKE(1) QUORVEL_MAKE(2) QUORVEL_MAKE(3) QUORVEL_MAKE(4) QUORVEL_MAKE(5) QUORVEL_MAKE(6)
        QUORVEL_MAKE(7) QUORVEL_MAKE(8) QUORVEL_MAKE(9) QUORVEL_MAKE(10) QUORVEL_MAKE(11) QUORVEL_MAKE(12)
        QUORVEL_MAKE(13) QUORVEL_MAKE(14) QUORVEL_MAKE(15) QUORVEL_MAKE(16) QUORVEL_MAKE(17) QUORVEL_MAKE(18)
        QUORVEL_MAKE(19) QUORVEL_MAKE(20) QUORVEL_MAKE(21) QUORVEL_MAKE(22) QUORVEL_MAKE(23) QUORVEL_MAKE(24)
        QUORVEL_MAKE(25) QUORVEL_MAKE(26) QUORVEL_MAKE(27) QUORVEL_MAKE(28) QUORVEL_MAKE(29) QUORVEL_MAKE(30)
        QUORVEL_MAKE(31) QUORVEL_MAKE(32) QUORVEL_MAKE(33) QUORVEL_MAKE(34) QUORVEL_MAKE(35) QUORVEL_MAKE(36)
        QUORVEL_MAKE(37) QUORVEL_MAKE(38) QUORVEL_MAKE(39) QUORVEL_MAKE(40) QUORVEL_MAKE(41) QUORVEL_MAKE(42)
        QUORVEL_MAKE(43) QUORVEL_MAKE(44) QUORVEL_MAKE(45)
#undef QUORVEL_MAKE
    default: jassertfalse; return nullptr;
    }
}
