#pragma once
// What each binding of hub/bindings.def reads, writes and applies: one row
// per binding, indexed like the table. A row left empty (no field, no apply)
// makes both of its functions do nothing, which is what a binding of an engine
// that does not exist yet does. The rows live in hub/binding_rows.cpp; each
// engine's rows are added there with the helpers below.

#include <string>
#include <vector>

#include "hub/com.h"

// ai and ad: fields that other threads (the composer's, the musician's) read
// while the editor writes them.
enum class Field_type { none, i, d, s, u32, ai, ad };

struct Binding_row {
    Field_type type = Field_type::none;
    // The engine's field, null while the hub has no such engine.
    void* (*field)(Com&) = nullptr;
    // Two-value sliders: the field of the maximum (same type as `field`).
    void* (*field2)(Com&) = nullptr;
    // List combo boxes: the names the engine holds, in list order.
    const std::vector<std::string>* (*list)(Com&) = nullptr;
    // The apply method after a read, or the action of a button.
    void (*apply)(Com&) = nullptr;
    // Gauges show (value - gauge_min) / gauge_span, held in [0, 1].
    double gauge_min = 0.0;
    double gauge_span = 1.0;
    // File names: the chooser's flags (juce::FileBrowserComponent), and whether
    // the choice prints whether the file is readable and writeable.
    int chooser_flags = 0;
    bool print_access = false;
    // The read ends with the host push of this setting.
    bool host_push = false;
};

// A numeric field's value as a double (0 without a field), and a value stored
// into one (an int takes it truncated toward zero, through 64 bits so that a
// colour keeps its bits).
double field_number(Field_type t, void* f);
void set_field_number(Field_type t, void* f, double v);

// The rows, one per binding in table order. Mutable so that a test can put a
// counting apply into a row and restore it.
Binding_row* binding_rows();
