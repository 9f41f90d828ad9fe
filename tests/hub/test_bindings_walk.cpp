// Every binding through the real editor: changing a widget as a user does
// writes its own engine field (or runs its own action) and nothing else, and
// every engine field set shows in its widget after the refresh.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hub_fixture.h"
#include "pages/colour_change_button.h"
#include "pages/field_editor.h"
#include "pitch/pitch.h"
#include "sound/midi.h"
#include "tuning/tuning.h"

namespace {

// Apply calls counted per binding, so the walk sees which binding a change
// reached without the engines cascading into other settings.
int apply_calls[Com::n_bindings];

template <int I> void count_apply(Com&) { ++apply_calls[I]; }

template <int... I> constexpr std::array<void (*)(Com&), sizeof...(I)> make_counters(std::integer_sequence<int, I...>)
{
    return { &count_apply<I>... };
}
constexpr auto counters = make_counters(std::make_integer_sequence<int, Com::n_bindings>());

// Replaces every apply by its counter for the life of the object.
class Count_all_applies {
public:
    Count_all_applies()
    {
        for (int i = 0; i < Com::n_bindings; ++i) {
            saved[i] = binding_rows()[i].apply;
            if (saved[i] != nullptr)
                binding_rows()[i].apply = counters[i];
        }
        reset();
    }
    ~Count_all_applies()
    {
        for (int i = 0; i < Com::n_bindings; ++i)
            binding_rows()[i].apply = saved[i];
    }
    static void reset() { std::fill(std::begin(apply_calls), std::end(apply_calls), 0); }

private:
    std::array<void (*)(Com&), Com::n_bindings> saved {};
};

struct Field_value {
    bool has = false;
    double n = 0.0, n2 = 0.0;
    std::string s;
    bool operator==(const Field_value&) const = default;
};

Field_value read_field(Com& c, int i)
{
    const Binding_row& r = binding_rows()[i];
    Field_value v;
    void* f = r.field != nullptr ? r.field(c) : nullptr;
    if (f == nullptr)
        return v;
    v.has = true;
    if (r.type == Field_type::s)
        v.s = *static_cast<std::string*>(f);
    else
        v.n = field_number(r.type, f);
    if (r.field2 != nullptr)
        if (void* f2 = r.field2(c))
            v.n2 = field_number(r.type, f2);
    return v;
}

std::vector<Field_value> read_all(Com& c)
{
    std::vector<Field_value> all;
    for (int i = 0; i < Com::n_bindings; ++i)
        all.push_back(read_field(c, i));
    return all;
}

// Whatever a window binding shows: its window, and whether it is visible and
// on the desktop (the plots cycle panel, window, hidden).
struct Window_state {
    juce::Component* w = nullptr;
    bool visible = false, desktop = false;
    bool operator==(const Window_state&) const = default;
};

Window_state window_state(Binding_slot s)
{
    Window_state st;
    if (juce::Component** w = s.window(); w != nullptr && *w != nullptr) {
        st.w = *w;
        st.visible = (*w)->isVisible();
        st.desktop = (*w)->isOnDesktop();
    }
    return st;
}

bool lattice_plot_shown(Com& c)
{
    const juce::Component* w = c.Netplot_Dessin_window;
    return w != nullptr && w->isShowing();
}

// How long a window step waits for the display server's events.
constexpr int window_settle_ms = 100;

// A slider's value other than its present one: an end of its range.
double other_end(const juce::Slider& s, double now)
{
    return now != s.getMaximum() ? s.getMaximum() : s.getMinimum();
}

} // namespace

// A synthesizer whose lists all hold several entries, so that every list box
// of the sound selection can be changed.
class BindingsWalk : public Editor_test {
protected:
    void SetUp() override
    {
        Editor_test::SetUp();
        p->midi->choix_synthe = 3;
        p->midi->af_choix_synthe();
        Pump();
    }
};

