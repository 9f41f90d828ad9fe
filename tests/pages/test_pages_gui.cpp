// The page tree as the editor builds it: every page, every binding's widget
// reachable by name, the texts, ranges and colours on screen, the bounds, a
// picture of each page, and closing with windows and a colour selector open.

#include "../plugin/processor_fixture.h"
#include "gui_fixture.h"

#include "pages/colour_change_button.h"
#include "pages/custom_tab_look_and_feel.h"
#include "pages/page_layout.h"
#include "pages/page_root.h"
#include "pages/page_rows.h"
#include "pages/tab_page.h"

#include <iostream>
#include <map>
#include <sstream>
#include <set>
#include <string>

using namespace quorvel_pages;

namespace
{
// Drives the editor built by Editor_fixture through the page tree it creates. Each test walks
// pages 0..n_pages-1 with page_info and tabs_of, reaches widgets by binding name through the hub's
// slot accessor, and compares what is on screen with the row table and with layout_rows. The
// samples table and the helpers below turn a binding name into its row, its page and its visible
// texts. Later tests put the editor on the desktop, save a picture of every page, and open every
// window binding and a colour selector before destroying the editor. Subtree_backup lets the last
// two tests build a second copy of a subtree with make_page on the live hub, then puts the
// editor's own widget pointers back.
struct Sample
{
    // Page the sample is expected on; it only feeds pages_sampled, which must end up holding every
    // page that has rows and no page that has none.
    int page;
    // Looked up with row_of. A binding may appear twice: a file group has one sample for its label
    // caption and one for its chooser button.
    const char* binding;
    // UTF-8 text compared with caption_shown, or with the chooser button's text when it equals the
    // row's button_text.
    const char* caption;
    // nullptr means the widget's tooltip must be empty.
    const char* tooltip;
};

// Two or more widgets per page, with the texts of the system as it shows them.
const Sample samples[] = {
    {0, "Tuning_2", "Help", "General help for quorvel. This is Quorvel version 1.1.10 from 22/02/2024"},
    {0, "Tuning_col", "Plugin color:", "Color of notes displayed on tunplot and netplot."},
    {2, "Tuning_temperament", "temperament:", "Here choose adaptative temperament or some fixed temperament"},
    {2, "Tuning_leader", ":leader", "1: the plugin will produce leader notes. 0: will produce follower notes"},
    {4, "Manager_directory_name_config", "Name of directory for all config files:", "directory name that contains all the parameters files"},
    {4, "Manager_Save_list_notes_1", "Save chord 1", "Save the chord 1 in file list_notes_1.chord, only notes of ch_in MIDICONTROL:TINYPAD, M=0x99, C=0x27, R=[1, 127]"},
    {5, "Tuning_Change_chord", "Change chord", "Evolution of the chord according to some parameters MIDICONTROL:TINYCONTROL, M=0xB0, C=0x03, R=[1, 127]"},
    {5, "Tuning_opt_candidate", "Note candidate:", "Which note is chosen for the next change MIDICONTROL:TINYCONTROL, M=0xB0, C=0x11, R=[0, 4]"},
    {7, "Pitch_Display_slider_pos", "Show slider position", "Display the position of slider and pitch to check the good adaptation"},
    {8, "EdSyn_choix_category", "category:", nullptr},
    {8, "EdSyn_choix_name", "name:", nullptr},
    {9, "Tuning_opt_external_connect", ":use external connexion", "use external connection to communicate with other musicians via internet"},
    {9, "Tuning_id_input", "Input Id:", "Idenfiant number (Id) of the external(s) musician(s) to listen to."},
    {12, "Tuning_file_name_temperaments", "File of temper.:", "Name of the file that contains the list of fixed temperaments"},
    {12, "Tuning_file_name_temperaments", "Select file", "Name of the file that contains the list of fixed temperaments"},
    {15, "Tuning_i_dim", " Dim:", "Dimension of the quorvel"},
    {15, "Tuning_N_keys", "Number of keys/octave:", "Common choice for number of keys in each octave. 3=(C,E,Ab),  4=(C,E,G,A), 6=(C,D,E,F,G,A),  3,6,12 or 4,7,12 is a mixed of importances (some instruments may have personnal choice)"},
    {17, "Tuning_opt_restrict_D", "restrict Displacement", "0: no restriction 1,2,3...:  restrict displacement on the quorvel from those that belongs to a list L_Displ in process MIDICONTROL:TINYCONTROL, M=0xB0, C=0x0a, R=[0, 10]"},
    {19, "Tunplot_width_forest", "width_forest", "Width of vertical lines of the forest pics. 0: no forest"},
    {19, "Tunplot_C_forest", "Forest color:", "Color of  peak and forest of tunplot"},
    {20, "Netplot_o_min", "octaves:", " minimal and maximal octave displayed on tunplot and netplot. Rem: 5 is the standard octave"},
    {20, "Netplot_opt_forest", ": show forest ", "1: picture of all rationals"},
    {21, "Netplot_opt_grid", ":grid", "0: no grid, 1: grid"},
    {21, "Netplot_opt_show_pitch_shift", ":show pitch shift", "0: no, 1: show pitch shift"},
    {22, "Netplot_opt_smooth", ":smooth", "0: fixed image, 1: smoothing"},
    {22, "Netplot_seuil_smooth", "seuil_smooth", "When to recenter the picture: if Center > seuil_smooth * Size_of_screen. Take 0< seuil_s =< 1"},
    {23, "Netplot_opt_perspective", ":opt_perspective", "1: plot in perspective"},
    {23, "Netplot_x_pp", "x_obs  persp.", nullptr},
    {24, "Netplot_x_min", "x_min,x_max", "size of quorvel in direction 3"},
    {24, "Netplot_y_min", "y_min,ymax", "size of quorvel in direction 5"},
    {25, "Netplot_C_bg", "Back ground:", "background"},
    {25, "Netplot_C_l", "lines:", "lines"},
    {26, "Tuning_latency", "latency max:", "Maximum latency of the last events, percentage of available time for the processor"},
    {26, "Tuning_latency_mean", "latency mean:", "Mean latency of the last events, averaged over the last 1000 blocks"},
    {29, "Tuning_Adjust_pitch", "Pitch ajdust", "Adjust pitch of every note by d_pitch towards the standard diapason. Change pitch in the lists and in the sound"},
    {29, "Tuning_d_pitch", ":shift pitch value", "shift in pitch after call of function Pitch_adjust"},
    {30, "Tuning_opt_select", ":select 1st or 2nd note of minimal diss.", "1,2  select the 1st or 2nd  note of minimal dissonance in each intervall of width delta"},
    {31, "Manager_details", "degree of details for Print Event", "0: list of notes   1: chord in Markov format"},
    {31, "Manager_Print_event", "Print Event", "Print the note configurations in a terminal. Choose the degree of details. "},
    {34, "Manager_Test_pitch_bend", "Test pitch bend", "You should listen:  C and C again (twice the same note), otherwise you have to adjust the pitch bend maximal amplitude of your synthetizer to +/- 2. This is a test microtonality using the pitch bend: it send C and after D-1 tone.  (in manager)"},
    {34, "Midi_choix_synthe", "synthe:", "Select some external midi synthetizer. This will send midi messages to configure instruments. None: will send nothing."},
    {35, "Tuning_opt_transform_midi_out", "transforme midi out:", "Transform midi out messages. This is useful if Diva is used as a external synth, because Diva is not sensitive to breath midi  messages, so we need to transform them to volume or expression messages"},
    {36, "Tuning_bite_midi_code", "bite midi code:", "This is the midi code in message ((B0+ch),code,val) send by EWI after a bite event. Used in PluginProcessor. By default, code=0x14=20."},
    {36, "Tuning_bite_value", "bite value", "Show bite value of the EWI and thresholds in color"},
    {39, "Pitch_opt_detect_pitch", ":detect_audio_pitch", "Capture audio signal and detect pitch and velocity"},
    {39, "Pitch_Display_Signal", "Show Display signal", "Display the signal function V for the audio in signal"},
    {40, "Pitch_nom_fichier_USB", "USB port:", "USB port to control the arduino. On Mac obtained by ls /dev/tty.*, on linux by ls /dev/ttyUSB*"},
    {40, "Pitch_pos", "pos:", "position of servo moteur"},
    {41, "Tuning_opt_ondrix", ":internal synth. ondrix", "1: use the internal synthetizer ondrix of Jemik. 0: no, so use a synthetizer put on the midi output"},
    {41, "EdSyn_choix_PC", "P.C. :", "PC  (Program Change) code  for output instrument"},
    {42, "Markov_nom_fichier_markov", "Name of config file:", "nom du fichier de config du markov"},
    {42, "Markov_nom_fichier_markov", "Select file", "nom du fichier de config du markov"},
    {43, "Tuning_start_EC_server", "Start EC server", "Start EC server"},
    {43, "Tuning_EC_send_name", "send name on EC", "Send plugin name to others on EC"},
    {44, "Tuning_verbose", ":verbose_temperament", "0 or 1 for verbose"},
    {44, "Manager_verbose", ":verbose_manager", "0 or 1 for verbose"},
    {45, "Tuning_verbose_MM1", ":MM1", "in tuning,Midi messages on the input of the Processor Block"},
    {45, "Tuning_verbose_MMpitch1", ":MMpitch1", "in tuning, Internal Midi messages from pitch1"},
    {45, "Tuning_verbose_MMtunplot", ":MMtunplot", "in tuning, Internal Midi messages from tunplot"},
    {27, "Tuning_opt_sustain", "Method to obtain sustain:",
     "1: Bend message in  is interpreted as follows: A bend down marks the note as hold and stop its sustainito. . \n"
     "2: A small bite swith hold mode. A big bite erase all notes of the color"},
    {40, "Pitch_opt_slide_flute", "",
     "0: desactivated, \n1: the servo motor of the slide flute is activated,  \n2: and is automatically ajusted to the detected pitch"},
};

// Scans every page's rows in page order and returns the first row whose binding matches. An
// unknown name throws, and gtest reports the uncaught exception as a failure of the calling test.
const Row& row_of(std::string_view binding)
{
    for (int n = 0; n < n_pages; ++n)
        for (const auto& r : page_info(n).rows)
            if (binding == r.binding)
                return r;
    throw std::runtime_error("no row " + std::string(binding));
}

// Same scan as row_of, but it returns the page number or -1, so a caller can test whether a
// binding is placed at all without an exception.
int page_of(std::string_view binding)
{
    for (int n = 0; n < n_pages; ++n)
        for (const auto& r : page_info(n).rows)
            if (binding == r.binding)
                return n;
    return -1;
}

juce::String text_of(juce::Label* l) { return l != nullptr ? l->getText() : juce::String("<none>"); }

// The text a person reads as the widget's caption, wherever its kind puts it.
juce::String caption_shown(Com& com, const Row& r)
{
    auto slot = com.slot(r.binding);
    // The kind decides where the caption sits. Toggles show it in label2, after the box. Text
    // fields show it in label2 only when caption_after is set, and in label otherwise. Buttons,
    // window buttons and links carry it as their own button text. Every other kind uses label.
    switch (r.kind)
    {
    case Kind::Toggle: return text_of(slot.label2());
    case Kind::Text: return r.caption_after ? text_of(slot.label2()) : text_of(slot.label());
    case Kind::Button:
    case Kind::WindowButton:
    case Kind::Link: return dynamic_cast<juce::Button*>(slot.widget())->getButtonText();
    default: return text_of(slot.label());
    }
}

// A widget that is not a SettableTooltipClient gives "<no tooltip client>", which never equals an
// expected tooltip, not even an empty one. So a sample with a nullptr tooltip still needs a
// tooltip client.
juce::String tooltip_shown(Com& com, const Row& r)
{
    auto* t = dynamic_cast<juce::SettableTooltipClient*>(com.slot(r.binding).widget());
    return t != nullptr ? t->getTooltip() : juce::String("<no tooltip client>");
}

} // namespace

