#include "pages/field_editor.h"

#include <cmath>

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
    fit_text();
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
        fit_text();
        moveCaretToEnd();
    }
}

void Field_editor::resized()
{
    fit_text();
    juce::TextEditor::resized();
}

// JUCE puts a line of its text editor's font four pixels under the border,
// which in a field 20 high leaves the descenders and underscores below the
// field's edge: the line is centred in the height instead, in a font no
// taller than it. A path at rest that is wider than the field is drawn
// narrower, down to `narrowest` of its width, and smaller beyond that, so
// that the name shows whole; only a name too long to be read even so (about
// 40 characters in a field of the pages) is cut, its tooltip holding it all.
void Field_editor::fit_text()
{
    constexpr float usual_height = 14.0f; // JUCE's text editor font
    constexpr float narrowest = 0.6f;
    constexpr float smallest = 9.0f;
    const auto border = getBorder();
    const int inner = getHeight() - border.getTopAndBottom();
    if (inner <= 0)
        return;
    juce::Font font = getFont().withHeight(juce::jmin(usual_height, static_cast<float>(inner)))
                          .withHorizontalScale(1.0f);
    if (path && ! editing)
    {
        // The caret's pixel after the text, as at the end of a line typed.
        const float room = static_cast<float>(getWidth() - border.getLeftAndRight() - getLeftIndent() - 2);
        const float wide = font.getStringWidthFloat(getText());
        if (room > 0.0f && wide > room)
        {
            const float squeeze = room / wide;
            const float scale = juce::jmax(squeeze, narrowest);
            font = font.withHeight(juce::jmax(smallest, font.getHeight() * squeeze / scale)).withHorizontalScale(scale);
        }
    }
    setIndents(getLeftIndent(), juce::jmax(0, (inner - juce::roundToInt(std::ceil(font.getHeight()))) / 2));
    applyFontToAllText(font);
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