TEST_F(BindingsWalk, EveryWidgetReachesItsOwnFieldOrActionAndNoOther)
{
    Count_all_applies counting;
    Pump();
    std::vector<std::string> unproven;
    const juce::File temp = juce::File::createTempFile(".walk");
    ASSERT_TRUE(temp.replaceWithText("x"));

    for (int i = 0; i < Com::n_bindings; ++i) {
        const Binding_info& b = Com::bindings()[i];
        const Binding_row& r = binding_rows()[i];
        Binding_slot slot = com->slot(i);
        juce::Component* w = slot.widget();
        SCOPED_TRACE(std::string(b.name));
        ASSERT_NE(w, nullptr);

        const bool has_field = r.field != nullptr && r.field(*com) != nullptr;
        const bool proven_by_field = has_field && b.kind != Binding_kind::Gauge;
        const bool proven_by_apply = b.kind == Binding_kind::Action && r.apply != nullptr;
        const bool proven_by_window = b.kind == Binding_kind::Window;
        if (!proven_by_field && !proven_by_apply && !proven_by_window) {
            // Links and gauges are not changed by the user.
            if (b.kind != Binding_kind::Link && b.kind != Binding_kind::Gauge)
                unproven.emplace_back(b.name);
            continue;
        }

        // Whether a widget is enabled is the engine's rule, tested on its own:
        // the walk reaches each one as if it were.
        const bool was_enabled = w->isEnabled();
        w->setEnabled(true);
        const std::vector<Field_value> before = read_all(*com);
        const Window_state window_before = window_state(slot);
        const bool plot_shown_before = lattice_plot_shown(*com);
        Count_all_applies::reset();
        Field_value expected = before[static_cast<size_t>(i)];

        switch (b.kind) {
            case Binding_kind::Combo:
            case Binding_kind::ListCombo: {
                auto* box = static_cast<juce::ComboBox*>(w);
                ASSERT_GE(box->getNumItems(), 2);
                const int target = (std::max(box->getSelectedItemIndex(), 0) + 1) % box->getNumItems();
                box->setSelectedItemIndex(target, juce::sendNotificationSync);
                expected.n = box->getItemId(target) - 1;
                break;
            }
            case Binding_kind::Toggle: {
                auto* t = static_cast<juce::ToggleButton*>(w);
                t->triggerClick();
                Pump();
                expected.n = t->getToggleState() ? 1 : 0;
                break;
            }
            case Binding_kind::Slider: {
                auto* s = static_cast<juce::Slider*>(w);
                s->setValue(other_end(*s, s->getValue()), juce::sendNotificationSync);
                expected.n = s->getValue();
                break;
            }
            case Binding_kind::Slider2: {
                auto* s = static_cast<juce::Slider*>(w);
                if (s->getMaxValue() != s->getMaximum())
                    s->setMaxValue(s->getMaximum(), juce::sendNotificationSync);
                else
                    s->setMinValue(s->getMinimum(), juce::sendNotificationSync);
                expected.n = s->getMinValue();
                expected.n2 = s->getMaxValue();
                break;
            }
            case Binding_kind::Text: {
                auto* e = static_cast<juce::TextEditor*>(w);
                const juce::String text = r.type == Field_type::s ? "walked" : r.type == Field_type::d ? "0.25" : "7";
                e->setText(text, true);
                Pump();
                // Boxes read on their own change, the others when the hub is asked.
                slot.process_message();
                if (r.type == Field_type::s)
                    expected.s = "walked";
                else
                    expected.n = text.getDoubleValue();
                break;
            }
            case Binding_kind::Colour: {
                w->setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF123456));
                auto* c = static_cast<ColourChangeButton*>(w);
                ASSERT_TRUE(c->callback);
                c->callback();
                expected.n = field_number(r.type, r.field(*com));
                EXPECT_EQ(static_cast<std::uint32_t>(static_cast<std::int64_t>(expected.n)), 0xFF123456u);
                break;
            }
            case Binding_kind::FileName:
                com->File_chosen(i, temp);
                expected.s = temp.getFullPathName().toStdString();
                break;
            case Binding_kind::Action:
            case Binding_kind::Window:
                static_cast<juce::Button*>(w)->triggerClick();
                // A window's first paint (which fits the lattice plot's extent)
                // comes from the display server, later than a busy machine's
                // idle loop: give it time to land in this step.
                Pump(window_settle_ms);
                break;
            default:
                break;
        }
        Pump();

        const std::vector<Field_value> after = read_all(*com);
        if (proven_by_field)
            EXPECT_EQ(after[static_cast<size_t>(i)], expected);
        if (proven_by_field)
            EXPECT_FALSE(after[static_cast<size_t>(i)] == before[static_cast<size_t>(i)]);
        if (proven_by_apply)
            EXPECT_EQ(apply_calls[i], 1);
        if (proven_by_window)
            EXPECT_FALSE(window_state(slot) == window_before);
        // Drawing the lattice plot fits its extent to the keys and notes shown,
        // whenever the display server has it painted: while the plot is on
        // screen, a paint that lands in this step is not this widget's doing.
        const std::string_view name = b.name;
        const bool plot_may_paint = name == "Netplot_Dessin" || plot_shown_before || lattice_plot_shown(*com);
        auto drawn_by_window = [plot_may_paint](std::string_view other) {
            return plot_may_paint
                && (other == "Netplot_x_min" || other == "Netplot_y_min" || other == "Netplot_z_min");
        };
        // A paint writes the extent's fields but never calls their apply.
        for (int j = 0; j < Com::n_bindings; ++j) {
            if (j == i)
                continue;
            if (!drawn_by_window(Com::bindings()[j].name))
                EXPECT_EQ(after[static_cast<size_t>(j)], before[static_cast<size_t>(j)])
                    << "changed: " << Com::bindings()[j].name;
            EXPECT_EQ(apply_calls[j], 0) << "applied: " << Com::bindings()[j].name;
        }
        w->setEnabled(was_enabled);
        // Windows are put back, so that the next widgets are on their pages.
        if (proven_by_window) {
            for (int k = 0; k < 3 && !(window_state(slot) == window_before); ++k) {
                static_cast<juce::Button*>(w)->triggerClick();
                Pump(window_settle_ms);
            }
        }
    }
    temp.deleteFile();
    // Every binding a user can change reaches its engine.
    for (const std::string& n : unproven)
        ADD_FAILURE() << "reaches nothing: " << n;
}