using PagesGui = Editor_fixture;

// Checks that every page is a Tab_page whose number is its index. A page has a tabbed component
// exactly when tabs_of lists children for it. Each tab is named by its child's title and holds
// that child page.
TEST_F(PagesGui, EditorHoldsTheTreeOfFortySixPagesWithTheirTitles)
{
    EXPECT_EQ(editor->getWidth(), 1024);
    EXPECT_EQ(editor->getHeight(), 790);
    for (int n = 0; n < n_pages; ++n)
    {
        auto* page = dynamic_cast<Tab_page*>(Page(n));
        ASSERT_NE(page, nullptr) << "page " << n;
        EXPECT_EQ(page->page_number(), n);
        const auto tabs = tabs_of(n);
        // ASSERT rather than EXPECT, so a missing tabbed component stops the test before
        // page->tabs is dereferenced below.
        ASSERT_EQ(page->tabs != nullptr, ! tabs.empty()) << "page " << n;
        if (tabs.empty())
            continue;
        ASSERT_EQ(page->tabs->getNumTabs(), (int) tabs.size());
        for (int i = 0; i < (int) tabs.size(); ++i)
        {
            EXPECT_EQ(page->tabs->getTabNames()[i], juce::String(page_info(tabs[(size_t) i]).title));
            EXPECT_EQ(page->tabs->getTabContentComponent(i), Page(tabs[(size_t) i]));
        }
        // The tabbed component fills its page below its top.
        EXPECT_EQ(page->tabs->getBounds(),
                  page->getLocalBounds().withTrimmedTop(page_info(n).tabs_y)) << "page " << n;
    }
    // The root is the concrete Page_VQ_0 type, not just a Tab_page.
    EXPECT_NE(dynamic_cast<Page_VQ_0*>(Page(0)), nullptr);

    // Both plots start embedded in the root page, under their buttons.
    struct Plot { const char* binding; const char* text; int x; };
    // The two plots are each 500 wide at y 60: the first spans x 12..512 and the second starts at
    // 524, leaving a gap of 12 between them.
    for (auto [binding, text, x] : {Plot {"Tunplot_Dessin", "External Tunplot", 12}, Plot {"Netplot_Dessin", "External Netplot", 524}})
    {
        auto slot = com->slot(binding);
        EXPECT_EQ(dynamic_cast<juce::Button*>(slot.widget())->getButtonText(), text);
        // window() points at the stored window pointer, and dereferencing it gives the window
        // itself. The plots must already exist before any button is pressed.
        ASSERT_NE(*slot.window(), nullptr) << binding;
        EXPECT_EQ((*slot.window())->getParentComponent(), Page(0));
        EXPECT_EQ((*slot.window())->getBounds(), juce::Rectangle<int>(x, 60, 500, 400));
    }
}

