#include "pages/tab_page.h"

#include "hub/com.h"
#include "pages/colour_change_button.h"
#include "pages/field_editor.h"
#include "pages/page_layout.h"
#include "tuning/outside_editor.h"
#include "tuning/print.h"

#include <string_view>

using quorvel_pages::Kind;
using quorvel_pages::Row;

namespace
{
// The root page's "Help" link: the user's guide that the loaded bundle
// carries, opened by the desktop's opener started directly, never through
// the shell that JUCE's own browser launch uses (a bundle installed under a
// name with quotes in it would otherwise be a command).
class Help_link : public juce::HyperlinkButton
{
public:
    Help_link(const juce::String& caption, const std::string& page)
        : juce::HyperlinkButton(caption, juce::URL(juce::String::fromUTF8(Guide_url(page, "").c_str()))), page(page)
    {
    }

    void clicked() override { Open_guide(page, ""); }

private:
    std::string page;
};

using Com_function = void (Com::*)();

// The hub's read function of every binding, by name, from the one table of
// bindings: callbacks call the member function itself.
Com_function process_function(std::string_view name)
{
    struct Entry
    {
        std::string_view name;
        Com_function f;
    };
    static const Entry table[] = {
#define QV_BINDING(engine, setting, kind) {#engine "_" #setting, &Com::Process_message_##engine##_##setting},
#include "hub/bindings.def"
#undef QV_BINDING
    };
    for (const auto& e : table)
        if (e.name == name)
            return e.f;
    jassertfalse; // a row names a binding the hub does not have
    return nullptr;
}

// Pixels between a caption's text and its widget: JUCE's own label border.
constexpr int caption_clearance = 5;

juce::String page_name(int n) { return "Page_VQ_" + juce::String(n) + "()"; }

// The items of a fixed list are one string, '\n' between them.
juce::StringArray items_of(const char* items)
{
    juce::StringArray a;
    a.addTokens(juce::String::fromUTF8(items), "\n", "");
    return a;
}

// JUCE hands the keyboard that a component with no use for it is asked to
// take (a clicked caption or value box, a clicked page, a tab brought to the
// front) to the first control of the nearest page, where Return, space or an
// arrow then ticks, presses or chooses what the musician never touched. No
// control is named here, so the keyboard stays where it was.
class No_default_focus final : public juce::KeyboardFocusTraverser
{
public:
    juce::Component* getDefaultComponent(juce::Component*) override { return nullptr; }
};

// A click on what takes no keyboard leaves no control holding it: the root
// page takes it; a click on a control, or inside one (a list's text, a
// field's lines), leaves it there. Called after the toolkit has given the
// keyboard to what was clicked.
class Click_focus final : public juce::MouseListener
{
public:
    explicit Click_focus(juce::Component& root) : root(root) {}

    void mouseDown(const juce::MouseEvent& e) override
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr || focused == e.originalComponent || focused->isParentOf(e.originalComponent))
            return;
        root.grabKeyboardFocus();
        // A window without the X focus takes no keyboard of its own.
        if (juce::Component::getCurrentlyFocusedComponent() == focused)
            focused->giveAwayKeyboardFocus();
    }

private:
    juce::Component& root;
};

template <typename Widget>
Widget* as(juce::Component* c)
{
    return dynamic_cast<Widget*>(c);
}
} // namespace

Tab_page::Tab_page(Com* com, int page_number) : number(page_number)
{
    p_com = com;
    p_com->pages[(size_t) number] = this;
    if (p_com->verbose >= 1)
        Print_out() << page_name(number).toStdString() << '\n';
}

void Tab_page::build()
{
    if (quorvel_pages::page_info(number).host < 0)
    {
        // The editor's controls are the root's alone to hand the keyboard to:
        // the windows around the editor (the host's, the toolkit's) find none
        // of them to give it to when they get it. The root holds the keyboard
        // while no control does, and uses no key: the window, given the focus
        // back, gives it to the root again, not to a control the musician has
        // clicked away from since.
        setFocusContainerType(FocusContainerType::keyboardFocusContainer);
        setWantsKeyboardFocus(true);
        click_focus = std::make_unique<Click_focus>(*this);
        addMouseListener(click_focus.get(), true);
    }
    for (const auto& row : quorvel_pages::page_info(number).rows)
    {
        build_row(row);
        widgets.push_back(p_com->slot(row.binding).widget());
    }
    if (! quorvel_pages::tabs_of(number).empty())
        build_tab_host();
    if (p_com->verbose >= 1)
        Print_out() << "end of " << page_name(number).toStdString() << '\n';
}

