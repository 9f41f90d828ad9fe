#include "compose/markov_window.h"

#include "compose/markov.h"

namespace {

// The grid fills the window's content; the canvas takes its size before each
// paint, and a press is kept for the paint it asks for.
class Grid_view : public juce::Component
{
public:
    explicit Grid_view(Markov& m) : markov(m) { setSize(400, 400); }

    void paint(juce::Graphics& g) override
    {
        markov.canvas.x = 0;
        markov.canvas.y = 0;
        markov.canvas.w = getWidth();
        markov.canvas.h = getHeight();
        markov.Draw_plugins(g);
    }

    void mouseDown(const juce::MouseEvent& e) override
    {
        markov.canvas.w = getWidth();
        markov.canvas.h = getHeight();
        if (markov.Click_grid(e.x, e.y))
            repaint();
    }

private:
    Markov& markov;
};

} // namespace

TCanvas_Markov_Draw_plugins::TCanvas_Markov_Draw_plugins(Markov& markov, const juce::String& title,
                                                         bool addToDesktop)
    : juce::DocumentWindow(title, juce::Colours::lightgrey, juce::DocumentWindow::allButtons, addToDesktop)
{
    setContentOwned(new Grid_view(markov), true);
    setResizable(true, true);
    setUsingNativeTitleBar(true);
}

TCanvas_Markov_Draw_plugins::~TCanvas_Markov_Draw_plugins() = default;

void TCanvas_Markov_Draw_plugins::closeButtonPressed()
{
    if (on_close)
        on_close();
}

juce::Component& TCanvas_Markov_Draw_plugins::grid()
{
    return *getContentComponent();
}