TEST_F(PagesGui, EveryBindingHasItsWidgetAndTheComponentsAreCounted)
{
    // Each non-null widget adds a bool, that is 1. When every EXPECT above passes, the 223 below
    // therefore also fixes the number of bindings.
    int reached = 0;
    for (int i = 0; i < Com::n_bindings; ++i)
    {
        const auto& info = Com::bindings()[i];
        auto slot = com->slot(info.name);
        EXPECT_NE(slot.widget(), nullptr) << info.name;
        reached += slot.widget() != nullptr;
        // Every binding must appear in some page's rows; page_of gives -1 otherwise.
        EXPECT_EQ(page_of(info.name) >= 0, true) << info.name << " is on no page";
    }
    EXPECT_EQ(reached, 223);

    // Children of each page: its components, then its tabbed component and
    // any window embedded in it.
    int total = 0;
    for (int n = 0; n < n_pages; ++n)
    {
        // Starts from all of the page's children, then subtracts the tabbed component and each
        // child named "embedded window", so only the components made for rows remain.
        int own = Page(n)->getNumChildComponents();
        if (auto* p = dynamic_cast<Tab_page*>(Page(n)); p->tabs != nullptr)
            --own;
        for (auto* child : Page(n)->getChildren())
            if (dynamic_cast<Tab_page*>(child) == nullptr && child->getName() == "embedded window")
                --own;
        // A row can add several components (label, widget, label2, editor); component_count gives
        // how many.
        int expected = 0;
        for (const auto& r : page_info(n).rows)
            expected += component_count(r);
        // Page 0 is not compared, but its rows still count towards the total.
        if (n != 0)
            EXPECT_EQ(own, expected) << "page " << n;
        total += expected;
    }
    EXPECT_EQ(total, 604);
    struct Counts { int page, components; };
    // Raw child counts with nothing subtracted, for three pages chosen as fixed points.
    for (auto [page, c] : {Counts {34, 46}, Counts {45, 56}, Counts {39, 54}})
        EXPECT_EQ(Page(page)->getNumChildComponents(), c) << "page " << page;
}