TEST_F(BindingsWalk, EveryEngineFieldShowsInItsWidgetAfterTheRefresh)
{
    Count_all_applies counting;
    Pump();
    for (int i = 0; i < Com::n_bindings; ++i) {
        const Binding_info& b = Com::bindings()[i];
        const Binding_row& r = binding_rows()[i];
        Binding_slot slot = com->slot(i);
        juce::Component* w = slot.widget();
        void* f = r.field != nullptr ? r.field(*com) : nullptr;
        if (w == nullptr || f == nullptr)
            continue;
        SCOPED_TRACE(std::string(b.name));
        switch (b.kind) {
            case Binding_kind::Combo:
            case Binding_kind::ListCombo: {
                auto* box = static_cast<juce::ComboBox*>(w);
                ASSERT_GE(box->getNumItems(), 2);
                const int target = (std::max(box->getSelectedItemIndex(), 0) + 1) % box->getNumItems();
                const int id = box->getItemId(target);
                set_field_number(r.type, f, id - 1);
                slot.refresh();
                Pump();
                EXPECT_EQ(box->getSelectedId(), id);
                break;
            }
            case Binding_kind::Toggle: {
                auto* t = static_cast<juce::ToggleButton*>(w);
                const bool on = field_number(r.type, f) == 0;
                set_field_number(r.type, f, on ? 1 : 0);
                slot.refresh();
                EXPECT_EQ(t->getToggleState(), on);
                break;
            }
            case Binding_kind::Slider: {
                auto* s = static_cast<juce::Slider*>(w);
                const double v = other_end(*s, s->getValue());
                set_field_number(r.type, f, v);
                slot.refresh();
                // The field holds what an int keeps of the slider's end.
                EXPECT_DOUBLE_EQ(s->getValue(), s->snapValue(field_number(r.type, f), juce::Slider::notDragging));
                break;
            }
            case Binding_kind::Slider2: {
                auto* s = static_cast<juce::Slider*>(w);
                ASSERT_NE(r.field2, nullptr);
                set_field_number(r.type, f, s->getMinimum());
                set_field_number(r.type, r.field2(*com), s->getMaximum());
                slot.refresh();
                EXPECT_DOUBLE_EQ(s->getMinValue(), field_number(r.type, f));
                EXPECT_DOUBLE_EQ(s->getMaxValue(), field_number(r.type, r.field2(*com)));
                break;
            }
            case Binding_kind::Text: {
                auto* e = static_cast<juce::TextEditor*>(w);
                if (r.type == Field_type::s) {
                    *static_cast<std::string*>(f) = "refreshed";
                    slot.refresh();
                    EXPECT_EQ(e->getText(), "refreshed");
                } else {
                    set_field_number(r.type, f, 3);
                    slot.refresh();
                    EXPECT_DOUBLE_EQ(e->getText().getDoubleValue(), 3.0);
                }
                break;
            }
            case Binding_kind::Gauge: {
                set_field_number(r.type, f, r.gauge_min + 0.5 * r.gauge_span);
                slot.refresh();
                EXPECT_DOUBLE_EQ(*slot.progress(), (field_number(r.type, f) - r.gauge_min) / r.gauge_span);
                set_field_number(r.type, f, r.gauge_min + 2.0 * r.gauge_span);
                slot.refresh();
                EXPECT_DOUBLE_EQ(*slot.progress(), 1.0);
                set_field_number(r.type, f, r.gauge_min - r.gauge_span);
                slot.refresh();
                EXPECT_DOUBLE_EQ(*slot.progress(), 0.0);
                break;
            }
            case Binding_kind::Colour:
                set_field_number(r.type, f, static_cast<double>(static_cast<std::int32_t>(0xFF654321u)));
                if (r.type == Field_type::u32)
                    set_field_number(r.type, f, 0xFF654321u);
                slot.refresh();
                EXPECT_EQ(w->findColour(juce::TextButton::buttonColourId).getARGB(), 0xFF654321u);
                break;
            case Binding_kind::FileName: {
                *static_cast<std::string*>(f) = "/tmp/refreshed name";
                slot.refresh();
                ASSERT_NE(slot.editor(), nullptr);
                // A path that fits its field shows whole, and is kept whole.
                auto* field = dynamic_cast<Field_editor*>(*slot.editor());
                ASSERT_NE(field, nullptr);
                EXPECT_EQ(field->getText(), "/tmp/refreshed name");
                EXPECT_EQ(field->full_text(), "/tmp/refreshed name");
                break;
            }
            default:
                break;
        }
    }
}