void Tab_page::build_row(const Row& row)
{
    auto slot = p_com->slot(row.binding);
    const Com_function read = process_function(row.binding);
    Com* com = p_com;
    auto call_hub = [com, read] {
        if (read != nullptr)
            (com->*read)();
    };
    const juce::String tooltip = row.tooltip != nullptr ? juce::String::fromUTF8(row.tooltip) : juce::String();

    // A caption keeps its text clear of its widget on the widget's side only;
    // on its other side lies the gap between groups. The layout gives it the
    // room for its whole text, drawn at the font's size.
    auto make_label = [this](juce::Label*& where, const char* text, bool before_widget) {
        auto* l = new juce::Label(juce::String(), juce::String());
        where = l;
        l->setText(juce::String::fromUTF8(text), juce::dontSendNotification);
        l->setBorderSize(before_widget ? juce::BorderSize<int>(1, 0, 1, caption_clearance)
                                       : juce::BorderSize<int>(1, caption_clearance, 1, 0));
        addAndMakeVisible(l);
    };
    auto make_button = [&](const char* text) {
        auto* b = new juce::TextButton();
        slot.set_widget(b);
        b->setButtonText(juce::String::fromUTF8(text));
        b->onClick = call_hub;
        if (row.tooltip != nullptr)
            b->setTooltip(tooltip);
        addAndMakeVisible(b);
    };

    switch (row.kind)
    {
    case Kind::Combo:
    {
        make_label(slot.label(), row.caption, true);
        auto* c = new juce::ComboBox(juce::String());
        slot.set_widget(c);
        c->onChange = call_hub;
        // The callback is attached first; a list that comes from its engine is
        // filled, and selected, by the hub's refresh.
        if (row.items != nullptr)
            c->addItemList(items_of(row.items), 1);
        if (row.tooltip != nullptr)
            c->setTooltip(tooltip);
        addAndMakeVisible(c);
        make_label(slot.label2(), "", false);
        break;
    }
    case Kind::Slider:
    case Kind::Slider2:
    {
        make_label(slot.label(), row.caption, true);
        const bool two = row.kind == Kind::Slider2;
        auto* s = new juce::Slider(two ? juce::Slider::TwoValueHorizontal : juce::Slider::LinearHorizontal,
                                   juce::Slider::TextBoxRight);
        slot.set_widget(s);
        // The value is given before the range, so it is first clamped into the
        // default range 0..10; the hub's refresh then shows the engine's value.
        // Both ends of a pair go together, so that neither is held at the
        // other's old place.
        if (two)
            s->setMinAndMaxValues(row.value, row.value2, juce::sendNotificationAsync);
        else
            s->setValue(row.value, juce::sendNotificationAsync);
        s->setTextBoxStyle(juce::Slider::TextBoxRight, true, 50, 20);
        if (row.incdec)
            s->setSliderStyle(juce::Slider::IncDecButtons);
        s->setRange(row.min, row.max, row.step);
        s->onValueChange = call_hub;
        if (row.tooltip != nullptr)
            s->setTooltip(tooltip);
        addAndMakeVisible(s);
        make_label(slot.label2(), "", false);
        break;
    }
    case Kind::Gauge:
    {
        make_label(slot.label(), row.caption, true);
        double* progress = slot.progress();
        jassert(progress != nullptr);
        *progress = 0.0;
        auto* bar = new juce::ProgressBar(*progress);
        slot.set_widget(bar);
        if (row.tooltip != nullptr)
            bar->setTooltip(tooltip);
        addAndMakeVisible(bar);
        make_label(slot.label2(), "", false);
        break;
    }
    case Kind::Toggle:
    {
        make_label(slot.label(), "", true);
        auto* t = new juce::ToggleButton();
        slot.set_widget(t);
        t->onClick = call_hub;
        t->setToggleState(row.on, juce::dontSendNotification);
        if (row.tooltip != nullptr)
            t->setTooltip(tooltip);
        addAndMakeVisible(t);
        make_label(slot.label2(), row.caption, false);
        break;
    }
    case Kind::Button:
    case Kind::WindowButton:
        make_label(slot.label(), "", true);
        make_button(row.caption);
        if (row.kind == Kind::WindowButton)
            make_window(row);
        break;
    case Kind::Link:
    {
        // The address is given at construction: JUCE's URL assignment copies
        // an empty block through a null pointer.
        auto* h = new Help_link(juce::String::fromUTF8(row.caption), Guide_page());
        slot.set_widget(h);
        h->setButtonText(juce::String::fromUTF8(row.caption));
        if (row.tooltip != nullptr)
            h->setTooltip(tooltip);
        addAndMakeVisible(h);
        break;
    }
    case Kind::Text:
    {
        make_label(slot.label(), row.caption_after ? "" : row.caption, true);
        auto* e = new Field_editor(juce::String::fromUTF8(row.name != nullptr ? row.name : row.binding), row.path,
                                   tooltip);
        slot.set_widget(e);
        if (row.text != nullptr)
            e->show(juce::String::fromUTF8(row.text), true);
        if (row.text_callback)
        {
            e->onTextChange = call_hub;
            const int index = slot.info().index;
            e->onReturnKey = e->onFocusLost = [com, index] { com->Text_edit_ended(index); };
        }
        addAndMakeVisible(e);
        make_label(slot.label2(), row.caption_after ? row.caption : "", false);
        break;
    }
    case Kind::File:
    {
        // The text editor only shows the setting: the chooser writes it, and
        // what is typed into it is never read.
        make_label(slot.label(), row.caption, true);
        juce::TextEditor** editor = slot.editor();
        jassert(editor != nullptr);
        auto* e = new Field_editor(juce::String::fromUTF8(row.name != nullptr ? row.name : row.binding), row.path,
                                   tooltip);
        if (editor != nullptr)
            *editor = e;
        addAndMakeVisible(e);
        make_button(row.button_text);
        break;
    }
    case Kind::Colour:
    {
        make_label(slot.label(), row.caption, true);
        auto* b = new ColourChangeButton();
        slot.set_widget(b);
        // The hub's refresh gives the button its engine's colour.
        b->setButtonText(" ");
        if (row.tooltip != nullptr)
            b->setTooltip(tooltip);
        addAndMakeVisible(b);
        b->callback = call_hub;
        break;
    }
    }
}