TEST_F(PagesGui, CaptionsTooltipsAndItemsAreTheSystemsOwnTexts)
{
    std::set<int> pages_sampled;
    for (const auto& s : samples)
    {
        // For a File row whose sample caption equals button_text, the chooser button (the slot's
        // widget) is compared; otherwise caption_shown is. For example,
        // "Tuning_file_name_temperaments" is checked once against its label "File of temper.:" and
        // once against "Select file".
        const Row& r = row_of(s.binding);
        // A file group shows two captions: its label and its chooser button.
        const juce::String shown = r.kind == Kind::File && std::string_view(s.caption) == r.button_text
                                       ? dynamic_cast<juce::Button*>(com->slot(r.binding).widget())->getButtonText()
                                       : caption_shown(*com, r);
        EXPECT_EQ(shown, juce::String::fromUTF8(s.caption)) << s.binding;
        // A path field adds its whole path on a line of its own.
        const juce::String tooltip = tooltip_shown(*com, r);
        // For rows with a path, only the text before the first newline is compared.
        // upToFirstOccurrenceOf returns the whole string when there is no newline, so a one-line
        // tooltip is compared in full.
        EXPECT_EQ(r.path ? tooltip.upToFirstOccurrenceOf("\n", false, false) : tooltip,
                  s.tooltip != nullptr ? juce::String::fromUTF8(s.tooltip) : juce::String())
            << s.binding;
        pages_sampled.insert(s.page);
    }
    // The set only records presence: a page with rows needs at least one sample, and a page with
    // no rows must have none.
    for (int n = 0; n < n_pages; ++n)
        EXPECT_EQ(pages_sampled.count(n), page_info(n).rows.empty() ? 0u : 1u) << "page " << n;

    struct Items { const char* binding; std::vector<const char*> items; };
    // Exact item texts in order, leading spaces included, as in " random note".
    const Items lists[] = {
        {"Tuning_opt_candidate", {"oldest note", "last note", "note min old diss", "note max old diss", " random note"}},
        {"Tuning_opt_avoid_same", {"avoid unisson", "avoid octaves"}},
        {"Tuning_id_output", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "none"}},
        {"Tuning_i_dim", {"Total quorvel", "235", "2357", "2357,11", "2357,11,13", "2357,11,13,17"}},
        {"Tuning_opt_sustain", {"None", "sustain by bend", "sustain by bite"}},
        {"Tuning_opt_transform_midi_out", {"none", "breath->expression", "breath->volume"}},
        {"Pitch_opt_stabilise", {"no stab.", "stab.", "period"}},
        {"Pitch_opt_slide_flute", {"slide off", "manual slide", "automatic slide"}},
        {"Tuning_opt_STM_mode", {"STM with CC", "STM with sysex", "no STM"}},
        {"Tuning_opt_MM_filter", {"all messages", "no breath"}},
    };
    for (const auto& l : lists)
    {
        auto* box = dynamic_cast<juce::ComboBox*>(com->slot(l.binding).widget());
        ASSERT_NE(box, nullptr) << l.binding;
        ASSERT_EQ(box->getNumItems(), (int) l.items.size()) << l.binding;
        for (int i = 0; i < box->getNumItems(); ++i)
        {
            EXPECT_EQ(box->getItemText(i), juce::String(l.items[(size_t) i])) << l.binding;
            // Item ids run 1, 2, 3... in list order; JUCE reserves id 0 for "nothing selected".
            EXPECT_EQ(box->getItemId(i), i + 1);
        }
    }
    // Text editors carry their component names.
    EXPECT_EQ(com->slot("Manager_c_stab_shift").widget()->getName(), "p_com->Manager_c_stab_shift");
    EXPECT_EQ(com->slot("Pitch_nom_fichier_USB").widget()->getName(), "p_com->Pitch_nom_fichier_USB");
    EXPECT_EQ((*com->slot("Tuning_file_name_temperaments").editor())->getName(), "Tuning_file_name_temperaments");
    // A file chooser's button reads "Select file" and a directory chooser's reads "Select dir.".
    EXPECT_EQ(dynamic_cast<juce::Button*>(com->slot("Markov_nom_fichier_markov").widget())->getButtonText(), "Select file");
    EXPECT_EQ(dynamic_cast<juce::Button*>(com->slot("Manager_directory_name_config").widget())->getButtonText(), "Select dir.");
}

