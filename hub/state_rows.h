#pragma once
// The rows of the saved state: one per attribute, in the order they are
// written. Each names its attribute, reaches the member it holds, and says
// what a restored value may be.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Parameters;

// ai and ad: members that other threads read, held in atomics.
enum class State_type { i, d, s, u32, ai, ad };

struct State_row {
    const char* name;
    State_type type;
    // The member, or null while its engine does not exist.
    void* (*field)(Parameters&);
    double def;           // numbers
    const char* def_s;    // texts; for Manager_directory_name_config see Default_text
    double lo, hi;        // numbers are clamped into [lo, hi] ...
    // ... unless this gives a list's length: an index past it takes the default.
    int (*count)(Parameters&) = nullptr;
    std::size_t max_len = 0;  // texts are cut to this many bytes
    // An item of a fixed list: outside [lo, hi] it takes the default.
    bool choice = false;
    // A figure the instance measures (a load, a count of notes) rather than a
    // setting: restored into its member for the widgets, and saved as it was
    // last restored, so that playing never changes what the project holds.
    bool measured = false;
    // A field the manager carries both ways between the instance's two
    // engines (a Tuning::Carried), or -1: a restore stamps it as it writes
    // it, so that the restored value counts as changed then, even where it
    // equals the one both engines hold.
    int carried = -1;
};

const std::vector<State_row>& State_rows();
// The row of an attribute, or null.
const State_row* Find_state_row(std::string_view name);
// What a row keeps of a value: a number clamped into [lo, hi] (one that is no
// number, or an item past a fixed list, takes the default), a text cut to
// max_len bytes on a character boundary. An index into a list the engine
// holds (count) is judged by the list, not here. A restore and the editor's
// number boxes both go through these, so that a project reloads what was
// played.
double Bounded(const State_row& row, double v);
std::string Bounded(const State_row& row, std::string text);
// The restored default of a text row (some are built from the user's folders).
std::string Default_text(const State_row& row);
