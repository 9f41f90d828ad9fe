// The editor as a player meets it, each case through the real editor of a
// processor: every row of every page inside the editor, the sliders of "3 Audio
// out" under the mouse, number boxes, slider boxes and captions that show their
// texts whole, path fields that show their file's name whole and keep its path,
// the instance's colour on both plots, the octaves of the sound, and the line
// that says the instrument has no sound set.
// Pictures of what is looked at go to artefacts/editor_use.

#include "gui_fixture.h"

#include "../plugin/processor_fixture.h"
#include "hub/binding_rows.h"
#include "pages/colour_change_button.h"
#include "pages/field_editor.h"
#include "pages/page_rows.h"
#include "pages/pages.h"
#include "pages/tab_page.h"
#include "compose/markov.h"
#include "hub/manager.h"
#include "pitch/pitch.h"
#include "plots/tunplot.h"
#include "sound/edsyn.h"
#include "sound/synth_processor.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"
#include "utils/audmod.h"
#include "tests/plots/paint_helpers.h"
#include "tests/plugin/x_queue_helpers.h"
#include "common/scratch_folder.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>

using namespace quorvel_pages;

namespace
{
// An instance with its editor in a window of its own, as a host shows it.
struct Shown_editor
{
    std::unique_ptr<Processor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Com* com = nullptr;

    explicit Shown_editor(std::unique_ptr<Processor> p) : processor(std::move(p))
    {
        if (Have_display() && !Use_own_display())
            ADD_FAILURE() << "Xvfb did not start";
        Ignore_x_errors();
        processor->setRateAndBufferSizeDetails(test_rate, test_block);
        processor->prepareToPlay(test_rate, test_block);
        editor.reset(processor->createEditor());
        com = dynamic_cast<Editor&>(*editor).p_com;
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        Pump();
    }
    ~Shown_editor()
    {
        editor.reset();
        Pump();
        processor->releaseResources();
        processor.reset();
    }

    juce::Component* widget(const char* binding) const { return com->slot(binding).widget(); }
};

juce::File artefacts()
{
    auto dir = juce::File(QUORVEL_BINARY_DIR).getChildFile("artefacts/editor_use");
    dir.createDirectory();
    return dir;
}

void save(const juce::Image& image, const char* name)
{
    const auto file = artefacts().getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk()) << name;
    EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out)) << name;
}

juce::Image picture(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds()); }

long pixels_of(const juce::Image& image, juce::uint32 argb)
{
    long n = 0;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += data.getPixelColour(x, y).getARGB() == argb;
    return n;
}

long pixels_differing(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    long n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y);
    return n;
}

// A press, a drag in steps and a release of the left button, from and to
// points of `target`, delivered to the window's peer as the X server's
// events would be: what does not take the mouse never sees them.
void Drag(juce::Component& window, juce::Component& target, juce::Point<float> from, juce::Point<float> to)
{
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto at = [&](juce::Point<float> p) { return window.getLocalPoint(&target, p); };
    auto time = juce::Time::currentTimeMillis();
    const auto send = [&](juce::Point<float> p, juce::ModifierKeys mods) {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(p), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               time += 20);
    };
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    send(from, {});
    send(from, left);
    for (int step = 1; step <= 8; ++step)
        send(from + (to - from) * (float) step / 8.0f, left);
    send(to, {});
    // The pointer leaves, so that no tooltip waits on it.
    send({-10.0f, -10.0f}, {});
    Pump();
}

// Clicks a field until it has the keyboard focus, which it can take only once
// the X server has mapped the editor's window: on a busy machine the first
// click may come before. True once it has the focus.
bool Click_to_focus(juce::Component& window, juce::Component& field)
{
    const juce::Point<float> middle(field.getWidth() / 2.0f, field.getHeight() / 2.0f);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        Drag(window, field, middle, middle);
        if (field.hasKeyboardFocus(false) || std::chrono::steady_clock::now() > end)
            return field.hasKeyboardFocus(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Pump();
    }
}

// A slider's text box, or null when it shows none.
juce::Label* text_box_of(juce::Slider& s)
{
    for (auto* c : s.getChildren())
        if (auto* l = dynamic_cast<juce::Label*>(c))
            return l;
    return nullptr;
}

// A point across a horizontal slider's track, 0 at its left end, 1 at its
// right: where the slider itself puts that part of its range.
juce::Point<float> across(juce::Slider& slider, float f)
{
    const double v = slider.getMinimum() + f * (slider.getMaximum() - slider.getMinimum());
    return {slider.getPositionOfValue(v), slider.getHeight() / 2.0f};
}

// What lies outside the areas of the component's ancestors (the tabbed
// components and pages above it, the editor last) is not seen.
juce::Rectangle<int> seen_area(juce::Component& editor, juce::Component& c)
{
    juce::Rectangle<int> area = editor.getLocalBounds();
    for (auto* a = c.getParentComponent(); a != nullptr && a != &editor; a = a->getParentComponent())
        area = area.getIntersection(editor.getLocalArea(a, a->getLocalBounds()));
    return area;
}
} // namespace

using EditorUse = Editor_fixture;

// The deepest pages lost their last row under the editor's lower edge.
TEST_F(EditorUse, EveryComponentOfEveryPageLiesWhollyInsideTheEditor)
{
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    int pages = 0, components = 0;
    for (int n = 0; n < n_pages; ++n)
    {
        Bring_to_front(*com, n);
        Pump();
        ASSERT_TRUE(Page(n)->isShowing()) << "page " << n;
        ++pages;
        for (auto* c : Page(n)->getChildren())
        {
            const auto bounds = editor->getLocalArea(c, c->getLocalBounds());
            EXPECT_TRUE(seen_area(*editor, *c).contains(bounds))
                << "page " << n << ": \"" << c->getName() << "\" " << typeid(*c).name() << " at "
                << bounds.toString() << " outside " << seen_area(*editor, *c).toString();
            ++components;
        }
    }
    EXPECT_EQ(pages, 46);
    // The 604 widgets and labels, the host pages' tabbed components and the two plots.
    EXPECT_GE(components, 604);
}

