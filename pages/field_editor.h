#pragma once
// The text fields of the pages. A field shows its value from the start, its
// line centred in the field's height, descenders and underscores included.
// A number box is as wide as its numbers (the layout sees to it). A path field
// at rest shows as much of the path's end as fits at the field's usual font
// size: the whole path, or its last folders behind an ellipsis, and always the
// file's or folder's name, whole unless the name alone is wider than the
// field; the whole path is in its tooltip, and again in the field while the
// user edits it. A field at rest shows no caret: the focus alone (Tab passing
// through the page, the window given the focus back) would put one over the
// first letter.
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
    // From the user's first click or key in the field until it loses the focus.
    bool is_editing() const { return editing; }

    // The last part of a path ("ttyUSB0" of "/dev/ttyUSB0"; "chords" of
    // "/home/a/chords/"), or the text itself when it has none.
    static juce::String name_of(const juce::String& path);

    // What a path field `room` pixels wide shows of `path` in `font`: the path
    // when it fits; else an ellipsis and the path from the first of its
    // folders after which the rest fits ("…/tunings/List.temper"); else its
    // name; and a name wider than the room alone gives way in its middle,
    // keeping its start and its end.
    static juce::String path_shown(const juce::String& path, const juce::Font& font, float room);

    // Editing begins with the user's first click or key in the field, not
    // with the focus alone: Tab passing through, or the window given the focus
    // back, asks for nothing yet.
    void mouseDown(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusLost(FocusChangeType) override;
    void resized() override;

private:
    const bool path;
    const juce::String description;
    juce::String value;
    juce::String shown; // what the field shows at rest
    bool editing = false;

    void begin_editing();
    juce::Font line_font() const;
    float text_room() const;
    juce::String at_rest() const;
    void show_at_rest(bool notify);
    void fit_text();
};
