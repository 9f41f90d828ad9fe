#include "pages/field_editor.h"

Field_editor::Field_editor(const juce::String& component_name, bool path_field, const juce::String& tooltip)
    : juce::TextEditor(component_name), path(path_field), description(tooltip)
{
    if (description.isNotEmpty())
        setTooltip(description);
}

juce::String Field_editor::name_of(const juce::String& p)
{
    const juce::String trimmed = p.endsWithChar('/') ? p.trimCharactersAtEnd("/") : p;
    const juce::String name = trimmed.fromLastOccurrenceOf("/", false, false);
    return name.isEmpty() ? p : name;
}

void Field_editor::show(const juce::String& v, bool notify)
{
    value = v;
    if (editing)
    {
        setText(value, notify);
        return;
    }
    show_at_rest(notify);
}

juce::String Field_editor::at_rest(const juce::String& v) const { return path ? name_of(v) : v; }

// Text put in by other means than the user's keys (a program, a paste through
// the toolkit) is the value as well: what shows differs from the part of the
// value the field would show.
juce::String Field_editor::full_text() const
{
    if (editing)
        return getText();
    const juce::String shown = getText();
    return shown == at_rest(value) ? value : shown;
}

void Field_editor::show_at_rest(bool notify)
{
    setText(at_rest(value), notify);
    // The start of the text, not the caret's place at its end.
    setCaretPosition(0);
    if (path)
        setTooltip(description.isEmpty() ? value : description + "\n" + value);
}

void Field_editor::begin_editing()
{
    if (editing)
        return;
    editing = true;
    if (path)
    {
        setText(value, false);
        moveCaretToEnd();
    }
}

void Field_editor::mouseDown(const juce::MouseEvent& e)
{
    begin_editing();
    juce::TextEditor::mouseDown(e);
}

bool Field_editor::keyPressed(const juce::KeyPress& key)
{
    begin_editing();
    return juce::TextEditor::keyPressed(key);
}

void Field_editor::focusLost(FocusChangeType cause)
{
    value = full_text();
    editing = false;
    show_at_rest(false);
    juce::TextEditor::focusLost(cause);
}