// The reverb and chorus sliders of "3 Audio out" once ignored the mouse, and
// in the MIDI effect looked usable while they were not. They are plain
// sliders, with no text box.
TEST(EditorUseSliders, ReverbAndChorusFollowTheMouseInTheInstrumentAndLookDisabledInTheEffect)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    {
        Shown_editor synth(std::make_unique<SynthProcessor>());
        Bring_to_front(*synth.com, 8);
        Pump();
        struct Case { const char* binding; int EdSyn::*field; int before; };
        for (auto [binding, field, before] : {Case {"EdSyn_choix_reverb", &EdSyn::choix_reverb, 100},
                                              Case {"EdSyn_choix_chorus", &EdSyn::choix_chorus, 127}})
        {
            auto* slider = dynamic_cast<juce::Slider*>(synth.widget(binding));
            ASSERT_NE(slider, nullptr);
            EXPECT_TRUE(slider->isEnabled()) << binding;
            EXPECT_EQ(synth.processor->edsyn->*field, before) << binding;
            Drag(*synth.editor, *slider, across(*slider, 0.6f), across(*slider, 0.25f));
            const int after = synth.processor->edsyn->*field;
            EXPECT_NEAR(after, 0.25 * 127, 12) << binding;
            EXPECT_EQ(after, (int) slider->getValue()) << binding;
            EXPECT_EQ(text_box_of(*slider), nullptr) << binding;
        }
        save(picture(*synth.editor), "audio_out_instrument.png");
    }
    {
        Shown_editor effect(std::make_unique<Processor>());
        Bring_to_front(*effect.com, 8);
        Pump();
        auto* reverb = dynamic_cast<juce::Slider*>(effect.widget("EdSyn_choix_reverb"));
        ASSERT_NE(reverb, nullptr);
        const auto usable = picture(*reverb);
        // What the manager's twentieth tick does in the MIDI effect.
        effect.processor->tuning->opt_ondrix = 0;
        effect.processor->tuning->af_opt_ondrix();
        Pump();
        for (const char* binding : {"EdSyn_choix_category", "EdSyn_choix_name", "EdSyn_choix_reverb", "EdSyn_choix_chorus"})
        {
            auto slot = effect.com->slot(binding);
            EXPECT_FALSE(slot.widget()->isEnabled()) << binding;
            EXPECT_FALSE(slot.label()->isEnabled()) << binding << " caption";
        }
        const int before = effect.processor->edsyn->choix_reverb;
        Drag(*effect.editor, *reverb, across(*reverb, 0.6f), across(*reverb, 0.1f));
        EXPECT_EQ(effect.processor->edsyn->choix_reverb, before);
        // It looks other than the usable slider, where it stands.
        const auto disabled = picture(*reverb);
        EXPECT_GT(pixels_differing(usable, disabled), 50);
        save(picture(*effect.editor), "audio_out_effect.png");
    }
}