void Tab_page::build_tab_host()
{
    tabs = new juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop);
    const juce::Colour tab_colour = findColour(juce::ResizableWindow::backgroundColourId);
    for (int child : quorvel_pages::tabs_of(number))
    {
        auto page = make_page(child, p_com);
        tabs->addTab(juce::String::fromUTF8(quorvel_pages::page_info(child).title), tab_colour, page.release(), true);
    }
    tabs->setLookAndFeel(&tab_look_and_feel);
    addAndMakeVisible(tabs);
}

void Tab_page::delete_row(const Row& row, juce::Component* made)
{
    auto slot = p_com->slot(row.binding);
    auto drop = [](auto*& p) {
        delete p;
        p = nullptr;
    };
    drop(slot.label());
    if (row.kind == Kind::File)
        if (juce::TextEditor** editor = slot.editor())
            drop(*editor);
    // The widget this page made goes even when the slot holds another by now:
    // left behind, a gauge's timer would go on reading the hub's value after
    // the hub is deleted. A widget someone else put in the slot is theirs.
    if (made != nullptr)
    {
        if (slot.widget() == made)
            slot.set_widget(nullptr);
        delete made;
    }
    // A window that belongs to this page's button goes with it, wherever it
    // shows (embedded or on the desktop), so no window outlives the editor.
    if (juce::Component** window = slot.window())
        drop(*window);
    if (row.kind != Kind::Button && row.kind != Kind::WindowButton && row.kind != Kind::Link
        && row.kind != Kind::Colour && row.kind != Kind::File)
        drop(slot.label2());
}

std::unique_ptr<juce::ComponentTraverser> Tab_page::createKeyboardFocusTraverser()
{
    return std::make_unique<No_default_focus>();
}

bool Tab_page::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! hasKeyboardFocus(false) || key.getKeyCode() != juce::KeyPress::tabKey
        || mods.isCommandDown() || mods.isAltDown() || mods.isCtrlDown())
        return false;
    const auto controls = juce::KeyboardFocusTraverser().getAllComponents(this);
    if (controls.empty())
        return false;
    (mods.isShiftDown() ? controls.back() : controls.front())->grabKeyboardFocus();
    return true;
}

Tab_page::~Tab_page()
{
    if (click_focus != nullptr)
        removeMouseListener(click_focus.get());
    const auto& rows = quorvel_pages::page_info(number).rows;
    for (size_t i = 0; i < rows.size(); ++i)
        delete_row(rows[i], i < widgets.size() ? widgets[i] : nullptr);
    if (tabs != nullptr)
    {
        tabs->setLookAndFeel(nullptr);
        delete tabs; // and with it every page it holds
        tabs = nullptr;
    }
    if (p_com->pages[(size_t) number] == this)
        p_com->pages[(size_t) number] = nullptr;
}

void Tab_page::resized()
{
    const auto rows = quorvel_pages::page_info(number).rows;
    const auto bounds = quorvel_pages::layout_rows(rows);
    auto place = [](juce::Component* c, const quorvel_pages::Bounds& b) {
        if (c != nullptr)
            c->setBounds(b.x, b.y, b.w, b.h);
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto slot = p_com->slot(rows[i].binding);
        place(slot.label(), bounds[i].label);
        if (rows[i].kind == Kind::File)
            if (juce::TextEditor** editor = slot.editor())
                place(*editor, bounds[i].editor);
        place(slot.widget(), bounds[i].widget);
        place(slot.label2(), bounds[i].label2);
        // A slider's text box holds the widest value of its range.
        if (bounds[i].box > 0)
            if (auto* s = dynamic_cast<juce::Slider*>(slot.widget()); s != nullptr && s->getTextBoxWidth() != bounds[i].box)
                s->setTextBoxStyle(s->getTextBoxPosition(), ! s->isTextBoxEditable(), bounds[i].box, s->getTextBoxHeight());
    }
    const auto& info = quorvel_pages::page_info(number);
    if (tabs != nullptr)
        tabs->setBounds(0, info.tabs_y, getWidth(), juce::jmax(0, getHeight() - info.tabs_y));
}