TEST_F(BindingsWalk, CancelledChooserKeepsThePathAndSaysSo)
{
    const int i = Com::find_binding("Markov_nom_fichier_markov")->index;
    const Field_value before = read_field(*com, i);
    Capture out;
    com->File_chosen(i, juce::File());
    com->File_chosen(i, juce::File("/nonexistent/walk.markov"));
    EXPECT_EQ(read_field(*com, i), before);
    EXPECT_NE(out.out().find("No File selected."), std::string::npos);
}

TEST_F(BindingsWalk, ComboLeftWithoutSelectionChangesNothing)
{
    Count_all_applies counting;
    auto* box = com->Tuning_i_dim;
    ASSERT_NE(box, nullptr);
    const Field_value before = read_field(*com, binding_index::Tuning_i_dim);
    box->setSelectedId(0, juce::sendNotificationSync);
    Pump();
    EXPECT_EQ(read_field(*com, binding_index::Tuning_i_dim), before);
    EXPECT_EQ(apply_calls[binding_index::Tuning_i_dim], 0);
}

namespace {

// Values a widget cannot show: past either end of a slider, between two of
// its steps where the field has finer ones, an item no combo box has, more
// digits than a number box writes.
struct Unshowable {
    const char* what;
    double (*value)(juce::Component& w, Field_type t);
};

bool whole(Field_type t) { return t == Field_type::i || t == Field_type::ai || t == Field_type::u32; }

double past_end(const juce::Slider& s, Field_type t, bool top)
{
    const double by = whole(t) || s.getInterval() <= 0.0 ? 1.0 : s.getInterval() / 3.0;
    return top ? s.getMaximum() + by : s.getMinimum() - by;
}

const Unshowable unshowable[] = {
    { "above the top", [](juce::Component& w, Field_type t) {
         if (auto* s = dynamic_cast<juce::Slider*>(&w))
             return past_end(*s, t, true);
         if (auto* box = dynamic_cast<juce::ComboBox*>(&w))
             return static_cast<double>(box->getNumItems() + 3);
         return std::nan("");
     } },
    { "below the bottom", [](juce::Component& w, Field_type t) {
         if (auto* s = dynamic_cast<juce::Slider*>(&w))
             return past_end(*s, t, false);
         if (dynamic_cast<juce::ComboBox*>(&w) != nullptr)
             return -2.0;
         return std::nan("");
     } },
    { "between two steps", [](juce::Component& w, Field_type t) {
         auto* s = dynamic_cast<juce::Slider*>(&w);
         if (s == nullptr || whole(t) || s->getInterval() <= 0.0 || s->getMinimum() + 1.25 * s->getInterval() >= s->getMaximum())
             return std::nan("");
         return s->getMinimum() + 1.25 * s->getInterval();
     } },
    { "more digits than shown", [](juce::Component& w, Field_type t) {
         return dynamic_cast<juce::TextEditor*>(&w) != nullptr && !whole(t) ? 0.1234567 : std::nan("");
     } },
};

} // namespace