namespace
{
// Whether a field draws its whole text inside its frame, not scrolled.
::testing::AssertionResult Drawn_inside(const juce::TextEditor& f)
{
    const auto text = f.getTextBounds({0, f.getTotalNumChars()}).getBounds();
    const auto inside = f.getBorder().subtractedFrom(f.getLocalBounds());
    if (inside.contains(text))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << f.getText() << "\" drawn at " << text.toString() << " in "
                                         << inside.toString();
}

// The first and last columns in which a field's picture changes when its
// last character goes: where that character's ink lies.
std::pair<int, int> last_character_columns(juce::TextEditor& f)
{
    const juce::String text = f.getText();
    const juce::Image whole = picture(f);
    f.setText(text.dropLastCharacters(1), false);
    const juce::Image cut = picture(f);
    f.setText(text, false);
    int first = -1, last = -1;
    for (int x = 0; x < whole.getWidth(); ++x)
        for (int y = 0; y < whole.getHeight(); ++y)
            if (whole.getPixelAt(x, y) != cut.getPixelAt(x, y))
            {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    return {first, last};
}

// The columns of a label's picture that its text inks.
std::pair<int, int> ink_columns(juce::Label& l)
{
    const juce::Image image = picture(l);
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt(x, y).getAlpha() > 0)
            {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    return {first, last};
}

// The numbers the pages' number boxes hold: the hub writes a real with six
// decimals and an int in decimal.
struct Number_case
{
    const char* binding;
    double value;
    const char* shown;
};
// The defaults, the widest numbers the settings' ranges hold, and their ends
// (nothing past them can be typed in: the box takes what a project keeps).
const Number_case number_cases[] = {
    {"Manager_c_stab_shift", 999.999999, "999.999999"},
    {"Manager_c_stab_shift", 0.8, "0.800000"},
    {"Manager_c_stab_shift", 1000, "1000.000000"},
    {"Tuning_d_pitch", 0, "0.000000"},
    {"Tuning_d_pitch", 0.1, "0.100000"},
    {"Tuning_d_pitch", 999.999999, "999.999999"},
    {"Tuning_d_key", 0.000001, "0.000001"},
    {"Tuning_d_key", 0.7, "0.700000"},
    {"Tuning_d_key", 1000, "1000.000000"},
    {"Tuning_adjust_pitch_dt", 1, "1"},
    {"Tuning_adjust_pitch_dt", 20, "20"},
    {"Tuning_adjust_pitch_dt", 100000, "100000"},
    {"Tuning_adjust_key_dt", 9999, "9999"},
    {"Tuning_adjust_key_dt", 100000, "100000"},
    {"Tuning_opt_select", 2, "2"},
    {"Tuning_opt_select", 1000, "1000"},
};
} // namespace

// ":Coef adjust pitch" read "0.8000" and half of a fifth "0": the box was
// narrower than the six decimals the hub writes. Every number box of every
// page is in the table, and shows each of its numbers whole, clear of its
// frame, the number it holds being the one shown.
TEST_F(EditorUse, EveryNumberBoxShowsItsNumbersWholeInsideItsFrame)
{
    std::set<std::string> boxes;
    for (int n = 0; n < n_pages; ++n)
        for (const auto& r : page_info(n).rows)
        {
            if (r.kind != Kind::Text || r.path)
                continue;
            const Binding_row& b = binding_rows()[Com::find_binding(r.binding)->index];
            if (b.type == Field_type::s)
            {
                EXPECT_EQ(r.number, Number::none) << r.binding;
                continue;
            }
            const bool real = b.type == Field_type::d || b.type == Field_type::ad;
            EXPECT_EQ(r.number, real ? Number::real : Number::integer) << r.binding;
            boxes.insert(r.binding);
        }
    std::set<std::string> in_table;
    for (const auto& c : number_cases)
        in_table.insert(c.binding);
    EXPECT_EQ(in_table, boxes);
    EXPECT_EQ(boxes.size(), 6u);

    for (const auto& c : number_cases)
    {
        SCOPED_TRACE(std::string(c.binding) + " " + c.shown);
        auto slot = com->slot(c.binding);
        const Binding_row& b = binding_rows()[slot.info().index];
        set_field_number(b.type, b.field(*com), c.value);
        slot.refresh();
        Pump();
        auto* box = dynamic_cast<Field_editor*>(slot.widget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getText(), c.shown);
        EXPECT_TRUE(Drawn_inside(*box));
        // The last digit's ink lies inside the frame, clear of a focused
        // field's two pixels of outline.
        const auto [first, last] = last_character_columns(*box);
        EXPECT_GE(first, 0);
        EXPECT_LE(last, box->getWidth() - 3);
        // The box's own change message read back what it shows.
        EXPECT_DOUBLE_EQ(field_number(b.type, b.field(*com)), c.value);
    }
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    Bring_to_front(*com, 26);
    Pump();
    save(picture(*editor), "number_boxes.png");
}

// A two-value slider's box held "-20 | 20" in room for "-7 | 6". Every slider
// but the two plain ones of "3 Audio out" shows each end of its range (both
// ends of a two-value slider at either end) whole at its box's font size,
// beside a track of its usual length.
TEST_F(EditorUse, EverySlidersBoxShowsTheEndsOfItsRangeWhole)
{
    int sliders = 0;
    for (int n = 0; n < n_pages; ++n)
        for (const auto& r : page_info(n).rows)
        {
            if (r.kind != Kind::Slider && r.kind != Kind::Slider2)
                continue;
            auto* s = dynamic_cast<juce::Slider*>(com->slot(r.binding).widget());
            ASSERT_NE(s, nullptr) << r.binding;
            juce::Label* box = text_box_of(*s);
            const std::string binding = r.binding;
            if (binding == "EdSyn_choix_reverb" || binding == "EdSyn_choix_chorus")
            {
                EXPECT_EQ(box, nullptr) << r.binding;
                continue;
            }
            ASSERT_NE(box, nullptr) << r.binding << " shows no value";
            // A wider box leaves the track its length.
            EXPECT_GE(s->getWidth() - box->getWidth(), 70) << r.binding;
            ++sliders;
            const double lo = s->getMinimum(), hi = s->getMaximum();
            const bool two = r.kind == Kind::Slider2;
            const std::vector<std::pair<double, double>> ends =
                two ? std::vector<std::pair<double, double>> {{lo, lo}, {lo, hi}, {hi, hi}}
                    : std::vector<std::pair<double, double>> {{lo, lo}, {hi, hi}};
            for (auto [a, b] : ends)
            {
                if (two)
                {
                    // What a drag does: the hub's read, which shows both ends.
                    s->setMinAndMaxValues(a, b, juce::dontSendNotification);
                    com->slot(r.binding).process_message();
                    EXPECT_EQ(box->getText(), juce::String((int) a) + " | " + juce::String((int) b)) << r.binding;
                }
                else
                    s->setValue(a, juce::dontSendNotification);
                const auto font = box->getLookAndFeel().getLabelFont(*box);
                const auto area = box->getBorderSize().subtractedFrom(box->getLocalBounds());
                EXPECT_LE(font.getStringWidthFloat(box->getText()), (float) area.getWidth())
                    << "page " << n << " " << r.binding << " \"" << box->getText() << "\"";
            }
        }
    EXPECT_GE(sliders, 60);
}

// "name:" of "3 Audio out" and "2 Midi out" was squeezed to three quarters of
// its width, beside a "category:" drawn whole. Every caption of every page
// inks as many columns as the same label with room to spare: none is squeezed.
TEST_F(EditorUse, EveryCaptionIsDrawnAsWideAsItsTextWithRoomToSpare)
{
    int captions = 0;
    for (int n = 0; n < n_pages; ++n)
        for (const auto& r : page_info(n).rows)
        {
            auto slot = com->slot(r.binding);
            for (juce::Label* l : {slot.label(), slot.label2()})
            {
                if (l == nullptr || l->getText().trim().isEmpty())
                    continue;
                juce::Label roomy;
                roomy.setText(l->getText(), juce::dontSendNotification);
                roomy.setFont(l->getFont());
                roomy.setBorderSize(l->getBorderSize());
                roomy.setJustificationType(l->getJustificationType());
                roomy.setBounds(0, 0, l->getWidth() + 200, l->getHeight());
                l->getParentComponent()->addChildComponent(roomy); // the same look and colours
                const auto [first, last] = ink_columns(*l);
                const auto [first_roomy, last_roomy] = ink_columns(roomy);
                l->getParentComponent()->removeChildComponent(&roomy);
                EXPECT_EQ(last - first, last_roomy - first_roomy)
                    << "page " << n << " " << r.binding << " \"" << l->getText() << "\" in " << l->getWidth();
                ++captions;
            }
        }
    EXPECT_GE(captions, 160);
}

// Path fields cut a long name and squeezed it into letters 5 pixels wide. A
// path shows as much of its end as fits, whole folders behind an ellipsis, and
// always the name whole while the name alone fits; a name wider than the field
// keeps its start and its end.
TEST(EditorUseFields, APathShowsItsEndAndItsNameWhole)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    const juce::Font font(14.0f);
    const juce::String dots = juce::String::charToString(0x2026);
    const juce::String name = "My_own_just_intonation_temperaments_for_the_choir_2026.temper";
    const juce::String file = "/home/player/tunings/" + name;
    // Each path shown in the room its expected text takes, and a pixel less.
    const struct
    {
        juce::String path, shown, in_a_pixel_less;
    } cases[] = {
        {file, file, dots + "/player/tunings/" + name},
        {file, dots + "/tunings/" + name, dots + "/" + name},
        {file, dots + "/" + name, name},
        {"/home/a/chords/", "/home/a/chords/", dots + "/a/chords/"},
        {"/home/a/chords/", dots + "/chords/", "chords"},
        {"plain_name.temper", "plain_name.temper", ""},
        {"", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE((c.path + " as " + c.shown).toStdString());
        const float room = font.getStringWidthFloat(c.shown);
        EXPECT_EQ(Field_editor::path_shown(c.path, font, room), c.shown);
        if (c.in_a_pixel_less.isNotEmpty())
            EXPECT_EQ(Field_editor::path_shown(c.path, font, room - 1.0f), c.in_a_pixel_less);
    }
    // Narrower than its name, a file keeps as much of the name's start and
    // end as fits around an ellipsis, its extension included.
    for (float room : {300.0f, 120.0f, 40.0f})
    {
        SCOPED_TRACE(room);
        const juce::String shown = Field_editor::path_shown(file, font, room);
        const juce::String head = shown.upToFirstOccurrenceOf(dots, false, false);
        const juce::String tail = shown.fromFirstOccurrenceOf(dots, false, false);
        EXPECT_LE(font.getStringWidthFloat(shown), room);
        EXPECT_TRUE(name.startsWith(head) && name.endsWith(tail)) << shown;
        EXPECT_LE(std::abs(head.length() - tail.length()), 1) << shown;
        EXPECT_TRUE(room < 100.0f || tail.endsWith(".temper")) << shown;
        // One more character of the name would not fit.
        const juce::String more = name.substring(0, head.length() + 1) + dots + tail;
        EXPECT_GT(font.getStringWidthFloat(more), room) << shown;
    }
}

// On "5 Edit" a temperament file of 61 characters showed as "...for_the_choir_2",
// squeezed and cut, touching its button, the caret of the focus the tab gave it
// over its first letter. Its field shows the name whole at the field's usual
// size, clear of the button and without a caret until the user clicks; the
// path stays whole in the engine, the host state and the tooltip. The same
// for the composer's file and the chord folder.
TEST_F(EditorUse, AFileFieldShowsItsWholeNameAndKeepsItsWholePath)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    Pump();
    const juce::String name = "My_own_just_intonation_temperaments_for_the_choir_2026.temper";
    const std::string temper = "/home/player/Documents/Music/Tunings/Just intonation/choir/" + name.toStdString();
    const std::string markov = "/home/player/Documents/Music/Scores/Markov/Songs for the spring concert of 2026/"
                               "Quorvel_composer_instructions_for_the_finale.markov";
    processor->tuning->file_name_temperaments = temper;
    processor->markov->nom_fichier_markov = markov;
    struct Case
    {
        const char* binding;
        int page;
        std::string path;
        const char* picture;
    };
    for (const Case& c : {Case {"Tuning_file_name_temperaments", 12, temper, "temperament_file.png"},
                          Case {"Markov_nom_fichier_markov", 42, markov, "composer_file.png"},
                          Case {"Manager_directory_name_config", 4, processor->manager->directory_name_config,
                                "chord_folder.png"}})
    {
        SCOPED_TRACE(c.binding);
        auto slot = com->slot(c.binding);
        slot.refresh();
        // The tab, brought to the front, hands the focus to its field.
        Bring_to_front(*com, c.page);
        Pump();
        auto* field = dynamic_cast<Field_editor*>(*slot.editor());
        ASSERT_NE(field, nullptr);
        const juce::String path = juce::String::fromUTF8(c.path.c_str());
        EXPECT_TRUE(field->getText().endsWith(Field_editor::name_of(path))) << field->getText();
        EXPECT_TRUE(path.endsWith(field->getText().fromFirstOccurrenceOf(juce::String::charToString(0x2026), false, false)));
        EXPECT_TRUE(Drawn_inside(*field));
        EXPECT_EQ(field->getTextIndexAt(2, field->getHeight() / 2), 0);
        EXPECT_FALSE(field->isCaretVisible());
        // Letters at the field's usual size, not narrowed.
        EXPECT_FLOAT_EQ(field->getFont().getHeight(), 14.0f);
        EXPECT_FLOAT_EQ(field->getFont().getHorizontalScale(), 1.0f);
        // Its button stands apart.
        EXPECT_GE(slot.widget()->getX() - field->getRight(), 6);
        EXPECT_EQ(field->full_text(), path);
        EXPECT_TRUE(field->getTooltip().endsWith("\n" + path));
        save(picture(*editor), c.picture);
    }
    auto* temper_field = dynamic_cast<Field_editor*>(*com->slot("Tuning_file_name_temperaments").editor());
    EXPECT_TRUE(temper_field->getText().endsWith("/" + name)) << "the field has room for a folder before the name";
    // The whole path stays where it is used and saved.
    Pump();
    EXPECT_EQ(processor->tuning->file_name_temperaments, temper);
    EXPECT_EQ(processor->markov->nom_fichier_markov, markov);
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("Tuning_file_name_temperaments").toStdString(), temper);
    EXPECT_EQ(xml->getStringAttribute("Markov_nom_fichier_markov").toStdString(), markov);

    // Clicked, the field shows the whole path and its caret; left, it shows
    // the name again and still holds all of the path.
    Bring_to_front(*com, 12);
    Pump();
    ASSERT_TRUE(Click_to_focus(*editor, *temper_field));
    EXPECT_EQ(temper_field->getText().toStdString(), temper);
    EXPECT_TRUE(temper_field->isCaretVisible());
    temper_field->giveAwayKeyboardFocus();
    Pump();
    EXPECT_TRUE(temper_field->getText().endsWith("/" + name));
    EXPECT_FALSE(temper_field->isCaretVisible());
    EXPECT_EQ(temper_field->full_text().toStdString(), temper);
    EXPECT_EQ(processor->tuning->file_name_temperaments, temper);
}

