// The hub: its lifetime, the binding table by name, and the read and refresh
// rules that every binding follows according to its widget kind.
#include "hub/com.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "compose/markov.h"
#include "compose/musician.h"
#include "hub/binding_rows.h"
#include "hub/manager.h"
#include "pages/colour_change_button.h"
#include "pages/field_editor.h"
#include "pitch/pitch.h"
#include "plots/netplot.h"
#include "plots/tunplot.h"
#include "instance/instance.h"
#include "sound/edsyn.h"
#include "sound/midi.h"
#include "tuning/print.h"
#include "tuning/tuning.h"

void (*Com::push_to_host)(Instance&, std::string_view, int) = nullptr;
double (*Com::bound_number)(std::string_view, double) = nullptr;
std::string (*Com::bound_text)(std::string_view, std::string) = nullptr;

namespace {

const Binding_info binding_table[] = {
#define QV_BINDING(E, S, K) { #E "_" #S, #E, #S, Binding_kind::K, binding_index::E##_##S },
#include "hub/bindings.def"
#undef QV_BINDING
};
static_assert(std::size(binding_table) == Com::n_bindings);

template <class W>
bool store(W*& member, juce::Component* w)
{
    if (w == nullptr) {
        member = nullptr;
        return true;
    }
    auto* typed = dynamic_cast<W*>(w);
    jassert(typed != nullptr);  // a widget of another kind than the binding's
    if (typed == nullptr)
        return false;
    member = typed;
    return true;
}

// Where each binding's members are, and its window function.
struct Slot_entry {
    juce::Component* (*get)(Com&);
    bool (*set)(Com&, juce::Component*);
    juce::Label* Com::*label;
    juce::Label* Com::*label2;
    juce::TextEditor* Com::*editor;
    double Com::*progress;
    juce::Component* Com::*window;
    void (Com::*show_hide)();
};

#define QV_ED_FileName(X) &Com::X##_editor
#define QV_PR_Gauge(X) &Com::X##_progress
#define QV_WI_Window(X) &Com::X##_window
#define QV_SH_Window(X) &Com::Show_Hide_Window_##X
#define QV_NONE(X) nullptr
#define QV_ED_Combo QV_NONE
#define QV_ED_ListCombo QV_NONE
#define QV_ED_Toggle QV_NONE
#define QV_ED_Slider QV_NONE
#define QV_ED_Slider2 QV_NONE
#define QV_ED_Text QV_NONE
#define QV_ED_Gauge QV_NONE
#define QV_ED_Colour QV_NONE
#define QV_ED_Action QV_NONE
#define QV_ED_Window QV_NONE
#define QV_ED_Link QV_NONE
#define QV_PR_Combo QV_NONE
#define QV_PR_ListCombo QV_NONE
#define QV_PR_Toggle QV_NONE
#define QV_PR_Slider QV_NONE
#define QV_PR_Slider2 QV_NONE
#define QV_PR_Text QV_NONE
#define QV_PR_FileName QV_NONE
#define QV_PR_Colour QV_NONE
#define QV_PR_Action QV_NONE
#define QV_PR_Window QV_NONE
#define QV_PR_Link QV_NONE
#define QV_WI_Combo QV_NONE
#define QV_WI_ListCombo QV_NONE
#define QV_WI_Toggle QV_NONE
#define QV_WI_Slider QV_NONE
#define QV_WI_Slider2 QV_NONE
#define QV_WI_Text QV_NONE
#define QV_WI_FileName QV_NONE
#define QV_WI_Gauge QV_NONE
#define QV_WI_Colour QV_NONE
#define QV_WI_Action QV_NONE
#define QV_WI_Link QV_NONE
#define QV_SH_Combo QV_NONE
#define QV_SH_ListCombo QV_NONE
#define QV_SH_Toggle QV_NONE
#define QV_SH_Slider QV_NONE
#define QV_SH_Slider2 QV_NONE
#define QV_SH_Text QV_NONE
#define QV_SH_FileName QV_NONE
#define QV_SH_Gauge QV_NONE
#define QV_SH_Colour QV_NONE
#define QV_SH_Action QV_NONE
#define QV_SH_Link QV_NONE

const Slot_entry slot_table[] = {
#define QV_BINDING(E, S, K)                                                                                     \
    { [](Com& c) -> juce::Component* { return c.E##_##S; },                                                     \
      [](Com& c, juce::Component* w) { return store(c.E##_##S, w); },                                           \
      &Com::E##_##S##_label,                                                                                    \
      &Com::E##_##S##_label2,                                                                                   \
      QV_ED_##K(E##_##S),                                                                                       \
      QV_PR_##K(E##_##S),                                                                                       \
      QV_WI_##K(E##_##S),                                                                                       \
      QV_SH_##K(E##_##S) },
#include "hub/bindings.def"
#undef QV_BINDING
};

// The toolkit's default text of a number, without decimals for a whole value.
juce::String number_text(double v)
{
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
        return juce::String(static_cast<juce::int64>(v));
    return juce::String(v);
}

// A two-value slider's text box reads "minimum | maximum".
void show_pair_text(juce::Slider& s)
{
    juce::Component::SafePointer<juce::Slider> safe(&s);
    s.textFromValueFunction = [safe](double) {
        if (safe == nullptr)
            return juce::String();
        return number_text(safe->getMinValue()) + " | " + number_text(safe->getMaxValue());
    };
    s.updateText();
}

// The text a field shows in a text box: an int in decimal, a double with six
// digits after the point, a string as it is.
juce::String field_text(Field_type t, void* f)
{
    switch (t) {
        case Field_type::i: return juce::String(*static_cast<int*>(f));
        case Field_type::u32: return juce::String(*static_cast<std::uint32_t*>(f));
        case Field_type::ai: return juce::String(static_cast<std::atomic<int>*>(f)->load());
        case Field_type::d:
        case Field_type::ad: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.6f", field_number(t, f));
            return buf;
        }
        case Field_type::s: return juce::String(*static_cast<std::string*>(f));
        default: return {};
    }
}

// A page's field shows the value its own way (from the start; a path by its
// last part) and keeps all of it; a bare text editor shows the text as it is.
void show_text(juce::TextEditor& e, const juce::String& text, bool notify = true)
{
    if (auto* field = dynamic_cast<Field_editor*>(&e))
        field->show(text, notify);
    else
        e.setText(text, notify);
}

bool being_typed_into(const juce::TextEditor& e)
{
    if (auto* field = dynamic_cast<const Field_editor*>(&e))
        return field->is_editing();
    return e.hasKeyboardFocus(true);
}

juce::String text_of(const juce::TextEditor& e)
{
    if (auto* field = dynamic_cast<const Field_editor*>(&e))
        return field->full_text();
    return e.getText();
}

// The toolkit's reading of an integer (spaces, a minus, the digits that
// follow), without its wrap past 32 or 64 bits: a number typed far too large
// stays far too large, for the bound to hold it.
double integer_of(const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    double v = 0.0;
    for (juce::juce_wchar c = p.getAndAdvance(); c >= '0' && c <= '9'; c = p.getAndAdvance())
        v = v * 10.0 + (c - '0');
    return negative ? -v : v;
}

// What a number box's text holds, read as the field's type reads it.
double number_of(Field_type t, const juce::String& text)
{
    return t == Field_type::d || t == Field_type::ad ? text.getDoubleValue() : integer_of(text);
}

// Whether the text says, whole, the value the engine's field holds: a text
// that is no number, a fraction in an integer's box or a number past the
// setting's bounds does not.
bool text_holds(Field_type t, void* f, const juce::String& text)
{
    if (t == Field_type::s)
        return *static_cast<std::string*>(f) == text.toStdString();
    const std::string n = text.trim().toStdString();
    if (n.empty())
        return false;
    if (t != Field_type::d && t != Field_type::ad) {
        const std::size_t digits = n[0] == '-' ? 1 : 0;
        if (n.size() == digits || n.find_first_not_of("0123456789", digits) != std::string::npos)
            return false;
        return field_number(t, f) == integer_of(text);
    }
    char* end = nullptr;
    const double v = std::strtod(n.c_str(), &end);
    return end == n.c_str() + n.size() && field_number(t, f) == v;
}

// The box shows the engine's value where its text does not say it whole.
void show_engine_value(juce::TextEditor& box, Field_type t, void* f)
{
    if (!text_holds(t, f, text_of(box)))
        show_text(box, field_text(t, f), false);
}

// Where a slider puts a value it is given from outside: on its nearest step,
// held within its range (the toolkit's own rule for setValue).
double shown_on(const juce::Slider& s, double v)
{
    const double lo = s.getMinimum(), hi = s.getMaximum(), step = s.getInterval();
    if (step > 0.0)
        v = lo + step * std::floor((v - lo) / step + 0.5);
    return (v <= lo || hi <= lo) ? lo : (v >= hi ? hi : v);
}

// Whether a slider shows `v`: the toolkit's value object keeps what it holds
// when given a double less than its epsilon away (0.1 stays 0.1 where the
// step rule gives 0.09999999999999999).
bool slider_shows(double value, double v)
{
    return std::fabs(value - v) < std::numeric_limits<double>::epsilon();
}

int int_value(Field_type t, void* f)
{
    if (f == nullptr)
        return 0;
    if (t == Field_type::i)
        return *static_cast<int*>(f);
    return static_cast<int>(field_number(t, f));
}

} // namespace

// The engine's value of a numeric field as a double; 0 without a field.
double field_number(Field_type t, void* f)
{
    if (f == nullptr)
        return 0.0;
    switch (t) {
        case Field_type::i: return *static_cast<int*>(f);
        case Field_type::d: return *static_cast<double*>(f);
        case Field_type::u32: return *static_cast<std::uint32_t*>(f);
        case Field_type::ai: return static_cast<std::atomic<int>*>(f)->load();
        case Field_type::ad: return static_cast<std::atomic<double>*>(f)->load();
        default: return 0.0;
    }
}

namespace {
// Truncated toward zero, what no 64-bit integer holds (a number typed far too
// large, where no bound applies) held at the nearer end rather than undefined.
std::int64_t to_int64(double v)
{
    if (!std::isfinite(v))
        return 0;
    constexpr double limit = 9.2e18;
    return static_cast<std::int64_t>(std::clamp(v, -limit, limit));
}
} // namespace

// Stores v into a numeric field; an int field takes v truncated toward zero.
void set_field_number(Field_type t, void* f, double v)
{
    switch (t) {
        // Through 64 bits, so that a colour's ARGB above INT_MAX keeps its bits
        // in an int field.
        case Field_type::i: *static_cast<int*>(f) = static_cast<int>(to_int64(v)); break;
        case Field_type::d: *static_cast<double*>(f) = v; break;
        case Field_type::u32: *static_cast<std::uint32_t*>(f) = static_cast<std::uint32_t>(to_int64(v)); break;
        case Field_type::ai: static_cast<std::atomic<int>*>(f)->store(static_cast<int>(to_int64(v))); break;
        case Field_type::ad: static_cast<std::atomic<double>*>(f)->store(v); break;
        default: break;
    }
}


//------------------------------------------------------------------------------

Com::Com(juce::AudioProcessorEditor* editor, Root_maker make_root, Tuning* tuning, Quorvel* quorvel, Manager* manager, Pitch* pitch, Tunplot* tunplot,
         Netplot* netplot, Markov* markov, Musician* musician, EdSyn* edsyn, Midi* midi)
    : file_chooser(std::make_unique<juce::FileChooser>("Select a file or directory",
                                                       juce::File::getCurrentWorkingDirectory(), "*", true, false,
                                                       nullptr))
{
    p_tuning = tuning;
    p_quorvel = quorvel;
    p_manager = manager;
    p_pitch = pitch;
    p_tunplot = tunplot;
    p_netplot = netplot;
    p_markov = markov;
    p_musician = musician;
    p_edsyn = edsyn;
    p_midi = midi;
    if (p_tuning != nullptr)
        p_tuning->p_com = this;
    if (p_manager != nullptr)
        p_manager->p_com = this;
    if (p_markov != nullptr)
        p_markov->p_com = this;
    if (p_musician != nullptr)
        p_musician->p_com = this;
    if (p_edsyn != nullptr)
        p_edsyn->p_com = this;
    if (p_midi != nullptr)
        p_midi->p_com = this;
    if (p_tunplot != nullptr)
        p_tunplot->p_com = this;
    if (p_netplot != nullptr)
        p_netplot->p_com = this;
    if (p_pitch != nullptr)
        p_pitch->p_com = this;

    p_editor = editor;
    if (editor != nullptr)
        p_processor = dynamic_cast<Instance*>(&editor->processor);

    if (make_root != nullptr)
        root = make_root(*this);
    if (editor != nullptr && root != nullptr)
        editor->addAndMakeVisible(*root);

    // The manager runs on this timer while the editor is open, on the
    // processor's own timer otherwise, never on both.
    if (p_processor != nullptr)
        p_processor->Stop_manager_timer();
    startTimer(0, tick_ms);

    for (int i = 0; i < n_bindings; ++i)
        refresh_binding(i);
}

Com::~Com()
{
    if (p_tuning != nullptr)
        p_tuning->p_com = nullptr;
    if (p_manager != nullptr)
        p_manager->p_com = nullptr;
    if (p_markov != nullptr)
        p_markov->p_com = nullptr;
    if (p_musician != nullptr)
        p_musician->p_com = nullptr;
    if (p_edsyn != nullptr)
        p_edsyn->p_com = nullptr;
    if (p_midi != nullptr)
        p_midi->p_com = nullptr;
    if (p_tunplot != nullptr)
        p_tunplot->p_com = nullptr;
    if (p_netplot != nullptr)
        p_netplot->p_com = nullptr;
    if (p_pitch != nullptr)
        p_pitch->p_com = nullptr;
    stopTimer(0);
    // Windows still open refer to this hub and to its documents: they go
    // first, whatever page holds their button (a page finds the member empty).
    for (const Slot_entry& e : slot_table)
        if (e.window != nullptr && this->*e.window != nullptr) {
            juce::Component* w = this->*e.window;
            this->*e.window = nullptr;
            // A plot panel is a child of the root page, which does not own it.
            delete w;
        }
    root.reset();
    if (p_processor != nullptr)
        p_processor->Start_manager_timer();
}

void Com::Show_instance()
{
    // The lists first, which the refresh of their boxes fills them from:
    // those of the sound chosen before (a project recalled over another, a
    // program of no row) would leave a box showing another category's names.
    if (p_edsyn != nullptr)
        p_edsyn->Lists_for_stored_indexes();
    for (int i = 0; i < n_bindings; ++i)
        refresh_binding(i);
    if (p_tuning != nullptr) {
        p_tuning->Show_temperament();
        p_tuning->Show_opt_ondrix();
    }
}

void Com::timerCallback(int id)
{
    if (id == 0 && p_manager != nullptr) {
        const double start = juce::Time::getMillisecondCounterHiRes();
        p_manager->Loop_manager();
        busy_ms += juce::Time::getMillisecondCounterHiRes() - start;
        Pace_ticks();
    }
}

void Com::Pace_ticks()
{
    const int period = std::clamp(static_cast<int>(2 * busy_ms), tick_ms, 10 * tick_ms);
    busy_ms = 0;
    // A tick made by hand on a stopped timer leaves it stopped.
    if (isTimerRunning(0) && period != getTimerInterval(0))
        startTimer(0, period);
}

void Com::resized()
{
    if (p_editor == nullptr)
        return;
    if (root != nullptr)
        root->setBounds(0, 0, p_editor->getWidth(), p_editor->getHeight());
    p_editor->setSize(1024, 790);
}

//------------------------------------------------------------------------------

const Binding_info* Com::bindings() { return binding_table; }

const Binding_info* Com::find_binding(std::string_view name)
{
    for (const Binding_info& b : binding_table)
        if (b.name == name)
            return &b;
    return nullptr;
}

Binding_slot Com::slot(std::string_view name)
{
    const Binding_info* b = find_binding(name);
    return b == nullptr ? Binding_slot() : Binding_slot(this, b->index);
}

Binding_slot Com::slot(int index)
{
    return index >= 0 && index < n_bindings ? Binding_slot(this, index) : Binding_slot();
}

const Binding_info& Binding_slot::info() const { return binding_table[i]; }
juce::Component* Binding_slot::widget() const { return valid() ? slot_table[i].get(*p_com) : nullptr; }
bool Binding_slot::set_widget(juce::Component* w) { return valid() && slot_table[i].set(*p_com, w); }
juce::Label*& Binding_slot::label() { return p_com->*slot_table[i].label; }
juce::Label*& Binding_slot::label2() { return p_com->*slot_table[i].label2; }

juce::TextEditor** Binding_slot::editor()
{
    return valid() && slot_table[i].editor != nullptr ? &(p_com->*slot_table[i].editor) : nullptr;
}

double* Binding_slot::progress()
{
    return valid() && slot_table[i].progress != nullptr ? &(p_com->*slot_table[i].progress) : nullptr;
}

juce::Component** Binding_slot::window()
{
    return valid() && slot_table[i].window != nullptr ? &(p_com->*slot_table[i].window) : nullptr;
}

void Binding_slot::process_message()
{
    if (valid())
        p_com->read_binding(i);
}

void Binding_slot::refresh()
{
    if (valid())
        p_com->refresh_binding(i);
}

void Com::enable(std::string_view name, bool on)
{
    Binding_slot b = slot(name);
    juce::Component* w = b.widget();
    if (w == nullptr)
        return;
    w->setEnabled(on);
    // The captions go grey with their widget, so that what cannot be used
    // looks so where it stands.
    for (juce::Label* l : { b.label(), b.label2() })
        if (l != nullptr)
            l->setEnabled(on);
}

//------------------------------------------------------------------------------

void Com::refresh_binding(int index)
{
    if (index < 0 || index >= n_bindings)
        return;
    const Binding_info& b = binding_table[index];
    const Slot_entry& e = slot_table[index];
    const Binding_row& r = binding_rows()[index];
    juce::Component* w = e.get(*this);

    if (b.kind == Binding_kind::Window) {
        // The two log windows show the engine's text while they are open.
        if (p_tuning == nullptr || this->*e.window == nullptr)
            return;
        if (index == binding_index::Tuning_s_MM) {
            std::string text;
            {
                std::lock_guard<std::mutex> lock(p_tuning->mtx_s_MM);
                text = p_tuning->s_MM;
            }
            Tuning_s_MM_document.replaceAllContent(juce::String(text));
        } else if (index == binding_index::Tuning_s_EC) {
            Tuning_s_EC_document.replaceAllContent(juce::String(p_tuning->s_EC));
        }
        return;
    }
    if (b.kind == Binding_kind::FileName) {
        void* f = r.field != nullptr ? r.field(*this) : nullptr;
        if (FileName_editor(index) != nullptr && f != nullptr)
            show_text(*FileName_editor(index), field_text(r.type, f));
        return;
    }
    if (w == nullptr || r.field == nullptr)
        return;
    void* f = r.field(*this);
    if (f == nullptr)
        return;

    switch (b.kind) {
        case Binding_kind::Combo:
            static_cast<juce::ComboBox*>(w)->setSelectedId(int_value(r.type, f) + 1, juce::sendNotificationAsync);
            break;
        case Binding_kind::ListCombo: {
            auto* box = static_cast<juce::ComboBox*>(w);
            box->clear(juce::sendNotificationAsync);
            if (r.list != nullptr)
                if (const std::vector<std::string>* names = r.list(*this)) {
                    int id = 1;
                    for (const std::string& n : *names)
                        box->addItem(juce::String(n), id++);
                }
            box->setSelectedId(int_value(r.type, f) + 1, juce::sendNotificationAsync);
            break;
        }
        case Binding_kind::Toggle:
            static_cast<juce::ToggleButton*>(w)->setToggleState(int_value(r.type, f) != 0, juce::dontSendNotification);
            break;
        case Binding_kind::Slider: {
            auto* s = static_cast<juce::Slider*>(w);
            const double v = field_number(r.type, f);
            if (v != s->getValue())
                s->setValue(v, juce::sendNotificationAsync);
            break;
        }
        case Binding_kind::Slider2:
            // Shown without a change message: none of these pairs is a host
            // parameter, and a message read after the engine moved on (the
            // lattice reframes at each paint) would store the pair shown.
            show_pair(index);
            break;
        case Binding_kind::Text:
            show_text(*static_cast<juce::TextEditor*>(w), field_text(r.type, f));
            break;
        case Binding_kind::Gauge: {
            double p = r.gauge_span != 0.0 ? (field_number(r.type, f) - r.gauge_min) / r.gauge_span : 0.0;
            if (!(p <= 1.0))
                p = p > 1.0 ? 1.0 : 0.0;  // NaN shows an empty bar
            if (p < 0.0)
                p = 0.0;
            this->*e.progress = p;
            break;
        }
        case Binding_kind::Colour:
            w->setColour(juce::TextButton::buttonColourId,
                         juce::Colour(static_cast<juce::uint32>(static_cast<std::int64_t>(field_number(r.type, f)))));
            break;
        default:
            break;
    }
}

void Com::show_pair(int index)
{
    if (index < 0 || index >= n_bindings || binding_table[index].kind != Binding_kind::Slider2)
        return;
    const Binding_row& r = binding_rows()[index];
    auto* s = static_cast<juce::Slider*>(slot_table[index].get(*this));
    void* f = r.field != nullptr ? r.field(*this) : nullptr;
    void* f2 = r.field2 != nullptr ? r.field2(*this) : nullptr;
    if (s == nullptr || f == nullptr)
        return;
    const double hi = f2 != nullptr ? field_number(r.type, f2) : s->getMaxValue();
    s->setMinAndMaxValues(field_number(r.type, f), hi, juce::dontSendNotification);
    show_pair_text(*s);
}

juce::TextEditor* Com::FileName_editor(int index)
{
    juce::TextEditor** ed = slot(index).editor();
    return ed != nullptr ? *ed : nullptr;
}

void Com::read_binding(int index)
{
    if (index < 0 || index >= n_bindings)
        return;
    const Binding_info& b = binding_table[index];
    const Slot_entry& e = slot_table[index];
    const Binding_row& r = binding_rows()[index];

    switch (b.kind) {
        case Binding_kind::Link:
        case Binding_kind::Gauge:
            return;
        case Binding_kind::Window:
            if (e.show_hide != nullptr)
                (this->*e.show_hide)();
            return;
        case Binding_kind::Action:
            if (r.apply != nullptr)
                r.apply(*this);
            return;
        case Binding_kind::FileName:
            choose_file(index);
            return;
        default:
            break;
    }

    juce::Component* w = e.get(*this);
    void* f = r.field != nullptr ? r.field(*this) : nullptr;
    if (w == nullptr || f == nullptr)
        return;

    switch (b.kind) {
        case Binding_kind::Combo:
        case Binding_kind::ListCombo: {
            // No selection (id 0) is no item of the engine's list: keep the value.
            const int id = static_cast<juce::ComboBox*>(w)->getSelectedId();
            if (id != 0 && id - 1 != int_value(r.type, f)) {
                set_field_number(r.type, f, id - 1);
                if (r.apply != nullptr)
                    r.apply(*this);
            }
            break;
        }
        case Binding_kind::Toggle:
            set_field_number(r.type, f, static_cast<juce::ToggleButton*>(w)->getToggleState() ? 1 : 0);
            if (r.apply != nullptr)
                r.apply(*this);
            break;
        case Binding_kind::Slider: {
            // A slider that shows the engine's value as well as it can (off
            // its steps or past its ends) stores nothing: only a move of the
            // user's takes it elsewhere.
            auto* s = static_cast<juce::Slider*>(w);
            const double v = s->getValue();
            if (!slider_shows(v, shown_on(*s, field_number(r.type, f)))) {
                set_field_number(r.type, f, v);
                if (r.apply != nullptr)
                    r.apply(*this);
            }
            break;
        }
        case Binding_kind::Slider2: {
            // Each end as a single slider, against the pair as the refresh
            // shows it (in order, each on the steps and within the range).
            auto* s = static_cast<juce::Slider*>(w);
            void* f2 = r.field2 != nullptr ? r.field2(*this) : nullptr;
            auto shown = [&](bool low) {
                const double a = field_number(r.type, f), b = f2 != nullptr ? field_number(r.type, f2) : s->getMaxValue();
                return shown_on(*s, low ? std::min(a, b) : std::max(a, b));
            };
            const double lo = s->getMinValue();
            if (!slider_shows(lo, shown(true))) {
                set_field_number(r.type, f, lo);
                if (r.apply != nullptr)
                    r.apply(*this);
            }
            const double hi = s->getMaxValue();
            if (f2 != nullptr && !slider_shows(hi, shown(false))) {
                set_field_number(r.type, f2, hi);
                if (r.apply != nullptr)
                    r.apply(*this);
            }
            show_pair_text(*s);
            break;
        }
        case Binding_kind::Text: {
            // What is typed obeys the bounds a restore of the setting obeys:
            // the engine never plays a value that the saved project would
            // bring back as another.
            auto* box = static_cast<juce::TextEditor*>(w);
            const juce::String text = text_of(*box);
            // The text a refresh wrote stands for the engine's value, which
            // stays whole (six decimals may say less than a double holds).
            if (text != field_text(r.type, f)) {
                if (r.type == Field_type::s) {
                    std::string v = text.toStdString();
                    *static_cast<std::string*>(f) = bound_text != nullptr ? bound_text(b.name, std::move(v)) : std::move(v);
                } else if (r.type != Field_type::none) {
                    const double v = number_of(r.type, text);
                    set_field_number(r.type, f, bound_number != nullptr ? bound_number(b.name, v) : v);
                }
            }
            if (r.apply != nullptr)
                r.apply(*this);
            // The box shows what the engine took: while the user types, once
            // the typing ends (Text_edit_ended), so that a half-typed number
            // is not overwritten under the caret.
            if (!being_typed_into(*box))
                show_engine_value(*box, r.type, f);
            break;
        }
        case Binding_kind::Colour:
            set_field_number(r.type, f, w->findColour(juce::TextButton::buttonColourId).getARGB());
            if (r.apply != nullptr)
                r.apply(*this);
            break;
        default:
            break;
    }
    if (r.host_push)
        host_push(index);
}

void Com::Text_edit_ended(int index)
{
    if (index < 0 || index >= n_bindings || binding_table[index].kind != Binding_kind::Text)
        return;
    const Binding_row& r = binding_rows()[index];
    auto* box = dynamic_cast<juce::TextEditor*>(slot_table[index].get(*this));
    void* f = r.field != nullptr ? r.field(*this) : nullptr;
    if (box != nullptr && f != nullptr && r.type != Field_type::none)
        show_engine_value(*box, r.type, f);
}

void Com::host_push(int index)
{
    const Binding_row& r = binding_rows()[index];
    if (push_to_host == nullptr || p_processor == nullptr || r.field == nullptr)
        return;
    if (void* f = r.field(*this))
        push_to_host(*p_processor, binding_table[index].name, int_value(r.type, f));
}

void Com::choose_file(int index)
{
    const Binding_row& r = binding_rows()[index];
    if (file_chooser == nullptr || r.chooser_flags == 0)
        return;
    file_chooser->launchAsync(r.chooser_flags,
                              [this, index](const juce::FileChooser& fc) { File_chosen(index, fc.getResult()); });
}

void Com::File_chosen(int index, const juce::File& file)
{
    if (index < 0 || index >= n_bindings)
        return;
    const Binding_row& r = binding_rows()[index];
    const bool folders = (r.chooser_flags & juce::FileBrowserComponent::canSelectDirectories) != 0;
    const bool chosen = folders ? file != juce::File() : file.existsAsFile();
    if (!chosen) {
        Print_out() << "No File selected." << '\n';
        return;
    }
    const std::string path = file.getFullPathName().toStdString();
    Print_out() << "selected File : " << path << '\n';
    if (r.print_access) {
        Print_out() << (file.hasReadAccess() ? "selected File is readable" : "selected File is not readable")
                    << '\n';
        Print_out() << (file.hasWriteAccess() ? "selected File is writeable" : "selected File is not writeable")
                    << '\n';
    }
    void* f = r.field != nullptr ? r.field(*this) : nullptr;
    if (f == nullptr || r.type != Field_type::s)
        return;
    *static_cast<std::string*>(f) = path;
    Print_out() << *static_cast<std::string*>(f) << '\n';
    refresh_binding(index);
}

//------------------------------------------------------------------------------

void Com::post(Instance& processor, std::function<void(Com&)> f)
{
    Instance* p = &processor;
    juce::MessageManager::callAsync([p, f = std::move(f)] {
        // The instance may have gone, or its editor closed, meanwhile.
        {
            std::lock_guard<std::mutex> lock(mtx_L_processors);
            if (std::find(L_processors.begin(), L_processors.end(), p) == L_processors.end())
                return;
        }
        if (p->p_com != nullptr)
            f(*p->p_com);
    });
}
