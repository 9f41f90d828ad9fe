#include "pages/page_root.h"

#include "hub/com.h"

Page_VQ_0::Page_VQ_0(Com* com) : Tab_page(com, 0) { build(); }

void Page_VQ_0::make_window(const quorvel_pages::Row& row)
{
    // Each plot starts as a panel of this page, made right after its button
    // by the first step of the hub's cycle of that plot.
    const std::string_view binding = row.binding;
    if (binding == "Tunplot_Dessin")
        p_com->Show_Hide_Window_Tunplot_Dessin();
    else if (binding == "Netplot_Dessin")
        p_com->Show_Hide_Window_Netplot_Dessin();
}

void Page_VQ_0::resized()
{
    Tab_page::resized();
    // Each plot window keeps its place only while it exists and is embedded
    // in this page.
    struct Place
    {
        const char* binding;
        int x;
    };
    for (auto [binding, x] : {Place {"Tunplot_Dessin", 12}, Place {"Netplot_Dessin", 524}})
        if (juce::Component** w = p_com->slot(binding).window(); w != nullptr && *w != nullptr
                                                                  && (*w)->getParentComponent() == this)
            (*w)->setBounds(x, 60, 500, 400);
}
