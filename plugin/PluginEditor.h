#pragma once
// The window the host shows for an instance while its editor is open. All it
// shows belongs to the hub it makes; it re-applies the settings whose widgets
// depend on the current state, and keeps the size the hub gives it.

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/x_queue.h"

class Com;
class Processor;

class Editor : public juce::AudioProcessorEditor {
public:
    explicit Editor(Processor& processor);
    ~Editor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    int verbose = 0;
    Com* p_com = nullptr;
    Processor& processor;

private:
    juce::SharedResourcePointer<juce::TooltipWindow> tooltips;
    X_queue_drain x_queue;
};