TEST_F(PagesGui, SlidersHaveTheirRangesStepsAndStyles)
{
    int sliders = 0;
    for (int n = 0; n < n_pages; ++n)
        for (const auto& r : page_info(n).rows)
        {
            // Only the two slider kinds are checked; other kinds are skipped.
            if (r.kind != Kind::Slider && r.kind != Kind::Slider2)
                continue;
            auto* s = dynamic_cast<juce::Slider*>(com->slot(r.binding).widget());
            ASSERT_NE(s, nullptr) << r.binding;
            ++sliders;
            // min, max and step come from the same row table that built the slider, so this loop
            // checks the building, not the values. The list further below pins the values
            // themselves.
            EXPECT_DOUBLE_EQ(s->getMinimum(), r.min) << r.binding;
            EXPECT_DOUBLE_EQ(s->getMaximum(), r.max) << r.binding;
            EXPECT_DOUBLE_EQ(s->getInterval(), r.step) << r.binding;
            EXPECT_TRUE(s->isTextBoxEditable() == false) << r.binding;
            // A two-value row is always TwoValueHorizontal, whatever incdec says. Otherwise incdec
            // chooses IncDecButtons over LinearHorizontal.
            const auto style = r.kind == Kind::Slider2 ? juce::Slider::TwoValueHorizontal
                               : r.incdec              ? juce::Slider::IncDecButtons
                                                       : juce::Slider::LinearHorizontal;
            EXPECT_EQ(s->getSliderStyle(), style) << r.binding;
        }
    // A lower bound only, so adding sliders does not break this test.
    EXPECT_GE(sliders, 60);
    // The ranges that are not the common 0..127.
    struct Range { const char* binding; double min, max, step; };
    // Examples: Pitch_fmax runs 1010..5000 in steps of 100, and Pitch_I0 runs -20..0, so its
    // maximum is 0.
    for (auto [b, lo, hi, step] : {Range {"Pitch_fmax", 1010, 5000, 100}, Range {"Pitch_I0", -20, 0, 1},
                                   Range {"Netplot_radius_oct", 0.003, 0.03, 0.003}, Range {"EdSyn_choix_PC", 1, 127, 1}, Range {"Midi_choix_PC", 0, 128, 1},
                                   Range {"Midi_choix_LSB", 0, 127, 1},
                                   Range {"Markov_date_decalage", 0, 3, 0.05}, Range {"Tuning_shift_key_min", -20, 20, 1}})
    {
        auto* s = dynamic_cast<juce::Slider*>(com->slot(b).widget());
        EXPECT_DOUBLE_EQ(s->getMinimum(), lo) << b;
        EXPECT_DOUBLE_EQ(s->getMaximum(), hi) << b;
        EXPECT_DOUBLE_EQ(s->getInterval(), step) << b;
    }
}