// The serial device's field is a path field too: what is typed reaches the
// engine whole, and the path shows again once the user leaves it.
TEST_F(EditorUse, TheSerialDeviceShowsItsPathAndTakesWhatIsTyped)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    Pump();
    auto* usb = dynamic_cast<Field_editor*>(com->slot("Pitch_nom_fichier_USB").widget());
    ASSERT_NE(usb, nullptr);
    EXPECT_TRUE(usb->is_path_field());
    EXPECT_EQ(usb->getText(), "/dev/ttyUSB0");
    EXPECT_EQ(processor->pitch->nom_fichier_USB, "/dev/ttyUSB0");
    EXPECT_TRUE(usb->getTooltip().startsWith("USB port to control the arduino."));
    EXPECT_TRUE(usb->getTooltip().endsWith("\n/dev/ttyUSB0"));
    processor->pitch->nom_fichier_USB = "/dev/serial/by-id/usb-arduino_servo-if00";
    com->slot("Pitch_nom_fichier_USB").refresh();
    Pump();
    EXPECT_EQ(usb->getText(), "/dev/serial/by-id/usb-arduino_servo-if00");
    EXPECT_TRUE(Drawn_inside(*usb));
    EXPECT_EQ(processor->pitch->nom_fichier_USB, "/dev/serial/by-id/usb-arduino_servo-if00");
    Bring_to_front(*com, 40);
    Pump();
    save(picture(*editor), "serial_device.png");

    ASSERT_TRUE(Click_to_focus(*editor, *usb));
    usb->selectAll();
    usb->insertTextAtCaret("/dev/ttyACM1");
    Pump();
    EXPECT_EQ(processor->pitch->nom_fichier_USB, "/dev/ttyACM1");
    usb->giveAwayKeyboardFocus();
    Pump();
    EXPECT_EQ(usb->getText(), "/dev/ttyACM1");
    EXPECT_EQ(processor->pitch->nom_fichier_USB, "/dev/ttyACM1");

    EXPECT_EQ(Field_editor::name_of("/home/a/chords/"), "chords");
    EXPECT_EQ(Field_editor::name_of("plain"), "plain");
    EXPECT_EQ(Field_editor::name_of("/"), "/");
}