// A refresh shows the engine's value as well as its widget can and writes
// nothing back: the field keeps what it held and nothing is applied, through
// every asynchronous change message the refresh and the page's own set-up
// sent. A move of the user's afterwards is written as usual.
TEST_F(BindingsWalk, ARefreshKeepsWhatItsWidgetCannotShow)
{
    Count_all_applies counting;
    Pump();
    int cases = 0;
    for (int i = 0; i < Com::n_bindings; ++i) {
        const Binding_info& b = Com::bindings()[i];
        const Binding_row& r = binding_rows()[i];
        juce::Component* w = com->slot(i).widget();
        void* f = r.field != nullptr ? r.field(*com) : nullptr;
        void* f2 = r.field2 != nullptr ? r.field2(*com) : nullptr;
        if (w == nullptr || f == nullptr || r.type == Field_type::s || b.kind == Binding_kind::Gauge)
            continue;
        for (const Unshowable& u : unshowable) {
            const double v = u.value(*w, r.type);
            if (std::isnan(v))
                continue;
            SCOPED_TRACE(std::string(b.name) + ", " + u.what);
            ++cases;
            Count_all_applies::reset();
            set_field_number(r.type, f, v);
            // A pair holds the value at its low end and the other end's
            // counterpart at its high end.
            const double v2 = f2 != nullptr ? past_end(*static_cast<juce::Slider*>(w), r.type, v > 0.0) : 0.0;
            if (f2 != nullptr)
                set_field_number(r.type, f2, v2);
            com->refresh_binding(i);
            Pump();
            EXPECT_EQ(field_number(r.type, f), v);
            if (f2 != nullptr)
                EXPECT_EQ(field_number(r.type, f2), v2);
            EXPECT_EQ(std::count(std::begin(apply_calls), std::end(apply_calls), 0), Com::n_bindings);
        }
    }
    EXPECT_GT(cases, 100);

    // The user's move writes what the widget shows.
    struct Moved {
        juce::Slider* s;
        double value;
        double (*field)(Com&);
    };
    const Moved moves[] = {
        { com->Pitch_fmax, 3110, [](Com& c) { return c.p_pitch->fmax; } },
        { com->Pitch_I0, -12, [](Com& c) { return c.p_pitch->I0; } },
    };
    for (const Moved& m : moves) {
        ASSERT_NE(m.s, nullptr);
        m.s->setValue(m.value, juce::sendNotificationAsync);
        Pump();
        EXPECT_EQ(m.field(*com), m.value);
    }
    juce::Slider* pair = com->Tuning_shift_key_min;
    ASSERT_NE(pair, nullptr);
    p->tuning->shift_key_min = -50;
    p->tuning->shift_key_max = 50;
    com->Met_a_jour_Tuning_shift_key_min();
    Pump();
    EXPECT_EQ(p->tuning->shift_key_min, -50);
    pair->setMaxValue(5, juce::sendNotificationAsync);
    Pump();
    EXPECT_EQ(p->tuning->shift_key_min, -50);
    EXPECT_EQ(p->tuning->shift_key_max, 5);
    pair->setMinValue(-3, juce::sendNotificationAsync);
    Pump();
    EXPECT_EQ(p->tuning->shift_key_min, -3);
}
