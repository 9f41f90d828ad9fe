#include "plugin/PluginEditor.h"

#include "compose/markov.h"
#include "compose/musician.h"
#include "hub/com.h"
#include "hub/manager.h"
#include "hub/parameters.h"
#include "pages/page_root.h"
#include "plugin/PluginProcessor.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "tuning/tuning.h"

Editor::Editor(Processor& p) : juce::AudioProcessorEditor(p), processor(p)
{
    p_com = new Com(this, [](Com& com) -> std::unique_ptr<juce::Component> { return std::make_unique<Page_VQ_0>(&com); },
                    processor.tuning, processor.quorvel, processor.manager, processor.pitch, processor.tunplot, processor.netplot,
                    processor.markov, processor.musician, processor.edsyn, processor.midi);
    processor.p_com = p_com;
    processor.edsyn->p_com = p_com;
    processor.midi->p_com = p_com;

    // The sound follows the current state, restored state included, and the
    // audio side takes the built-in synthesizer's switch at the manager's next
    // tick; the opening changes no setting.
    processor.tuning->af_opt_ondrix();
    processor.midi->af_choix_synthe();
    // The host's program, unless the stored one is past what the host
    // parameter can show (a restored 128): the parameter then holds another
    // program than the instance's, which stays.
    int PC = processor.edsyn->choix_PC;
    if (processor.parameters != nullptr)
        if (const juce::AudioParameterInt* p = processor.parameters->EdSyn_choix_PC)
            if (PC >= p->getRange().getStart() && PC <= p->getRange().getEnd())
                PC = p->get();
    processor.edsyn->Reselect_saved_sound(PC);

    // Plain sliders on the user's page; they take the mouse whenever the
    // built-in synthesizer is on.
    for (juce::Slider* s : { p_com->EdSyn_choix_reverb, p_com->EdSyn_choix_chorus })
        if (s != nullptr)
            s->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    // What the instance now holds, shown as a project recalled with the
    // editor open is: the hub showed it before the sounds were re-selected.
    p_com->Show_instance();
    setSize(300, 200);
}

Editor::~Editor()
{
    processor.p_com = nullptr;
    delete p_com;
    p_com = nullptr;
}

void Editor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(juce::Colours::white);
    g.setFont(15.0f);
}

void Editor::resized()
{
    if (p_com != nullptr)
        p_com->resized();
}