namespace
{
// A field of the pages' height, `width` wide, showing a value, painted.
juce::Image field_picture(bool path, const juce::String& value, int width)
{
    Field_editor f("field", path, "");
    f.setBounds(0, 0, width, 20);
    f.show(value, false);
    return picture(f);
}

// The first and last rows in which two pictures differ: where the ink of
// one's text lies, drawn against the other's empty field.
std::pair<int, int> ink_rows(const juce::Image& text, const juce::Image& empty)
{
    int first = -1, last = -1;
    for (int y = 0; y < text.getHeight(); ++y)
        for (int x = 0; x < text.getWidth(); ++x)
            if (text.getPixelAt(x, y) != empty.getPixelAt(x, y))
            {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    return { first, last };
}

} // namespace

// A field shows a line whole within its 20 pixels of height: an underscore
// (or a descender) under the baseline is drawn clear of the field's edge, not
// cut by it; and a path field shows a file's name down to its last character,
// in a field as wide as its name (the composer's) or narrower. Each pair
// differs only where a field that cuts its text would show them the same.
TEST(EditorUseFields, AFieldShowsItsTextWithinItsHeightAndAPathItsNamesEnd)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    const struct
    {
        const char* what;
        bool path;
        int width;
        juce::String a, b;
    } cases[] = {
        { "an underscore in a path", true, 130, "/home/player/two_voices.markov", "/home/player/two voices.markov" },
        { "an underscore in a text", false, 130, "server_1", "server 1" },
        { "a long name's last character", true, 260, "/home/player/tunings/List_of_fixed_temperaments.temper",
          "/home/player/tunings/List_of_fixed_temperaments.tempe" },
        { "a name's last character in a short field", true, 130,
          "/home/player/tunings/List_of_fixed_temperaments.temper",
          "/home/player/tunings/List_of_fixed_temperaments.tempe" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const juce::Image a = field_picture(c.path, c.a, c.width);
        EXPECT_FALSE(Same_pixels(a, field_picture(c.path, c.b, c.width)));
        // The field's edge is its outer row of pixels; the ink keeps a row
        // clear inside it, where a text cut by the edge runs into it.
        const auto [top, bottom] = ink_rows(a, field_picture(c.path, "", c.width));
        EXPECT_GE(top, 2);
        EXPECT_LE(bottom, 17);
        save(a, (juce::String("field_") + juce::String(c.what).replaceCharacter(' ', '_').replaceCharacter('\'', '_')
                 + ".png").toRawUTF8());
    }
}

// "Plugin color" said it coloured this instance's notes on both plots; they
// kept their channel's colour.
TEST(EditorUseColour, PluginColourPaintsThisInstancesNotesOnBothPlotsAndLeavesTheOthers)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    juce::ScopedJuceInitialiser_GUI juce_init;
    auto other = New_processor();
    Shown_editor mine(std::make_unique<Processor>());
    const juce::uint32 mine_before = mine.processor->tuning->col;
    const juce::uint32 others = other->tuning->col;
    ASSERT_NE(mine_before, others);
    // Both on channel 1, whose own colour is neither.
    Play(*mine.processor, {{0x90, 60, 100}});
    Play(*other, {{0x90, 64, 100}});
    auto* tunplot = mine.com->Tunplot_Dessin_window;
    auto* netplot = mine.com->Netplot_Dessin_window;
    ASSERT_NE(tunplot, nullptr);
    ASSERT_NE(netplot, nullptr);
    // What both plots show once the manager's ticks have brought it to them:
    // this instance's notes in `mine_now`, the other's in its colour, none in `gone`.
    const auto both_show = [&](juce::uint32 mine_now, juce::uint32 gone) {
        return Pump_until([&] {
            for (auto* plot : {tunplot, netplot})
            {
                const auto shot = picture(*plot);
                if (pixels_of(shot, mine_now) <= 20 || pixels_of(shot, others) <= 20 || pixels_of(shot, gone) != 0)
                    return false;
            }
            return true;
        });
    };
    EXPECT_TRUE(both_show(mine_before, (juce::uint32) L_colors_ch[0]));
    for (auto* plot : {tunplot, netplot})
    {
        const auto shot = picture(*plot);
        EXPECT_GT(pixels_of(shot, mine_before), 20) << plot->getName();
        EXPECT_GT(pixels_of(shot, others), 20) << plot->getName();
        EXPECT_EQ(pixels_of(shot, (juce::uint32) L_colors_ch[0]), 0) << plot->getName();
    }
    save(picture(*mine.editor), "colour_before.png");

