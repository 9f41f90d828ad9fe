// Where the pitch plot finds its window: through the hub, while an editor is open.
#include "hub/com.h"
#include "plots/tunplot.h"
#include "plots/windows.h"

juce::Component* Tunplot::Window() const
{
    return p_com != nullptr ? p_com->Tunplot_Dessin_window : nullptr;
}

int Tunplot::Window_mode() const
{
    auto* w = dynamic_cast<TCanvas_Tunplot_Dessin*>(Window());
    return w != nullptr ? w->mode : 0;
}

void Tunplot::Repaint_window()
{
    if (juce::Component* w = Window())
        w->repaint();
}