TEST_F(PagesGui, TabTreeDrawsWithItsTwoColoursAndTheRootKeepsTheDefault)
{
    // A widget on a page inside the tab tree picks up the custom thumb colour.
    auto* inside = com->slot("Midi_choix_volume").widget();
    EXPECT_EQ(inside->findColour(juce::Slider::thumbColourId), juce::Colour(203, 75, 22));
    // Page 33 hosts a tab tree whose bar draws front text in the second custom colour.
    auto* host = dynamic_cast<Tab_page*>(Page(33));
    EXPECT_EQ(host->tabs->getTabbedButtonBar().findColour(juce::TabbedButtonBar::frontTextColourId),
              juce::Colour(181, 137, 0));
    // A slider on a page outside that tree keeps a different, default thumb colour.
    auto* outside = com->slot("Tunplot_o_min").widget();
    EXPECT_NE(outside->findColour(juce::Slider::thumbColourId), juce::Colour(203, 75, 22));
    // The same colours written as ARGB: 0xff is opaque, and 181, 137, 0 are 0xb5, 0x89, 0x00;
    // likewise 203, 75, 22 are 0xcb, 0x4b, 0x16.
    EXPECT_EQ(CustomTabLookAndFeel().findColour(juce::TabbedButtonBar::frontTextColourId).getARGB(), 0xffb58900u);
    EXPECT_EQ(CustomTabLookAndFeel().findColour(juce::Slider::thumbColourId).getARGB(), 0xffcb4b16u);
}

TEST_F(PagesGui, EveryObjectSitsWhereTheLayoutPutsIt)
{
    for (int n = 0; n < n_pages; ++n)
    {
        const auto rows = page_info(n).rows;
        // layout_rows gives one entry per row, in the same order, so laid[i] describes rows[i].
        const auto laid = layout_rows(rows);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            auto slot = com->slot(rows[i].binding);
            auto check = [&](juce::Component* c, const Bounds& b, const char* part) {
                // Parts a row's kind does not create are null and are skipped.
                if (c == nullptr)
                    return;
                EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(b.x, b.y, b.w, b.h))
                    << "page " << n << " " << rows[i].binding << " " << part;
                // Each part must also be a direct child of the page it is listed on.
                EXPECT_EQ(c->getParentComponent(), Page(n)) << rows[i].binding << " " << part;
            };
            check(slot.label(), laid[i].label, "label");
            check(slot.widget(), laid[i].widget, "widget");
            check(slot.label2(), laid[i].label2, "label2");
            // Only File rows are expected to have an editor, so only for them is *slot.editor()
            // taken.
            if (rows[i].kind == Kind::File)
                check(*slot.editor(), laid[i].editor, "editor");
        }
    }
}