    auto* button = dynamic_cast<ColourChangeButton*>(mine.widget("Tuning_col"));
    ASSERT_NE(button, nullptr);
    auto* selector = Open_selector(*button);
    ASSERT_NE(selector, nullptr);
    const juce::Colour chosen(0xffd01010);
    // As a pick in the selector ends: the colour set, then its change message.
    // (Set with a synchronous notification, the selector's own sliders send
    // one change per component, each mixing old and new components.)
    selector->setCurrentColour(chosen, juce::dontSendNotification);
    selector->sendSynchronousChangeMessage();
    EXPECT_TRUE(both_show(chosen.getARGB(), mine_before));
    EXPECT_EQ(mine.processor->tuning->col, chosen.getARGB());
    for (auto* plot : {tunplot, netplot})
    {
        plot->repaint();
        const auto shot = picture(*plot);
        EXPECT_GT(pixels_of(shot, chosen.getARGB()), 20) << plot->getName();
        EXPECT_EQ(pixels_of(shot, mine_before), 0) << plot->getName();
        EXPECT_GT(pixels_of(shot, others), 20) << plot->getName() << ": another instance keeps its colour";
    }
    save(picture(*mine.editor), "colour_after.png");

    // A note played after the change leaves in the chosen colour as well, once
    // the manager's tick has handed the colour to the audio side.
    EXPECT_TRUE(Pump_until([&] {
        std::lock_guard<std::mutex> lock(mine.processor->mtx_tuning1);
        return mine.processor->tuning1->col == chosen.getARGB();
    }));
    Play(*mine.processor, {{0x90, 67, 100}});
    {
        std::lock_guard<std::mutex> lock(mtx_quorvel);
        ASSERT_NE(quorvel1, nullptr);
        ASSERT_FALSE(quorvel1->L_notes.empty());
        EXPECT_EQ(quorvel1->L_notes.back().col, chosen.getARGB());
    }
    Play(*mine.processor, {{0x80, 60, 0}, {0x80, 67, 0}});
    Play(*other, {{0x80, 64, 0}});
    other->releaseResources();
}

