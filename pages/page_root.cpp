#include "pages/page_root.h"

#include <iostream>

#include "hub/com.h"
#include "pages/colour_change_button.h"

Page_VQ_0::Page_VQ_0(Com* com) : p_com(com)
{
    if (p_com->verbose >= 1)
        std::cout << "Page_VQ_0()" << std::endl;
    p_com->pages[0] = this;

    auto keep = [this](auto* w) {
        owned.emplace_back(w);
        addAndMakeVisible(w);
        return w;
    };

    auto* ch_in = keep(new juce::ComboBox("ch_in"));
    for (int ch = 1; ch <= 16; ++ch)
        ch_in->addItem(juce::String(ch), ch);
    ch_in->onChange = [this] { p_com->Process_message_Tuning_ch_in(); };
    p_com->Tuning_ch_in = ch_in;
    auto* ch_label = keep(new juce::Label("ch_in_label", "channel in:"));
    ch_label->attachToComponent(ch_in, true);
    p_com->Tuning_ch_in_label = ch_label;

    auto* col = keep(new ColourChangeButton("colour"));
    col->setButtonText("colour");
    col->p_com = p_com;
    col->callback = &Com::Process_message_Tuning_col;
    p_com->Tuning_col = col;

    auto* reset = keep(new juce::TextButton("Reset all notes"));
    reset->onClick = [this] { p_com->Process_message_Manager_Reset_all_notes(); };
    p_com->Manager_Reset_all_notes = reset;

    if (p_com->verbose >= 1)
        std::cout << "end of Page_VQ_0()" << std::endl;
}

Page_VQ_0::~Page_VQ_0()
{
    // Children go before the members that pointed at them would dangle.
    removeAllChildren();
    owned.clear();
}

void Page_VQ_0::resized()
{
    if (p_com->Tuning_ch_in != nullptr)
        p_com->Tuning_ch_in->setBounds(100, 16, 70, 24);
    if (p_com->Tuning_col != nullptr)
        p_com->Tuning_col->setBounds(180, 16, 80, 24);
    if (p_com->Manager_Reset_all_notes != nullptr)
        p_com->Manager_Reset_all_notes->setBounds(270, 16, 120, 24);
}
