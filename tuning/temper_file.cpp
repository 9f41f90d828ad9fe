// The file of fixed temperaments: writing the engine's list, reading it back
// in place of the list, and opening the file in the outside text editor.
//
// The reader only looks at what follows each "=": the count, then for each
// temperament its name and the exponents of its twelve notes. A file that does
// not hold exactly that is refused as a whole, with a message, and the engine
// keeps its list: a half-read list would leave temperaments without their
// twelve notes for the audio thread.
#include <charconv>
#include <fstream>
#include <limits>
#include <system_error>

#include "tuning/temper_file.h"
#include "tuning/alert_box.h"
#include "tuning/outside_editor.h"
#include "tuning/print.h"
#include "tuning/tuning.h"

namespace {

using Ln = std::vector<int>;
using Temper = std::vector<Ln>;

// A hand-edited list of a few dozen temperaments is a few tens of kilobytes.
constexpr std::streamsize max_file_bytes = 1 << 20;
// Exponents beyond this are typing errors; they would also make the
// normalisation walk billions of octaves and overflow the power of 2.
constexpr int max_exponent = 1000;
// The power of 2 is the normalisation's: it moves a vector of exponents within
// max_exponent into the octave with a power of at most
// max_exponent * (log2 3 + log2 5 + ... + log2 19), about 22.2 * max_exponent.
// The reader takes any power the normalisation can make, so that every list
// it reads is written back to a file it reads again.
constexpr int max_power_of_2 = 32 * max_exponent;
constexpr size_t notes_per_temperament = 12;

const char* const header =
    "This file is written automatically. Do not edit it, except if you respect the conventions.\n"
    "Conventions:\n"
    "  - order and name of notes is not important. We need 12 notes.\n"
    "  - for each note, the numbers {n2,n3,n5,n7,...} are the exponent for each prime number,\n"
    "  - but n2 is arbitrary here, it will be determined automatically, you can set n2 to be 0.\n"
    "  - You just have to set n3,n5,...\n"
    "\n";

std::string Text_of_list(const std::vector<std::string>& names, const std::vector<Temper>& temps) {
    std::string s = header;
    s += "Number of fixed temperaments = " + std::to_string(names.size()) + "\n";
    for (size_t t = 1; t < names.size() && t < temps.size(); ++t) {
        s += "\n------------------------------\n";
        s += " Name of the fixed temperament = " + names[t] + "\n";
        const Temper& T = temps[t];
        for (size_t r = 0; r < T.size(); ++r) {
            s += " Note " + Notes[r % Notes.size()] + " = { ";
            for (size_t i = 0; i < T[r].size(); ++i) {
                if (i > 0)
                    s += ", ";
                s += std::to_string(T[r][i]);
            }
            s += "}\n";
        }
    }
    return s;
}

bool Is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && Is_blank(s[b]))
        ++b;
    while (e > b && Is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Walks the text from one "=" to the next, and keeps the first error met.
class Value_reader {
public:
    explicit Value_reader(const std::string& text) : s(text) {}

    // The rest of the line after the next "=" (without its line end); false
    // when no "=" is left.
    bool Next(std::string& value) {
        const size_t eq = s.find('=', pos);
        if (eq == std::string::npos)
            return false;
        for (; counted < eq; ++counted)
            if (s[counted] == '\n')
                ++line;
        size_t end = s.find('\n', eq + 1);
        if (end == std::string::npos)
            end = s.size();
        value = s.substr(eq + 1, end - eq - 1);
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        pos = end;
        return true;
    }

    // Records the error at the line of the last value read; always false.
    bool Fail(const std::string& what) {
        if (error.empty())
            error = "line " + std::to_string(line) + ": " + what;
        return false;
    }
    bool Fail_at_end(const std::string& what) {
        if (error.empty())
            error = what;
        return false;
    }

    std::string error;

private:
    const std::string& s;
    size_t pos = 0;
    size_t counted = 0;
    int line = 1;
};

// One whole number within [-limit, limit], blanks around it allowed, nothing else.
bool Whole_number(Value_reader& in, const std::string& field, int limit, const char* what, int& v) {
    std::string t = Trim(field);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) || end != t.data() + t.size())
        return in.Fail(std::string(what) + " \"" + Trim(field) + "\" is not a whole number");
    if (ec == std::errc::result_out_of_range || v > limit || v < -limit)
        return in.Fail(std::string(what) + " " + Trim(field) + " is out of range (-" + std::to_string(limit) +
                       " to " + std::to_string(limit) + ")");
    return true;
}

// "{ n2, n3, ...}": the text up to the first "{" and from the first "}" on
// is not read.
bool Lattice_vector(Value_reader& in, std::string text, Ln& v) {
    const size_t brace = text.find('{');
    if (brace != std::string::npos)
        text.erase(0, brace + 1);
    const size_t close = text.find('}');
    if (close != std::string::npos)
        text.erase(close);
    v.clear();
    size_t from = 0;
    for (;;) {
        if (v.size() == primes.size())
            return in.Fail("more than " + std::to_string(primes.size()) + " exponents (primes 2 to 19)");
        const size_t comma = text.find(',', from);
        const size_t len = comma == std::string::npos ? std::string::npos : comma - from;
        int n = 0;
        const int limit = v.empty() ? max_power_of_2 : max_exponent;
        if (!Whole_number(in, text.substr(from, len), limit, "exponent", n))
            return false;
        v.push_back(n);
        if (comma == std::string::npos)
            return true;
        from = comma + 1;
    }
}

