#pragma once
// The editor-side hub of one instance. It lives exactly while the instance's
// editor is open: it owns the root page, holds every widget the pages create
// (one member per binding, see hub/bindings.def), shows the editor-side
// engines' values in them and writes what the user changes back, and runs the
// manager on its 100 ms timer.
//
// Everything here runs on the message thread. Other threads reach widgets only
// through Com::post, which drops the call when the instance has no hub by then.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class ColourChangeButton;
class EdSyn;
class Manager;
class Markov;
class Midi;
class Musician;
class Netplot;
class Pitch;
class Instance;
class Quorvel;
class Tuning;
class Tunplot;
class Com;

// The widget kinds of the binding table.
enum class Binding_kind { Combo, ListCombo, Toggle, Slider, Slider2, Text, FileName, Gauge, Colour, Action, Window, Link };

// What the table says of one binding.
struct Binding_info {
    std::string_view name;    // "Tuning_ch_in"
    std::string_view engine;  // "Tuning"
    std::string_view setting; // "ch_in"
    Binding_kind kind;
    int index;                // position in the table, from 0
};

// The index of each binding in the table: Com::B_Tuning_ch_in and so on.
namespace binding_index {
enum : int {
#define QV_BINDING(E, S, K) E##_##S,
#include "hub/bindings.def"
#undef QV_BINDING
    count
};
}

// One binding of one hub, reached by name or index: its widget members and
// its two functions. A slot of an unknown name is empty (valid() is false).
class Binding_slot {
public:
    Binding_slot() = default;
    Binding_slot(Com* com, int index) : p_com(com), i(index) {}
    bool valid() const { return p_com != nullptr && i >= 0; }
    const Binding_info& info() const;

    juce::Component* widget() const;
    // Stores the widget into the binding's typed member. A widget of another
    // type than the binding's kind is refused (jassert) and stores nothing:
    // the result tells whether it was stored.
    bool set_widget(juce::Component* w);
    juce::Label*& label();
    juce::Label*& label2();
    juce::TextEditor** editor();  // null unless FileName
    double* progress();           // null unless Gauge
    juce::Component** window();   // null unless Window
    void process_message();
    void refresh();

private:
    Com* p_com = nullptr;
    int i = -1;
};

// Widget types by kind.
namespace binding_widget {
using Combo = juce::ComboBox;
using ListCombo = juce::ComboBox;
using Toggle = juce::ToggleButton;
using Slider = juce::Slider;
using Slider2 = juce::Slider;
using Text = juce::TextEditor;
using FileName = juce::TextButton; // the chooser button; the path's field is X_editor
using Gauge = juce::ProgressBar;
using Colour = ::ColourChangeButton;
using Action = juce::TextButton;
using Window = juce::TextButton;   // the button that shows and hides; the window is X_window
using Link = juce::HyperlinkButton;
} // namespace binding_widget

class Com : public juce::MultiTimer {
public:
    // The pages stand on the hub: whoever makes it hands over how its root
    // page (the whole tab tree) is made, which then stores the widgets here.
    using Root_maker = std::unique_ptr<juce::Component> (*)(Com& com);
    Com(juce::AudioProcessorEditor* editor, Root_maker make_root, Tuning* tuning, Quorvel* quorvel, Manager* manager, Pitch* pitch, Tunplot* tunplot,
        Netplot* netplot, Markov* markov, Musician* musician, EdSyn* edsyn, Midi* midi);
    ~Com() override;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;

    void timerCallback(int id) override;
    // The manager's tick while the editor is open, in ms, when it and the
    // plots' paints it asks for leave the message thread free half the time.
    static constexpr int tick_ms = 100;
    // The message thread's time on that work since the last tick, in ms:
    // the plots add their paints.
    double busy_ms = 0;
    // The next tick, at least twice the last tick's work later. On a slow or
    // busy machine a tick and its paints can take longer than the tick: the
    // toolkit's timers are then always due, and its message loop, which runs
    // every message due before it reads the display, never comes round to the
    // mouse and keys (a list that does not open, a button that does nothing,
    // for as long as it lasts).
    void Pace_ticks();
    // Shows what the instance holds: every widget refreshed from its engine,
    // the widgets that follow a setting enabled as it wants, the built-in
    // synthesizer's category and name boxes listing what its stored choices
    // pick from. The editor's opening and a project recalled while it is open
    // both end here, so that they show a project alike (a recall then puts
    // the open desktop windows at their rectangles). Changes no setting.
    void Show_instance();
    // The root page fills the editor, which is held at 1024 x 790.
    void resized();

    int verbose = 0;

    // The instance's editor-side engines (the processor owns them). Any of
    // them may be null where the engine does not exist yet.
    Tuning* p_tuning = nullptr;
    Quorvel* p_quorvel = nullptr;
    Manager* p_manager = nullptr;
    Pitch* p_pitch = nullptr;
    Tunplot* p_tunplot = nullptr;
    Netplot* p_netplot = nullptr;
    Markov* p_markov = nullptr;
    Musician* p_musician = nullptr;
    EdSyn* p_edsyn = nullptr;
    Midi* p_midi = nullptr;