// The sound's octave rule was wired only in a test: the plot stayed on
// octaves 3 and 4, where a chord around middle C does not show.
TEST(EditorUseOctaves, TheSoundSetsThePitchPlotsOctavesAndAMiddleCChordShows)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    // The root page's octave slider; the lattice plot's follows it.
    auto octaves_shown = [](Shown_editor& e) {
        auto* s = dynamic_cast<juce::Slider*>(e.widget("Tunplot_o_min"));
        auto* n = dynamic_cast<juce::Slider*>(e.widget("Netplot_o_min"));
        EXPECT_EQ(n->getMinValue(), s->getMinValue());
        EXPECT_EQ(n->getMaxValue(), s->getMaxValue());
        return std::pair {(int) s->getMinValue(), (int) s->getMaxValue()};
    };
    {
        // The default sound (121, "sinus") in the MIDI effect.
        Shown_editor effect(std::make_unique<Processor>());
        EXPECT_EQ(effect.processor->tunplot->o_min, 2);
        EXPECT_EQ(effect.processor->tunplot->o_max, 9);
        EXPECT_EQ(octaves_shown(effect), std::pair(2, 9));
        auto& plot = *effect.com->Tunplot_Dessin_window;
        const long silent = pixels_of(picture(plot), effect.processor->tuning->col);
        Play(*effect.processor, {{0x90, 60, 100}, {0x90, 64, 100}, {0x90, 67, 100}});
        // Three bars in the instance's colour, once the manager's ticks have brought them.
        Pump_until([&] { return pixels_of(picture(plot), effect.processor->tuning->col) > silent + 60; });
        EXPECT_GT(pixels_of(picture(plot), effect.processor->tuning->col), silent + 60);
        save(picture(*effect.editor), "octaves_middle_c.png");
        Play(*effect.processor, {{0x80, 60, 0}, {0x80, 64, 0}, {0x80, 67, 0}});
    }
    {
        Shown_editor synth(std::make_unique<SynthProcessor>());
        EXPECT_EQ(octaves_shown(synth), std::pair(2, 9));
        Bring_to_front(*synth.com, 8);
        Pump();
        auto choose = [&](const char* binding, const char* item) {
            auto* box = dynamic_cast<juce::ComboBox*>(synth.widget(binding));
            ASSERT_NE(box, nullptr);
            for (int i = 0; i < box->getNumItems(); ++i)
                if (box->getItemText(i) == item)
                {
                    box->setSelectedId(box->getItemId(i), juce::sendNotificationSync);
                    Pump();
                    return;
                }
            ADD_FAILURE() << binding << " has no item " << item;
        };
        struct Case { const char* category; const char* name; int pc, o_min, o_max; };
        for (auto [category, name, pc, lo, hi] : {Case {"Flutes", "Flute", 74, 4, 8}, Case {"Bass", "Electr. Bass", 34, 3, 5},
                                                  Case {"Piano", "Piano", 1, 2, 8}})
        {
            choose("EdSyn_choix_category", category);
            choose("EdSyn_choix_name", name);
            EXPECT_EQ(synth.processor->edsyn->choix_PC, pc) << name;
            EXPECT_EQ(synth.processor->tunplot->o_min, lo) << name;
            EXPECT_EQ(synth.processor->tunplot->o_max, hi) << name;
            EXPECT_EQ(octaves_shown(synth), std::pair(lo, hi)) << name;
        }
        save(picture(*synth.editor), "octaves_piano.png");
    }
}

// With no sound set where the library looks, the instrument played nothing
// and said nothing, while "3 Audio out" showed a sound. The page says so in
// the line that names the places looked in; with a sound set, and in the MIDI
// effect (which plays no sound of its own), it says nothing.
TEST(EditorUseSoundSet, TheSoundPageSaysWhenTheInstrumentFoundNoSoundSet)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    const Scratch_folder folder(artefacts().getFullPathName().toStdString(), "data");
    const juce::File data(folder.path().string());
    appdata_setbase(data.getFullPathName().toRawUTF8());
    const std::string missing = "The built-in synthesizer is silent: no sound set (data/ondrix.conf) in "
                              + data.getFullPathName().toStdString() + "/Halvex/Synth.";
    struct Case { const char* name; bool instrument, sound_set; };
    std::map<std::string, juce::Image> pages;
    for (auto [name, instrument, sound_set] : {Case {"instrument_without", true, false}, Case {"effect_without", false, false},
                                               Case {"instrument_with", true, true}})
    {
        SCOPED_TRACE(name);
        const juce::File conf = data.getChildFile("Halvex/Synth/data/ondrix.conf");
        if (sound_set)
            ASSERT_TRUE(conf.getParentDirectory().createDirectory() && conf.replaceWithText(""));
        Shown_editor e(instrument ? std::unique_ptr<Processor>(std::make_unique<SynthProcessor>()) : std::make_unique<Processor>());
        Bring_to_front(*e.com, 8);
        Pump();
        auto* page = dynamic_cast<Page_VQ_8*>(e.com->pages[8]);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->notice.toStdString(), instrument && !sound_set ? missing : "");
        pages[name] = picture(*page);
        save(picture(*e.editor), (std::string("audio_out_") + name + ".png").c_str());
    }
    // The line shows under the sound's widgets; nothing else differs.
    EXPECT_GT(pixels_differing(pages["instrument_without"], pages["instrument_with"]), 500);
    EXPECT_EQ(pixels_differing(pages["effect_without"].getClippedImage({0, 40, 1000, 60}),
                               pages["instrument_with"].getClippedImage({0, 40, 1000, 60})), 0);
    appdata_setbase(nullptr);
}

namespace
{
// The editor's window takes the X focus, which a control's keyboard needs:
// on a busy machine the server maps the window a while after it is shown.
// The server's own focus events are handed over before the test goes on: the
// check of the focus reads them into Xlib's queue, and one handed over in the
// middle of a case would give the keyboard back to the control that last held
// it, as a window's focus regained does.
bool Window_focused(juce::Component& window)
{
    return Pump_until([&] {
        auto* peer = window.getPeer();
        if (peer == nullptr)
            return false;
        if (! peer->isFocused())
            peer->grabFocus();
        return peer->isFocused() && X_events_queued() == 0;
    });
}

// A key as the window's peer hands it on from the X server, to what holds
// the keyboard, then up through its parents.
void Press(juce::Component& window, const juce::KeyPress& key)
{
    window.getPeer()->handleKeyPress(key);
    Pump();
}

// What holds the keyboard, when it is a control: the root page holds it for none.
juce::Component* Control_focused(Com& com)
{
    juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused == com.pages[0] ? nullptr : focused;
}
} // namespace