TEST_F(PagesGui, EveryPageComesToFrontAndIsPictured)
{
    // Putting the editor on the desktop and pumping messages gives it a peer, so isShowing and the
    // snapshots reflect a live window.
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    Pump();
    const auto dir = juce::File(QUORVEL_BINARY_DIR).getChildFile("artefacts/pages");
    // JUCE's createDirectory also succeeds when the folder is left over from an earlier run.
    ASSERT_TRUE(dir.createDirectory());
    for (int n = 0; n < n_pages; ++n)
    {
        // Brings page n and the tabs above it to the front; Pump lets the resulting repaints and
        // visibility changes run.
        Bring_to_front(*com, n);
        Pump();
        EXPECT_TRUE(Page(n)->isShowing()) << "page " << n;
        auto image = editor->createComponentSnapshot(editor->getLocalBounds());
        // %02d pads the number, so page 7 is written as page_07.png and the files sort by page.
        const auto file = dir.getChildFile(juce::String::formatted("page_%02d.png", n));
        // A JUCE FileOutputStream writes at the end of an existing file, so the old picture is
        // deleted first to avoid appending to it.
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        EXPECT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
    // Taken off the desktop before the fixture destroys the editor.
    editor->removeFromDesktop();
}

TEST_F(PagesGui, ClosesWithEveryWindowAndAColourSelectorOpen)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    // Every window binding's window open: the plots moved to the desktop, the
    // others shown by their buttons.
    int windows = 0;
    for (int i = 0; i < Com::n_bindings; ++i)
    {
        // Only window bindings are opened; every other binding is skipped.
        if (Com::bindings()[i].kind != Binding_kind::Window)
            continue;
        auto slot = com->slot(i);
        auto* button = dynamic_cast<juce::Button*>(slot.widget());
        ASSERT_NE(button, nullptr) << Com::bindings()[i].name;
        // A window that exists before the click is one of the plots embedded in page 0.
        const bool embedded = *slot.window() != nullptr;
        button->triggerClick();
        Pump();
        EXPECT_NE(*slot.window(), nullptr) << Com::bindings()[i].name;
        // Clicking a plot's button detaches the plot from its page, leaving it with no parent
        // component.
        if (embedded)
            EXPECT_EQ((*slot.window())->getParentComponent(), nullptr) << "a plot moves to the desktop";
        ++windows;
    }
    // Nine window bindings in the binding table.
    EXPECT_EQ(windows, 9);
    // Page 25 holds Netplot_C_bg (see samples), so its colour button is showing before the
    // selector opens.
    Bring_to_front(*com, 25);
    Pump();
    auto* button = dynamic_cast<ColourChangeButton*>(com->slot("Netplot_C_bg").widget());
    ASSERT_NE(button, nullptr);
    // The SafePointer turns null when the selector is deleted, which lets the test check the
    // selector's fate after the editor is gone.
    juce::Component::SafePointer<juce::ColourSelector> selector = Open_selector(*button);
    ASSERT_NE(selector.getComponent(), nullptr);
    // A change in the selector reaches the button at once, without closing it.
    selector->setCurrentColour(juce::Colours::red, juce::sendNotificationSync);
    EXPECT_EQ(button->findColour(juce::TextButton::buttonColourId), selector->getCurrentColour());
    // Red differs from white, so this shows the button's colour really changed rather than
    // matching by chance.
    EXPECT_NE(button->findColour(juce::TextButton::buttonColourId), juce::Colours::white);
    ASSERT_NE(selector.getComponent(), nullptr) << "the selector closed while it was used";
    // Destroying the editor destroys the button; after pumping, the selector must have been
    // deleted with it.
    editor.reset();
    Pump();
    EXPECT_EQ(selector.getComponent(), nullptr) << "the selector outlived its button";
}

namespace
{
// Lets a test build a second copy of a subtree of pages on the live hub: the
// copy stores its widgets in the hub's members, so the editor's own are put
// back once the copy is gone.
class Subtree_backup
{
public:
    // collect records top and every page under it in its tab tree. For each of their rows, the
    // constructor keeps the hub's widget, label, label2, editor and window pointers, along with
    // each page's entry in com.pages.
    Subtree_backup(Com& c, int top) : com(c)
    {
        collect(top);
        for (int n : pages)
            saved_pages.push_back(com.pages[(size_t) n]);
        for (const auto* r : rows)
        {
            auto slot = com.slot(r->binding);
            Saved s;
            s.widget = slot.widget();
            s.label = slot.label();
            s.label2 = slot.label2();
            // Kinds without an editor or a window give null from these accessors, and null is what
            // gets saved.
            s.editor = slot.editor() != nullptr ? *slot.editor() : nullptr;
            s.window = slot.window() != nullptr ? *slot.window() : nullptr;
            // The copy deletes the windows of its bindings: keep the editor's away.
            if (slot.window() != nullptr)
                *slot.window() = nullptr;
            saved.push_back(s);
        }
    }

    // Puts back, in the same row order as saved, every pointer the copy overwrote, so the editor's
    // tree sees its own widgets again.
    ~Subtree_backup()
    {
        for (size_t i = 0; i < pages.size(); ++i)
            com.pages[(size_t) pages[i]] = saved_pages[i];
        for (size_t i = 0; i < rows.size(); ++i)
        {
            auto slot = com.slot(rows[i]->binding);
            // The widget goes back through set_widget; the other parts are assigned through the
            // references the slot returns.
            slot.set_widget(saved[i].widget);
            slot.label() = saved[i].label;
            slot.label2() = saved[i].label2;
            if (slot.editor() != nullptr)
                *slot.editor() = saved[i].editor;
            if (slot.window() != nullptr)
                *slot.window() = saved[i].window;
        }
    }

private:
    // Plain pointers the backup never deletes; they stay owned by the editor's pages.
    struct Saved
    {
        juce::Component* widget;
        juce::Label* label;
        juce::Label* label2;
        juce::TextEditor* editor;
        juce::Component* window;
    };
    Com& com;
    // Page numbers in collect order, top first.
    std::vector<int> pages;
    std::vector<juce::Component*> saved_pages;
    // Points into page_info's rows and is indexed in step with saved.
    std::vector<const Row*> rows;
    std::vector<Saved> saved;