bool Looks_like_a_note(const std::string& value) {
    const std::string t = Trim(value);
    return !t.empty() && t[0] == '{';
}

bool Parse_list(Value_reader& in, std::vector<std::string>& names, std::vector<Temper>& temps) {
    std::string value;
    if (!in.Next(value))
        return in.Fail_at_end("no \"=\" found, this is not a file of temperaments");
    int N = 0;
    if (!Whole_number(in, value, std::numeric_limits<int>::max(), "the number of temperaments", N))
        return false;
    if (N < 1)
        return in.Fail("the number of temperaments is " + std::to_string(N) + ", it must be at least 1");

    names = {"Adaptative"};
    temps = {Temper{}};
    for (int t = 1; t < N; ++t) {
        if (!in.Next(value))
            return in.Fail_at_end("the file ends after " + std::to_string(t - 1) + " of the " +
                                  std::to_string(N - 1) + " temperaments it announces");
        if (t > 1 && Looks_like_a_note(value))
            return in.Fail("temperament \"" + names.back() + "\" has more than 12 notes");
        size_t b = 0;
        while (b < value.size() && (value[b] == ' ' || value[b] == '\t'))
            ++b;
        // A name keeps its characters, but for the line ends an editor may
        // leave (Next takes one): cleaned here once, they are not written back.
        size_t e = value.size();
        while (e > b && value[e - 1] == '\r')
            --e;
        const std::string name = value.substr(b, e - b);
        Temper T(notes_per_temperament);
        for (size_t r = 0; r < notes_per_temperament; ++r) {
            if (!in.Next(value))
                return in.Fail_at_end("the file ends in temperament \"" + name + "\" after " + std::to_string(r) +
                                      " of its 12 notes");
            if (!Lattice_vector(in, value, T[r]))
                return false;
        }
        Tuning::Compute_Ln0(T);
        names.push_back(name);
        temps.push_back(std::move(T));
    }
    if (in.Next(value)) {
        if (N > 1 && Looks_like_a_note(value))
            return in.Fail("temperament \"" + names.back() + "\" has more than 12 notes");
        return in.Fail("more temperaments than the " + std::to_string(N - 1) + " the file announces");
    }
    return true;
}

bool Read_file(const std::string& file_name, std::string& text, std::string& error) {
    std::ifstream f(file_name, std::ios::binary);
    if (!f.is_open())
        return false;
    text.assign(static_cast<size_t>(max_file_bytes) + 1, '\0');
    f.read(text.data(), max_file_bytes + 1);
    if (f.bad()) {
        error = "the file can not be read";
        text.clear();
        return true;
    }
    text.resize(static_cast<size_t>(f.gcount()));
    if (static_cast<std::streamsize>(text.size()) > max_file_bytes)
        error = "the file is larger than " + std::to_string(max_file_bytes) + " bytes";
    return true;
}

}  // namespace

std::string Temper_text(const std::vector<std::string>& names, const std::vector<Temper>& temps) {
    return Text_of_list(names, temps);
}

bool Read_temper_text(const std::string& text, std::vector<std::string>& names, std::vector<Temper>& temps,
                      std::string& error) {
    Value_reader in(text);
    if (Parse_list(in, names, temps))
        return true;
    error = in.error;
    return false;
}

void Tuning::Save_temper() {
    const std::string text = Temper_text(L_temperament_names, L_temperaments);
    std::ofstream f(file_name_temperaments, std::ios::binary | std::ios::trunc);
    if (!f.is_open()) {
        Show_alert("Error", "File can not be opened for save");
        return;
    }
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    f.close();
    if (f.fail()) {
        Print_out() << "Tuning::Save_temper(): " << file_name_temperaments << " could not be written completely"
                    << '\n';
        Show_alert("Error", "File can not be written completely: " + file_name_temperaments);
    }
}

void Tuning::Load_temper() {
    std::string text, error;
    if (!Read_file(file_name_temperaments, text, error)) {
        Show_alert("Error", "File can not be opened for load");
        return;
    }
    std::vector<std::string> names;
    std::vector<Temper> temps;
    if (error.empty())
        Read_temper_text(text, names, temps, error);
    if (!error.empty()) {
        Print_out() << "Tuning::Load_temper(): " << file_name_temperaments << ": " << error
                    << "; the list of temperaments is unchanged" << '\n';
        Show_alert("Error", "File can not be loaded: " + error);
        return;
    }

    const int n = static_cast<int>(names.size());
    // The audio side swaps under its engine mutex, so a note sees the old list
    // or the new one; the old lists are freed after the unlock.
    auto Install = [&](Tuning& e, std::vector<std::string> new_names, std::vector<Temper> new_temps) {
        std::unique_lock<std::mutex> lock(e.mtx_tuning, std::defer_lock);
        if (e.fp == 1)
            lock.lock();
        e.L_temperament_names.swap(new_names);
        e.L_temperaments.swap(new_temps);
        if (e.temperament >= n)
            e.temperament = n - 1;
    };
    if (p_tuning1 != nullptr && p_tuning1 != this)
        Install(*p_tuning1, names, temps);
    const int before = temperament;
    Install(*this, std::move(names), std::move(temps));
    Print_out() << "Tuning::Load_temper(): " << n - 1 << " fixed temperaments read from " << file_name_temperaments
                << '\n';
    if (temperament != before) {
        Refresh("Tuning_temperament");
        if (fp == 0)
            af_temperament();
    }
}

void Tuning::Edit_file() { Open_in_outside_editor(file_name_temperaments); }
