#pragma once
// The editor's root page: the instance's input channel, its colour and the
// reset of every note, and the places of the two plot panels. The tab pages
// come under it.

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

class Com;

class Page_VQ_0 : public juce::Component {
public:
    explicit Page_VQ_0(Com* com);
    ~Page_VQ_0() override;

    void resized() override;

    Com* p_com;
    // Where the pitch plot's and the lattice plot's panels sit.
    static juce::Rectangle<int> tunplot_place() { return { 12, 60, 500, 400 }; }
    static juce::Rectangle<int> netplot_place() { return { 524, 60, 500, 400 }; }

private:
    std::vector<std::unique_ptr<juce::Component>> owned;
};