    // Depth first: a page, its rows, then each tab child in turn. collect(32) gives 32, 33, 34,
    // 35, 36, the same nesting the trace test prints.
    void collect(int n)
    {
        pages.push_back(n);
        for (const auto& r : page_info(n).rows)
            rows.push_back(&r);
        for (int child : tabs_of(n))
            collect(child);
    }
};

// The value of the slider bound to that name, as the current copy of the page set it.
double value_of(Com& com, const char* binding)
{
    return dynamic_cast<juce::Slider*>(com.slot(binding).widget())->getValue();
}
} // namespace

// Each block builds a fresh copy of a subtree and reads the values its sliders start with. Some
// sit on a range end, as if clamped: Pitch_fmax holds 1010, its minimum, and Pitch_I0 holds 0, its
// maximum.
TEST_F(PagesGui, SlidersHoldThePagesValueClampedBeforeTheHubRefreshes)
{
    {
        // Declared before page, so the copy is destroyed before keep restores the editor's
        // pointers.
        Subtree_backup keep(*com, 33);
        auto page = make_page(33, com);
        for (auto [b, held] : {std::pair {"Midi_choix_volume", 10.0}, std::pair {"Midi_choix_reverb", 10.0},
                               std::pair {"Midi_choix_PC", 1.0}, std::pair {"Midi_choix_MSB", 0.0},
                               std::pair {"Tuning_bite_midi_code", 10.0}, std::pair {"Tuning_breath_gain", 10.0},
                               std::pair {"Tuning_key_delay", 8.0}})
            EXPECT_DOUBLE_EQ(value_of(*com, b), held) << b;
        // Destroys the copy while keep still holds the editor's pointers aside.
        page.reset();
    }
    {
        Subtree_backup keep(*com, 38);
        auto page = make_page(38, com);
        for (auto [b, held] : {std::pair {"Pitch_fmin", 50.0}, std::pair {"Pitch_fmax", 1010.0}, std::pair {"Pitch_I0", 0.0},
                               std::pair {"Pitch_a_vel", 10.0}, std::pair {"Pitch_n_harmonics", 10.0},
                               std::pair {"Pitch_r", 0.41}, std::pair {"Pitch_Dx1", 1.3}})
            EXPECT_NEAR(value_of(*com, b), held, 1e-9) << b;
        page.reset();
    }
    {
        Subtree_backup keep(*com, 3);
        // Page 3 holds a two-value slider and a toggle. The slider's bounds start at 0 and 6
        // inside its -20..20 range, and the toggle starts on.
        auto page = make_page(3, com);
        auto* s = dynamic_cast<juce::Slider*>(com->slot("Tuning_shift_key_min").widget());
        EXPECT_DOUBLE_EQ(s->getMinValue(), 0.0);
        EXPECT_DOUBLE_EQ(s->getMaxValue(), 6.0);
        EXPECT_TRUE(dynamic_cast<juce::ToggleButton*>(com->slot("Tuning_opt_force_change").widget())->getToggleState());
        page.reset();
    }
    Pump(); // the copies' queued notifications find no widget
}

// With verbose at 0, building and destroying a copy prints nothing. At 1, each page traces its
// construction nested inside its host.
TEST_F(PagesGui, TracesEachPageNestedInsideItsHostWhenVerbose)
{
    {
        Subtree_backup keep(*com, 32);
        Capture quiet;
        auto page = make_page(32, com);
        page.reset();
        EXPECT_EQ(quiet.out(), "");
    }
    // Kept so the hub's verbose level can be restored for the tests that follow.
    const int level = com->verbose;
    com->verbose = 1;
    std::string text;
    {
        Subtree_backup keep(*com, 32);
        Capture out;
        auto page = make_page(32, com);
        page.reset();
        text = out.out();
    }
    // Restored before the check, so a failed comparison does not leave verbose on.
    com->verbose = level;
    // A page prints its name when construction begins and "end of" once its tab children are
    // built, so 34 ends before 35 begins. Because the match is exact, destroying the copy prints
    // nothing.
    EXPECT_EQ(text, "Page_VQ_32()\nPage_VQ_33()\nPage_VQ_34()\nend of Page_VQ_34()\nPage_VQ_35()\nend of Page_VQ_35()\n"
                    "Page_VQ_36()\nend of Page_VQ_36()\nend of Page_VQ_33()\nend of Page_VQ_32()\n");
    Pump();
}
