#include "pages/field_editor.h"

#include <cmath>

Field_editor::Field_editor(const juce::String& component_name, bool path_field, const juce::String& tooltip)
    : juce::TextEditor(component_name), path(path_field), description(tooltip)
{
    if (description.isNotEmpty())
        setTooltip(description);
    setCaretVisible(false);
}

juce::String Field_editor::name_of(const juce::String& p)
{
    const juce::String trimmed = p.endsWithChar('/') ? p.trimCharactersAtEnd("/") : p;
    const juce::String name = trimmed.fromLastOccurrenceOf("/", false, false);
    return name.isEmpty() ? p : name;
}

juce::String Field_editor::path_shown(const juce::String& p, const juce::Font& font, float room)
{
    auto fits = [&](const juce::String& s) { return font.getStringWidthFloat(s) <= room; };
    if (p.isEmpty() || fits(p))
        return p;
    const juce::String ellipsis = juce::String::charToString(0x2026);
    // A folder's own closing slash is no folder to drop.
    const int last = p.endsWithChar('/') ? p.length() - 1 : p.length();
    for (int slash = p.indexOfChar(1, '/'); slash >= 0 && slash < last; slash = p.indexOfChar(slash + 1, '/'))
    {
        const juce::String s = ellipsis + p.substring(slash);
        if (fits(s))
            return s;
    }
    const juce::String name = name_of(p);
    if (fits(name))
        return name;
    // The most characters of the name, its start and its end (where the
    // extension is), that fit around an ellipsis.
    int kept = 0;
    for (int lo = 1, hi = name.length() - 1; lo <= hi;)
    {
        const int n = (lo + hi) / 2;
        if (fits(name.substring(0, n - n / 2) + ellipsis + name.substring(name.length() - n / 2)))
        {
            kept = n;
            lo = n + 1;
        }
        else
            hi = n - 1;
    }
    return name.substring(0, kept - kept / 2) + ellipsis + name.substring(name.length() - kept / 2);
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

juce::String Field_editor::at_rest() const { return path ? path_shown(value, line_font(), text_room()) : value; }

// Text put in by other means than the user's keys (a program, a paste through
// the toolkit) is the value as well: what shows differs from the part of the
// value the field would show.
juce::String Field_editor::full_text() const
{
    if (editing)
        return getText();
    const juce::String text = getText();
    return text == shown ? value : text;
}

void Field_editor::show_at_rest(bool notify)
{
    setCaretVisible(false);
    shown = at_rest();
    setText(shown, notify);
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
    setCaretVisible(true);
    if (path)
    {
        setText(value, false);
        fit_text();
        moveCaretToEnd();
    }
}

void Field_editor::resized()
{
    // A path at rest shows what its new width holds.
    if (path && ! editing && getText() == shown)
    {
        shown = at_rest();
        if (shown != getText())
        {
            setText(shown, false);
            setCaretPosition(0);
        }
    }
    fit_text();
    juce::TextEditor::resized();
}

// JUCE puts a line of its text editor's font four pixels under the border,
// which in a field 20 high leaves the descenders and underscores below the
// field's edge: the line is centred in the height instead, in a font no
// taller than it.
juce::Font Field_editor::line_font() const
{
    constexpr float usual_height = 14.0f; // JUCE's text editor font
    const int inner = getHeight() - getBorder().getTopAndBottom();
    return getFont().withHeight(juce::jlimit(1.0f, usual_height, static_cast<float>(inner))).withHorizontalScale(1.0f);
}

// The text's room before the field scrolls: inside the border and the left
// indent, less the caret's pixels at the end of a line.
float Field_editor::text_room() const
{
    return static_cast<float>(getWidth() - getBorder().getLeftAndRight() - getLeftIndent() - 2);
}

void Field_editor::fit_text()
{
    const int inner = getHeight() - getBorder().getTopAndBottom();
    if (inner <= 0)
        return;
    const juce::Font font = line_font();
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
