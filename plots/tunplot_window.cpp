// Where the pitch plot finds its window.
#include "plots/tunplot.h"

juce::Component* Tunplot::Window() const
{
    return nullptr;
}

int Tunplot::Window_mode() const
{
    return 0;
}

void Tunplot::Repaint_window()
{
}