    // Shared by the three file-name bindings.
    std::unique_ptr<juce::FileChooser> file_chooser;

    juce::AudioProcessorEditor* p_editor = nullptr;
    // The instance behind the editor (the host's processor is one); set from
    // the editor when there is one.
    Instance* p_processor = nullptr;

    // Host push: the value of a host-automatable binding after its widget was
    // read; the owner of the host parameters decides whether the host is told
    // (only of what the editor side changed). While it is empty nothing is
    // pushed.
    static void (*push_to_host)(Instance& processor, std::string_view name, int value);
    // What a number box or text field of the binding `name` keeps of what is
    // typed: what a restore of the setting keeps, so that a project reloads
    // what was played. The owner of the saved state installs them; while they
    // are empty, what is typed is kept whole.
    static double (*bound_number)(std::string_view name, double value);
    static std::string (*bound_text)(std::string_view name, std::string text);

    // Page N stores itself at index N; the hub owns only the root page (0).
    std::array<juce::Component*, 46> pages {};

    // The two log windows show these.
    juce::CodeDocument Tuning_s_MM_document;
    juce::CodeDocument Tuning_s_EC_document;

    // Per binding X: the widget X, its labels, and by kind X_editor
    // (FileName), X_window (Window), X_progress (Gauge); the functions
    // Met_a_jour_X (refresh the widget from the engine), Process_message_X
    // (read the widget into the engine and apply) and, for windows,
    // Show_Hide_Window_X.
#define QV_EXTRA_Combo(X)
#define QV_EXTRA_ListCombo(X)
#define QV_EXTRA_Toggle(X)
#define QV_EXTRA_Slider(X)
#define QV_EXTRA_Slider2(X)
#define QV_EXTRA_Text(X)
#define QV_EXTRA_FileName(X) juce::TextEditor* X##_editor = nullptr;
#define QV_EXTRA_Gauge(X) double X##_progress = 0.0;
#define QV_EXTRA_Colour(X)
#define QV_EXTRA_Action(X)
#define QV_EXTRA_Window(X) juce::Component* X##_window = nullptr; void Show_Hide_Window_##X();
#define QV_EXTRA_Link(X)
#define QV_BINDING(E, S, K)                                                                                     \
    binding_widget::K* E##_##S = nullptr;                                                                       \
    juce::Label* E##_##S##_label = nullptr;                                                                     \
    juce::Label* E##_##S##_label2 = nullptr;                                                                    \
    QV_EXTRA_##K(E##_##S) void Met_a_jour_##E##_##S() { refresh_binding(binding_index::E##_##S); }            \
    void Process_message_##E##_##S() { read_binding(binding_index::E##_##S); }
#include "hub/bindings.def"
#undef QV_BINDING
#undef QV_EXTRA_Combo
#undef QV_EXTRA_ListCombo
#undef QV_EXTRA_Toggle
#undef QV_EXTRA_Slider
#undef QV_EXTRA_Slider2
#undef QV_EXTRA_Text
#undef QV_EXTRA_FileName
#undef QV_EXTRA_Gauge
#undef QV_EXTRA_Colour
#undef QV_EXTRA_Action
#undef QV_EXTRA_Window
#undef QV_EXTRA_Link

    // The table, by name and in order.
    static constexpr int n_bindings = binding_index::count;
    static const Binding_info* bindings();
    static const Binding_info* find_binding(std::string_view name);
    Binding_slot slot(std::string_view name);
    Binding_slot slot(int index);

    // The generic rules behind every Met_a_jour_X and Process_message_X.
    void refresh_binding(int index);
    void read_binding(int index);
    // What a file-name binding's chooser returned: an empty or missing file
    // (the chooser cancelled) prints "No File selected." and keeps the path.
    void File_chosen(int index, const juce::File& file);
    // A number box or text field whose typing ended (Return, or the focus
    // gone): it shows the engine's value when that is not what was typed (a
    // number past the setting's bounds).
    void Text_edit_ended(int index);
    // A two-value slider shows its engine's pair, its text box included,
    // without a change message: what it shows is never read back into the
    // engine. For pairs that the engine sets itself.
    void show_pair(int index);
    // Enables or disables the binding's widget when it exists.
    void enable(std::string_view name, bool on);

    // Runs f on the message thread with the instance's hub, if the instance
    // still has one then; from any thread. The processor outlives the call.
    static void post(Instance& processor, std::function<void(Com&)> f);

    // Whether the root page was made by this hub (the tests make hubs without
    // an editor).
    juce::Component* root_page() const { return root.get(); }

private:
    std::unique_ptr<juce::Component> root;
    void host_push(int index);
    void choose_file(int index);
    juce::TextEditor* FileName_editor(int index);
};
