#include "plugin/PluginEditor.h"

#include "compose/markov.h"
#include "compose/musician.h"
#include "hub/com.h"
#include "hub/manager.h"
#include "plugin/PluginProcessor.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "tuning/tuning.h"

Editor::Editor(Processor& p) : juce::AudioProcessorEditor(p), processor(p)
{
    p_com = new Com(this, processor.tuning, processor.quorvel, processor.manager, nullptr, processor.tunplot, nullptr,
                    processor.markov, processor.musician, processor.edsyn, processor.midi);
    processor.p_com = p_com;
    processor.edsyn->p_com = p_com;
    processor.midi->p_com = p_com;

    processor.tuning->af_temperament();
    processor.tuning->af_opt_ondrix();
    // The widgets of the sound selection show the lists of the chosen
    // synthesizer and of the saved sound.
    processor.midi->af_choix_synthe();
    processor.edsyn->Reselect_saved_sound(processor.edsyn->choix_PC);

    for (juce::Slider* s : { p_com->EdSyn_choix_reverb, p_com->EdSyn_choix_chorus })
        if (s != nullptr) {
            s->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
            s->setInterceptsMouseClicks(false, false);
        }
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
