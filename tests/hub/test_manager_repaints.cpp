// The manager's trace of the plot repaints it asks for, on a real editor whose
// ticks the test runs by hand.

#include <string>

#include "hub_fixture.h"
#include "plots/netplot.h"
#include "plots/tunplot.h"

class ManagerRepaints : public Editor_test {
protected:
    void SetUp() override
    {
        Editor_test::SetUp();
        p->Stop_manager_timer();
        // Settle: the first ticks copy every setting.
        for (int i = 0; i < 3; ++i)
            p->manager->Loop_manager();
        Pump();
    }

    // What one tick prints with the plots' requests and the trace switch given.
    std::string Tick(int tunplot_redraw, int netplot_redraw, int verbose)
    {
        p->tunplot->redraw = tunplot_redraw;
        p->netplot->redraw = netplot_redraw;
        p->manager->verbose = verbose;
        Capture out;
        p->manager->Loop_manager();
        p->manager->verbose = 0;
        return out.out();
    }

    static int Count(const std::string& text, const std::string& line)
    {
        int n = 0;
        for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
            ++n;
        return n;
    }
};

TEST_F(ManagerRepaints, EachRequestedPlotRepaintIsToldOncePerTickWithTheTraceOn)
{
    ASSERT_NE(com->Tunplot_Dessin_window, nullptr);
    ASSERT_NE(com->Netplot_Dessin_window, nullptr);
    struct Case {
        int tunplot_redraw, netplot_redraw, verbose;
        int tunplot_lines, netplot_lines;
    };
    // The lattice plot asks with 2 as well as 1.
    const Case cases[] = {
        { 0, 0, 1, 0, 0 }, { 1, 0, 1, 1, 0 }, { 0, 1, 1, 0, 1 },
        { 0, 2, 1, 0, 1 }, { 1, 1, 1, 1, 1 }, { 1, 1, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tunplot " << c.tunplot_redraw << ", netplot " << c.netplot_redraw
                                        << ", verbose " << c.verbose);
        const std::string printed = Tick(c.tunplot_redraw, c.netplot_redraw, c.verbose);
        EXPECT_EQ(Count(printed, "ask for tunplot-repaint()"), c.tunplot_lines) << printed;
        EXPECT_EQ(Count(printed, "ask for netplot-repaint()"), c.netplot_lines) << printed;
    }
    // The painters clear the requests, the manager does not: until they
    // paint, every tick asks again.
    std::string twice = Tick(1, 1, 1);
    p->manager->verbose = 1;
    {
        Capture out;
        p->manager->Loop_manager();
        twice += out.out();
    }
    p->manager->verbose = 0;
    EXPECT_EQ(Count(twice, "ask for tunplot-repaint()"), 2) << twice;
    EXPECT_EQ(Count(twice, "ask for netplot-repaint()"), 2) << twice;
}

TEST_F(ManagerRepaints, APlotWithoutAWindowIsNeitherRepaintedNorTold)
{
    // Two clicks on each plot's button: to the desktop, then no window.
    for (const char* binding : { "Tunplot_Dessin", "Netplot_Dessin" })
        for (int click = 0; click < 2; ++click) {
            static_cast<juce::Button*>(com->slot(binding).widget())->triggerClick();
            Pump();
        }
    ASSERT_EQ(com->Tunplot_Dessin_window, nullptr);
    ASSERT_EQ(com->Netplot_Dessin_window, nullptr);
    const std::string printed = Tick(1, 1, 1);
    EXPECT_EQ(printed.find("ask for"), std::string::npos) << printed;
}