// A click on what takes no keyboard gives it to no control: a slider's value
// box on "2 Audio out" gave it to the internal synthesizer's toggle, which
// Return then unticked; the empty part of "1 Settings" gave it to the list of
// temperaments, which Down then moved; a tab brought to the front gave it to
// its page's first control. A control that held it before such a click holds
// it no more, nor again once the window has lost the focus and got it back.
TEST(EditorUseKeys, AClickOnNoControlLeavesTheKeyboardWithNone)
{
    if (! Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    juce::ScopedJuceInitialiser_GUI juce_init;
    Shown_editor synth(std::make_unique<SynthProcessor>());
    ASSERT_TRUE(Window_focused(*synth.editor));
    Tuning& tuning = *synth.processor->tuning;
    auto& page_2 = *synth.com->pages[2];
    auto* peer = synth.editor->getPeer();
    const juce::Point<float> empty(500.0f, 160.0f);
    auto click_leader_then_page = [&] {
        auto* leader = synth.widget("Tuning_leader");
        ASSERT_TRUE(Click_to_focus(*synth.editor, *leader));
        Drag(*synth.editor, page_2, empty, empty);
    };
    struct Case
    {
        const char* name;
        int page;
        std::function<void()> click;
    };
    const Case cases[] = {
        {"a tab brought to the front", 41, [] {}},
        {"a slider's value box", 41,
         [&] {
             auto* volume = dynamic_cast<juce::Slider*>(synth.widget("EdSyn_choix_volume"));
             ASSERT_NE(volume, nullptr);
             juce::Label* box = text_box_of(*volume);
             ASSERT_NE(box, nullptr);
             const juce::Point<float> middle(box->getWidth() / 2.0f, box->getHeight() / 2.0f);
             Drag(*synth.editor, *box, middle, middle);
         }},
        {"a page's empty part", 2, [&] { Drag(*synth.editor, page_2, empty, empty); }},
        {"a page's empty part after a control", 2, click_leader_then_page},
        {"the window's focus lost and got back", 2,
         [&] {
             // The toggle held the keyboard when the window lost the focus once.
             auto* leader = synth.widget("Tuning_leader");
             ASSERT_TRUE(Click_to_focus(*synth.editor, *leader));
             peer->handleFocusLoss();
             peer->handleFocusGain();
             ASSERT_EQ(Control_focused(*synth.com), leader);
             Drag(*synth.editor, page_2, empty, empty);
             peer->handleFocusLoss();
             peer->handleFocusGain();
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Another page first, so that this one comes to the front.
        Bring_to_front(*synth.com, c.page == 2 ? 41 : 2);
        Pump();
        Bring_to_front(*synth.com, c.page);
        Pump();
        c.click();
        const int ondrix = tuning.opt_ondrix, temperament = tuning.temperament, leader = tuning.leader;
        const int volume = synth.processor->edsyn->choix_volume;
        juce::Component* focused = Control_focused(*synth.com);
        EXPECT_EQ(focused, nullptr) << "held by " << (focused != nullptr ? typeid(*focused).name() : "");
        for (int key : {juce::KeyPress::returnKey, juce::KeyPress::downKey, juce::KeyPress::spaceKey})
            Press(*synth.editor, juce::KeyPress(key));
        EXPECT_EQ(tuning.opt_ondrix, ondrix);
        EXPECT_EQ(tuning.temperament, temperament);
        EXPECT_EQ(tuning.leader, leader);
        EXPECT_EQ(synth.processor->edsyn->choix_volume, volume);
    }
}

// What the musician clicks, or reaches with Tab, still takes the keys; from
// no control, Tab reaches the first (Shift+Tab the last), and the other keys
// are left unused for the host.
TEST(EditorUseKeys, TheControlClickedOrTabbedToTakesTheKeys)
{
    if (! Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    juce::ScopedJuceInitialiser_GUI juce_init;
    Shown_editor synth(std::make_unique<SynthProcessor>());
    ASSERT_TRUE(Window_focused(*synth.editor));
    Tuning& tuning = *synth.processor->tuning;
    auto* peer = synth.editor->getPeer();
    Bring_to_front(*synth.com, 2);
    Pump();
    auto* leader = synth.widget("Tuning_leader");
    ASSERT_TRUE(Click_to_focus(*synth.editor, *leader));
    const int clicked = tuning.leader;
    Press(*synth.editor, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(Pump_until([&] { return tuning.leader != clicked; }));
    // Shift+Tab goes back to the list of temperaments, whose Down chooses the next.
    const int temperament = tuning.temperament;
    const juce::KeyPress shift_tab(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    Press(*synth.editor, shift_tab);
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), synth.widget("Tuning_temperament"));
    Press(*synth.editor, juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_TRUE(Pump_until([&] { return tuning.temperament == temperament + 1; }));

    // From no control: the keys a control would use are the host's.
    const juce::Point<float> empty(500.0f, 160.0f);
    Drag(*synth.editor, *synth.com->pages[2], empty, empty);
    ASSERT_EQ(Control_focused(*synth.com), nullptr);
    for (int key : {juce::KeyPress::returnKey, juce::KeyPress::downKey, juce::KeyPress::spaceKey})
        EXPECT_FALSE(peer->handleKeyPress(juce::KeyPress(key))) << key;
    Press(*synth.editor, juce::KeyPress(juce::KeyPress::tabKey));
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), synth.widget("Tuning_2"));
    Drag(*synth.editor, *synth.com->pages[2], empty, empty);
    Press(*synth.editor, shift_tab);
    juce::Component* last = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE(Control_focused(*synth.com), nullptr);
    EXPECT_TRUE(synth.com->pages[2]->isParentOf(last)) << "the last control is " << typeid(*last).name();
}
