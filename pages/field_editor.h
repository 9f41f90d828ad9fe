#pragma once
// The text fields of the pages. A field shows its value from the start, so a
// number too long for its box shows its leading digits ("0.8000" of
// "0.800000"), not its last ones. A path field shows only the name of the file
// or folder it holds, the whole path being in its tooltip, and the whole path
// again while the user edits it. A line of text lies whole within the field's
// height, descenders and underscores included, and a path field at rest draws
// its whole name, narrower (at worst smaller too) where the field is short.
//
// The field's value is full_text(): what the user types while editing, and
// otherwise the last value shown, whatever part of it shows. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class Field_editor : public juce::TextEditor
{
public:
    // `description`: the tooltip, to which a path field adds its path.
    Field_editor(const juce::String& component_name, bool path_field, const juce::String& description);

    // Shows a value; with `notify`, a change message follows, as after
    // setText(value, true).
    void show(const juce::String& value, bool notify);
    juce::String full_text() const;
    bool is_path_field() const { return path; }

    // The last part of a path ("ttyUSB0" of "/dev/ttyUSB0"; "chords" of
    // "/home/a/chords/"), or the text itself when it has none.
    static juce::String name_of(const juce::String& path);

    // Editing begins with the user's first click or key in the field, not
    // with the focus alone: a tab brought to the front hands it to its first
    // field without the user asking for anything.
    void mouseDown(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusLost(FocusChangeType) override;
    void resized() override;

private:
    const bool path;
    const juce::String description;
    juce::String value;
    bool editing = false;

    void begin_editing();
    juce::String at_rest(const juce::String& v) const;
    void show_at_rest(bool notify);
    void fit_text();
};
