#pragma once
// The one pattern of every page of the editor's tab tree. A page builds the
// widgets of its rows (page_rows.h), stores each in the hub under its binding's
// name, lays them out by the rule of page_layout.h and, for a host page, builds
// its tabbed component with every page it holds, depth first: when the root's
// constructor returns the whole tree exists.
//
// Widgets are not members: the hub holds them (its members named after the
// bindings) and the page deletes them, in creation order, when it goes.
//
// The keyboard goes only to a control the musician clicked or reached with
// Tab: a click on a caption, a slider's value box, a page's empty part, a tab
// or a gauge hands it to no control, and takes it from the one that held it
// (the root page, which uses no key, holds it then).
//
// Message thread only. Pages own no timer, lock, file or thread.

#include "pages/custom_tab_look_and_feel.h"
#include "pages/page_rows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class Com;

class Tab_page : public juce::Component
{
public:
    ~Tab_page() override;

    void paint(juce::Graphics&) override {}
    void resized() override;

    int page_number() const { return number; }

    // Moves the keyboard with Tab as JUCE's traverser does, but names no
    // control to take it when a page, a tab or a label is asked to.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    // The root, holding the keyboard for no control, passes every key on but
    // Tab, which goes to the first control (Shift+Tab: the last).
    bool keyPressed(const juce::KeyPress&) override;

    Com* p_com = nullptr;
    juce::TabbedComponent* tabs = nullptr; // host pages only
    CustomTabLookAndFeel tab_look_and_feel;

protected:
    // Registers the page in the hub and writes the start trace.
    Tab_page(Com* com, int page_number);

    // Builds the page's rows, then (a host page) its tabbed component with
    // every page it holds, then writes the end trace. Called by the most
    // derived constructor, so that make_window reaches its override.
    void build();

    // Called right after a window button, for the page to make that binding's
    // window (the root page embeds its plots; other windows open on a click).
    virtual void make_window(const quorvel_pages::Row&) {}

private:
    const int number;
    void build_row(const quorvel_pages::Row&);
    void build_tab_host();
    void delete_row(const quorvel_pages::Row&, juce::Component* made);
    // The widget each row made (or null), in row order.
    std::vector<juce::Component*> widgets;
    // The root page's: takes the keyboard from a control when a click lands
    // on anything that does not take it.
    std::unique_ptr<juce::MouseListener> click_focus;
};

// Makes page n (1 to 45) hosted by a page; the root page is made by the hub.
std::unique_ptr<Tab_page> make_page(int n, Com* com);
