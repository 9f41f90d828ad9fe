// The composer thread: it walks every graph through its states, turns each
// instruction into events of the list and draws the next state, running at
// most Dt1 seconds ahead of the clock.
//
// An instruction that cannot be read is reported and skipped: the
// composition goes on. A note whose key falls outside the MIDI keys is left
// out, its time kept as silence.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <sstream>

#include "compose/markov.h"
#include "compose/markov_text.h"
#include "compose/musician.h"
#include "tuning/STL.h"
#include "tuning/divers.h"
#include "tuning/print.h"

namespace {

// A pass that moved the earliest date by less than this waits this long
// before the next, so that a state without durations does not spin, nor one
// whose durations are too small for the clock to tell (the composer's waits
// count whole milliseconds): either would keep a core busy for the whole
// composition.
constexpr double yield_s = 0.001;

// A word of an instruction ends at a space or a tab.
bool Ends_word(char c) { return c == ' ' || c == '\t'; }

// Returns the characters before the first space or tab: the whole string when it has none, and an
// empty string when it starts with one. Interpret compares this word, so "Sus 1" gives "Sus".
std::string First_word(const std::string& s)
{
    const auto e = std::find_if(s.begin(), s.end(), Ends_word);
    return std::string(s.begin(), e);
}

std::string After_word(const std::string& s)
{
    // Cuts off as many characters as the first word has and hands the rest to Enleve_espaces; for
    // "Ch 3" the rest is " 3" before that call.
    std::string r = s.substr(First_word(s).size());
    Enleve_espaces(r);
    return r;
}

// True when only blanks are left.
bool At_end(std::istream& in)
{
    in >> std::ws;
    // After the blanks are skipped, the stream either hit its end or has nothing left to peek at;
    // callers use this to tell an omitted value from a bad one.
    return in.eof() || in.peek() == std::char_traits<char>::eof();
}

void Not_read(const std::string& instruction, const char* what)
{
    // Only reports; each caller returns right after, so no event is added and the graph's date
    // stays where it was.
    Print_out() << "markov: " << what << " in the instruction |" << instruction << "|; it is skipped." << '\n';
}

// The lattice vector between the parentheses: "(0;1)". False when there are
// none or a component is not a whole number.
bool Read_vector(const std::string& s, std::vector<int>& v, size_t& after)
{
    // A ')' counts only after the first '('. With no '(', close is npos too, so a missing '(' and
    // a missing ')' both return false before v is touched.
    const size_t open = s.find('(');
    const size_t close = open == std::string::npos ? open : s.find(')', open);
    if (close == std::string::npos)
        return false;
    v.clear();
    std::string inner = s.substr(open + 1, close - open - 1);
    Enleve_espaces(inner);
    // Empty parentheses "()" give an empty vector and still succeed.
    if (!inner.empty()) {
        std::istringstream parts(inner);
        std::string piece;
        while (std::getline(parts, piece, ';')) {
            Enleve_espaces(piece);
            int x = 0;
            const char* b = piece.data();
            const char* e = b + piece.size();
            // A leading '+' is stepped over because std::from_chars does not accept one, so "+2"
            // reads as 2.
            if (b < e && *b == '+')
                ++b;
            const auto r = std::from_chars(b, e, x);
            // The whole piece must be the number: "1x", or an empty piece as in "(;1)", fails the
            // vector.
            if (r.ec != std::errc() || r.ptr != e)
                return false;
            v.push_back(x);
        }
    }
    // Points just past ')', where Read_note goes on to read the optional velocity and duration.
    after = close + 1;
    return true;
}

} // namespace

void Markov::Pause_composer(double seconds)
{
    std::unique_lock<std::mutex> lock(mtx_liste);
    // Waits under mtx_liste on cv_composer, through clock->Wait, for the given seconds. The
    // predicate holds once quit is set or etat_composer is no longer 1, so the loop re-checks both
    // right after.
    clock->Wait(lock, cv_composer, seconds, [this] { return quit.load() || etat_composer.load() != 1; });
}

void Markov::Loop_composer()
{
    Print_out() << "######################" << '\n';
    Print_out() << " Markov::Loop_composer()" << '\n';
    Print_out() << "######################" << '\n';

    // Every run starts each graph in state 0 and resets pitch_ref and pulse. Those two are shared
    // by all graphs, so values left by an earlier run's T or M instructions do not carry over.
    for (Graph& g : pg)
        g.etat_courant = 0;
    pitch_ref = 60.0;
    pulse = 1.0;
    {
        // Cleared under mtx_liste, since the musician reads the same list.
        std::lock_guard<std::mutex> lock(mtx_liste);
        liste_event_midi.clear();
    }
    // All graph dates start at date_decalage, the same offset for every graph.
    for (Graph& g : pg)
        g.date = date_decalage.load();
    // now is measured from this moment, so graph dates and t_final are compared with seconds since
    // the loop started.
    const double t_start = clock->Now();

    // The smallest graph date. It falls back to t_final only when pg is empty, which the loop
    // condition excludes.
    auto earliest = [this] {
        double t = pg.empty() ? t_final : pg[0].date;
        for (const Graph& g : pg)
            t = std::min(t, g.date);
        return t;
    };
    double now = 0.0;
    while (!pg.empty()) {
        const double tmin = earliest();
        now = clock->Now() - t_start;
        // Written as !(date < t_final) so that a date that became NaN also counts as done.
        const bool all_done = std::all_of(pg.begin(), pg.end(), [this](const Graph& g) { return !(g.date < t_final); });
        if (now > t_final || tmin > t_final || all_done || etat_composer.load() != 1 || quit.load())
            break;
        if (verbose.load())
            Print_out() << "markov, tmin = " << tmin << ", date = " << now << " t_final=" << t_final << '\n';

        const double lead = Dt1.load();
        // Only an earliest date more than Dt1 ahead of now calls for a wait. Example: Dt1 = 1, now
        // = 2, tmin = 5 gives w = 2 > 0.1, so the composer pauses 2.000 s; a w of 0.05 is under
        // Dt1/10, and composing goes on at once.
        if (tmin > now + lead) {
            const double w = tmin - lead - now;
            if (w > lead / 10) {
                if (verbose.load())
                    Print_out() << "markov,  Attente de: " << w << " s." << '\n';
                // Rounded down to whole milliseconds, so the pause never outlasts w.
                Pause_composer(std::floor(w * 1000.0) / 1000.0);
                // A Stop ends the pause: nothing more is written after it.
                if (etat_composer.load() != 1 || quit.load())
                    break;
            }
        }
        // The musician is far behind (or nobody plays): wait for it.
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(mtx_liste);
            // max_liste caps how many events may wait in the list. The lock is dropped before
            // pausing so that the musician can empty it.
            full = liste_event_midi.size() >= max_liste;
        }
        if (full) {
            Pause_composer(yield_s);
        } else {
            for (int ig = 0; ig < static_cast<int>(pg.size()); ++ig) {
                const Graph& g = pg[static_cast<size_t>(ig)];
                // Each graph due within Dt of the earliest date, and not yet at t_final, runs its
                // state and draws the next. Example: with Dt = 0.05 and tmin = 3, a graph at 3.04
                // runs now and one at 3.06 waits for a later pass.
                if (g.date < t_final && g.date <= tmin + Dt) {
                    Run_state(ig);
                    Draw_next_state(ig);
                }
            }
            // The move itself: far from zero a date absorbs a millisecond.
            if (!(earliest() - tmin >= yield_s))
                Pause_composer(yield_s);
        }
        // Uses the time read at the top of this pass; once that time has reached t_final, no
        // further pass starts.
        if (!(now < t_final))
            break;
    }

    size_t left = 0;
    {
        std::lock_guard<std::mutex> lock(mtx_liste);
        int running = 1;
        // Only a composer still in state 1 is set to 2; a value set by a Stop is left as it was.
        etat_composer.compare_exchange_strong(running, 2);
        composer_running.store(false);
        left = liste_event_midi.size();
        // Woken under the lock, after composer_running is cleared and etat_composer is updated.
        if (musician != nullptr)
            musician->cv.notify_all();
    }
    Print_out() << "Loop composer is finished ...  liste_event_midi.size()=" << left << '\n';
}

void Markov::Run_state(int ig)
{
    Graph& g = pg[static_cast<size_t>(ig)];
    const int etat = g.etat_courant;
    // A current state outside L_etats, such as -1, runs nothing. Draw_next_state then finds no
    // weight for it and sets the date to t_final.
    if (etat < 0 || etat >= static_cast<int>(g.L_etats.size()))
        return;
    const auto& instructions = g.L_etats[static_cast<size_t>(etat)];
    // count and i_in go to Interpret by reference: a ? test may lower count to end the state
    // early, or move i_in forward to skip instructions.
    int count = static_cast<int>(instructions.size());
    for (int i_in = 0; i_in < count; ++i_in) {
        const std::string instruction = instructions[static_cast<size_t>(i_in)];
        if (verbose.load()) {
            Print_out() << "==================" << '\n';
            Print_out() << "markov, graph ig=" << ig << " Etat interne: i_in=" << i_in << '\n';
            Print_out() << " Chaine a interpreter: |" << instruction << "|" << '\n';
        }
        Interpret(instruction, ig, etat, i_in, count);
    }
}

void Markov::Draw_next_state(int ig)
{
    Graph& g = pg[static_cast<size_t>(ig)];
    const int etat = g.etat_courant;
    // r is one of 0, 0.001 ... 0.999; adding 1000 before the second % keeps it in that range even
    // for a negative remainder.
    const double r = (((random() % 1000) + 1000) % 1000) / 1000.0;
    double sum = 0.0;
    int next = -1;
    // The first state whose share of the column reaches past r: a state of
    // weight 0 is never drawn, and a state without successor stays without.
    for (size_t k = 0; k < g.M.size(); ++k) {
        // M[k][etat] is the weight of going from etat to k, so a column is read downward. Example:
        // weights 0.2, 0.5, 0.3 and r = 0.6 give sums 0.2, then 0.7 > 0.6, so k = 1.
        if (etat >= 0 && static_cast<size_t>(etat) < g.M[k].size())
            sum += g.M[k][static_cast<size_t>(etat)];
        if (verbose.load() > 1)
            Print_out() << "sum=" << sum << '\n';
        if (sum > r) {
            next = static_cast<int>(k);
            break;
        }
    }
    // When a column sums to r or less (all zeros, for instance), no state is drawn. The graph's
    // date is set to t_final, so the loop counts it as done.
    if (next < 0) {
        Print_out() << "Attention!!: pas de transition possible pour le graphe " << ig + 1
                    << " a partir de la position iv=" << etat << '\n';
        g.date = t_final;
        return;
    }
    g.etat_courant = next;
    // n_transitions feeds a ?t test. L_visits, counted for the state being left, feeds ?tloc.
    g.n_transitions += 1;
    if (etat >= 0 && static_cast<size_t>(etat) < g.L_visits.size())
        g.L_visits[static_cast<size_t>(etat)] += 1;
    if (verbose.load())
        Print_out() << "nouvelle position k=" << next << '\n';
}

void Markov::Interpret(const std::string& s, int ig, int etat, int& i_in, int& n_instructions)
{
    // Whole words are compared before first characters, so "Nn", "Mn" and "Midi" are not taken as
    // N or M instructions.
    const std::string word = First_word(s);
    // An empty instruction gives '\0' and ends in the not-known message.
    const char c = s.empty() ? '\0' : s[0];
    Graph& g = pg[static_cast<size_t>(ig)];
    if (word == "SetRef")
        Si_SetRef(s, ig, etat, i_in);
    else if (word == "ChangeNote")
        Si_ChangeNote(s, ig, etat, i_in);
    else if (word == "Nn")
        Si_Nn(s, ig, etat, i_in);
    else if (word == "Mn")
        Si_Modulation_Mn(s, ig, etat, i_in);
    else if (word == "Midi")
        Si_Midi(s, ig, etat, i_in);
    else if (word == "Sus") {
        std::istringstream in(After_word(s));
        int v = 0;
        if (!Read_value(in, v)) {
            Not_read(s, "no whole number");
            return;
        }
        // Any nonzero number turns sustain on, and Insert_note then leaves out note-offs.
        opt_sus.store(v != 0 ? 1 : 0);
        if (verbose.load())
            Print_out() << "    markov, opt_sus=" << opt_sus.load() << '\n';
        // refresh_widget is optional; it is told that "Markov_opt_sus" changed.
        if (markov_links.refresh_widget != nullptr)
            markov_links.refresh_widget(*this, "Markov_opt_sus");
    } else if (word == "Ch") {
        std::istringstream in(After_word(s));
        int v = 0;
        // The channel is checked before it is stored, so a bad value leaves the graph's channel
        // unchanged.
        if (!Read_value(in, v) || v < 0 || v > 15) {
            Not_read(s, "no MIDI channel 0..15");
            return;
        }
        g.ch = v;
        if (verbose.load())
            Print_out() << "    markov, pg[ig].ch = " << g.ch << '\n';
    } else if (c == 'r')
        Si_silence_r(s, ig, etat, i_in);
    else if (c == 'n')
        Si_note_n(s, ig, etat, i_in);
    else if (c == '<')
        Si_accord(s, ig, etat, i_in);
    else if (c == 'T')
        Si_tempo_T(s, ig, etat, i_in);
    else if (c == 'N')
        Si_note_N_frac(s, ig, etat, i_in);
    else if (c == 'M')
        Si_modulation_M_frac(s, ig, etat, i_in);
    else if (c == '#') {
        if (verbose.load())
            Print_out() << "Commentaire=" << s << '\n';
    } else if (c == '?')
        Si_test(s, ig, etat, i_in, n_instructions);
    else
        Print_out() << "The following instruction is not known:" << word << '\n';
}

//------------------------------------------------------------------------------
// Notes.

namespace {

// The optional velocity and duration after a note; the graph keeps them only
// when both that are given can be read.
bool Read_vel_duree(std::istream& in, Graph& g)
{
    // Starts from the graph's current values, so whatever an instruction leaves out keeps its last
    // value: "n C4 90" changes the velocity only.
    int vel = g.vel;
    double duree = g.duree;
    if (!At_end(in)) {
        if (!Read_value(in, vel))
            return false;
        // A duration is read only when something follows the velocity.
        if (!At_end(in) && !Read_value(in, duree))
            return false;
    }
    // The velocity is clamped (200 becomes 127) and the duration is kept as read, sign included.
    // The graph changes only after every read succeeded.
    g.vel = std::clamp(vel, 0, 127);
    g.duree = duree;
    return true;
}

} // namespace

// Fills note with type 1 and a MIDI key for n, or with type 4 and a fraction a/b for N and Nn, and
// stores the velocity and duration in the graph. Returns false after a reported error, and false
// without a message for anything else, such as an empty chord element.
bool Markov::Read_note(const std::string& s, int ig, Note_read& note)
{
    Graph& g = pg[static_cast<size_t>(ig)];
    const std::string word = First_word(s);
    if (word == "Nn") {
        std::vector<int> v;
        size_t after = 0;
        if (!Read_vector(s, v, after)) {
            Not_read(s, "no lattice vector (e1;e2;...)");
            return false;
        }
        const AB ab = Convert_Ln_to_AB(v);
        std::istringstream in(s.substr(after));
        if (!Read_vel_duree(in, g)) {
            Not_read(s, "no velocity or duration");
            return false;
        }
        note = { 4, 0, ab.a, ab.b };
        if (verbose.load())
            Print_out() << "Markov::Si_Nn()" << '\n'
                        << "Note STM  Nn, ab = " << ab.a << ", " << ab.b << "  vel=" << g.vel << " duree=" << g.duree
                        << '\n';
    } else if (!s.empty() && s[0] == 'n') {
        std::istringstream in(s.substr(1));
        std::string name;
        if (!(in >> name)) {
            Not_read(s, "no note name");
            return false;
        }
        if (verbose.load())
            Print_out() << "note n.." << '\n'
                        << " sous Chaine a interpreter: |" << s.substr(1) << "|" << '\n'
                        << "Note midi n, name=" << name << '\n';
        const int key = convert_name_midi_to_key(name);
        // bad_note_name is what convert_name_midi_to_key returns for a name it could not read.
        if (key == bad_note_name) {
            Not_read(s, "no note name");
            return false;
        }
        if (!Read_vel_duree(in, g)) {
            Not_read(s, "no velocity or duration");
            return false;
        }
        note = { 1, key, 1, 1 };
    } else if (!s.empty() && s[0] == 'N') {
        std::istringstream in(s.substr(1));
        int a = 0, b = 0;
        if (!Read_value(in, a) || !Read_value(in, b)) {
            Not_read(s, "no fraction a b");
            return false;
        }
        if (a <= 0 || b <= 0) {
            Not_read(s, "a fraction that is not positive");
            return false;
        }
        if (!Read_vel_duree(in, g)) {
            Not_read(s, "no velocity or duration");
            return false;
        }
        note = { 4, 0, a, b };
        if (verbose.load())
            Print_out() << "markov, Note_N_frac.." << '\n'
                        << "     Note STM  N, a/b = " << a << "/" << b << '\n';
    } else {
        return false;
    }
    if (note.type == 4) {
        if (note.a <= 0 || note.b <= 0) {
            Not_read(s, "a fraction that is not positive");
            return false;
        }
        // The fraction is placed from pitch_ref and rounded to the nearest key. Example: pitch_ref
        // 60 and 3/2 give 12·log2(1.5) ≈ 7.02, and 67.02 + 0.5 floors to 67.
        const double x = std::floor(pitch_ref + 12.0 * std::log2(static_cast<double>(note.a) / note.b) + 0.5);
        // A key beyond int becomes INT_MIN, which Add_note then refuses as outside 0..127.
        note.key = x >= INT_MIN && x <= INT_MAX ? static_cast<int>(x) : INT_MIN;
    }
    return true;
}

void Markov::Add_note(const Note_read& note, int ig, int etat, int i_in, double duration)
{
    // Refused here, yet callers still advance the date afterwards, so the note's time stays as
    // silence.
    if (note.key < 0 || note.key > 127) {
        Print_out() << "markov: the key " << note.key << " is not a MIDI key 0..127; the note is not played."
                    << '\n';
        return;
    }
    // The velocity is the graph's at this moment, as just set by Read_vel_duree.
    const int vel = pg[static_cast<size_t>(ig)].vel;
    if (note.type == 1)
        Rajoute_Note_a_liste_midi(ig, etat, i_in, note.key, duration, vel);
    else
        Rajoute_Note_fraction_a_liste_midi(ig, etat, i_in, note.key, duration, note.a, note.b, vel);
}

namespace {

// Pulses times duration, when the date can still move by it.
bool Duration(double pulse, const Graph& g, double& d)
{
    d = pulse * g.duree;
    // False when the product or the new date is infinite or NaN, for example a huge duree times
    // pulse.
    return std::isfinite(d) && std::isfinite(g.date + d);
}

} // namespace

void Markov::Note_instruction(const std::string& s, int ig, int etat, int i_in, bool absolute)
{
    Note_read note;
    double d = 0.0;
    if (!Read_note(s, ig, note))
        return;
    Graph& g = pg[static_cast<size_t>(ig)];
    if (!Duration(pulse, g, d)) {
        Not_read(s, "a duration too long");
        return;
    }
    Add_note(note, ig, etat, i_in, d);
    // An N note always moves the date forward by |d|. An n or Nn note moves it by d, which is
    // negative when pulse or duree is.
    g.date += absolute ? std::abs(d) : d;
}

void Markov::Si_Nn(std::string s, int ig, int etat, int i_in)
{
    Note_instruction(s, ig, etat, i_in, false);
}

void Markov::Si_note_n(std::string s, int ig, int etat, int i_in)
{
    Note_instruction(s, ig, etat, i_in, false);
}

void Markov::Si_note_N_frac(std::string s, int ig, int etat, int i_in)
{
    Note_instruction(s, ig, etat, i_in, true);
}

void Markov::Si_accord(std::string s, int ig, int etat, int i_in)
{
    if (verbose.load())
        Print_out() << "Accord.." << '\n';
    // The string needs at least the two brackets that are overwritten next.
    if (s.size() < 2) {
        Not_read(s, "no chord < ... >");
        return;
    }
    // The brackets become commas, so the chord is split on ',' just like the separators inside it.
    s.front() = ',';
    s.back() = ',';
    Graph& g = pg[static_cast<size_t>(ig)];
    double d = 0.0;
    bool first = true;
    // Every note of the chord gets the same date, since g.date moves only after the loop.
    for (const std::string& element : Decompose(s, ',')) {
        Note_read note;
        const bool ok = Read_note(element, ig, note);
        // The chord's length comes from the first element alone, with the duree its own read left.
        // If that element cannot be read, d stays 0 and the date does not move. Later elements may
        // still change the graph's velocity and duree.
        if (first) {
            if (ok && !Duration(pulse, g, d)) {
                Not_read(s, "a duration too long");
                return;
            }
            first = false;
        }
        if (ok)
            Add_note(note, ig, etat, i_in, d);
    }
    // The date moves once, by |d|, for the whole chord.
    g.date += std::abs(d);
}

void Markov::Si_silence_r(std::string s, int ig, int, int)
{
    std::istringstream in(s.substr(1));
    double d = 0.0;
    Graph& g = pg[static_cast<size_t>(ig)];
    // "r 2" with pulse 0.5 moves the date by 1 s; a negative number moves it back.
    if (!Read_value(in, d) || !std::isfinite(d * pulse) || !std::isfinite(g.date + d * pulse)) {
        Not_read(s, "no duration");
        return;
    }
    if (verbose.load())
        Print_out() << "silence.." << " duree=" << d << " pulse=" << pulse << '\n';
    g.date += d * pulse;
}

void Markov::Si_tempo_T(std::string s, int, int, int)
{
    std::istringstream in(s.substr(1));
    double p = 0.0;
    if (!Read_value(in, p)) {
        Not_read(s, "no pulse length");
        return;
    }
    // pulse is shared by all graphs and scales only later durations. Its value is not checked, so
    // 0 gives notes and rests of no length.
    pulse = p;
    if (verbose.load())
        Print_out() << "Choix du tempo.." << " pulse = " << pulse << " sec." << '\n';
}

//------------------------------------------------------------------------------
// References and modulations.

void Markov::Si_SetRef(std::string s, int ig, int etat, int i_in)
{
    if (verbose.load())
        Print_out() << "Markov::Si_SetRef()" << '\n';
    std::istringstream in(After_word(s));
    int key = 0;
    float pitch = 0.0f;
    // The pitch is read as a float and passed on as a double.
    if (!Read_value(in, key) || !Read_value(in, pitch)) {
        Not_read(s, "no key and pitch");
        return;
    }
    Rajoute_SetRef_a_liste_midi(ig, etat, i_in, key, pitch);
}

void Markov::Si_ChangeNote(std::string, int ig, int etat, int i_in)
{
    if (verbose.load())
        Print_out() << "Markov::Si_ChangeNote()" << '\n';
    // Only an event is added; nothing after the word is read.
    Rajoute_ChangeNote_a_liste_midi(ig, etat, i_in);
}

void Markov::Modulate(int a, int b, int ig, int etat, int i_in)
{
    if (a <= 0 || b <= 0) {
        Print_out() << "markov: the modulation " << a << "/" << b << " is not a positive fraction; it is skipped."
                    << '\n';
        return;
    }
    // The new reference moves by a/b from pitch_ref and is folded by one octave into 60..72, with
    // the fraction changed to match. Example: pitch_ref 70 and 3/2 give 77.02 > 72, so x = 65.02
    // and the event carries 3/4.
    double x = pitch_ref + 12.0 * std::log2(static_cast<double>(a) / b);
    if (x > 72.0) {
        // Doubling b must fit in an int; otherwise nothing changes, pitch_ref included.
        if (b > INT_MAX / 2) {
            Print_out() << "markov: the modulation " << a << "/" << b << " is too large; it is skipped." << '\n';
            return;
        }
        x -= 12.0;
        b *= 2;
    } else if (x < 60.0) {
        if (a > INT_MAX / 2) {
            Print_out() << "markov: the modulation " << a << "/" << b << " is too large; it is skipped." << '\n';
            return;
        }
        x += 12.0;
        a *= 2;
    }
    // pitch_ref is shared, so later N notes of every graph are placed from it.
    pitch_ref = x;
    if (verbose.load())
        Print_out() << "Modulation fraction.." << "  a/b=" << a << "/" << b << '\n';
    Rajoute_Modulation_fraction_a_liste_midi(ig, etat, i_in, a, b);
}

void Markov::Si_Modulation_Mn(std::string s, int ig, int etat, int i_in)
{
    if (verbose.load())
        Print_out() << "Markov::Si_Modulation_Mn()" << '\n';
    std::vector<int> v;
    size_t after = 0;
    if (!Read_vector(s, v, after)) {
        Not_read(s, "no lattice vector (e1;e2;...)");
        return;
    }
    const AB ab = Convert_Ln_to_AB(v);
    Modulate(ab.a, ab.b, ig, etat, i_in);
}

void Markov::Si_modulation_M_frac(std::string s, int ig, int etat, int i_in)
{
    std::istringstream in(s.substr(1));
    int a = 0, b = 0;
    if (!Read_value(in, a) || !Read_value(in, b)) {
        Not_read(s, "no fraction a b");
        return;
    }
    Modulate(a, b, ig, etat, i_in);
}

void Markov::Si_Midi(std::string s, int ig, int etat, int i_in)
{
    if (verbose.load())
        Print_out() << "Markov::Si_Midi()" << '\n';
    std::istringstream in(After_word(s));
    std::vector<unsigned char> bytes;
    while (!At_end(in)) {
        long long v = 0;
        // Each word is read as hexadecimal and only its low 8 bits are kept, so "1FF" gives 0xFF.
        // An empty list still adds an event.
        if (!(in >> std::hex >> v)) {
            Not_read(s, "a byte that is not hexadecimal");
            return;
        }
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
    }
    Rajoute_Midi_a_liste_midi(ig, etat, i_in, bytes);
}

//------------------------------------------------------------------------------
// Conditional.

void Markov::Si_test(std::string s, int ig, int etat, int& i_in, int& n_instructions)
{
    const Graph& g = pg[static_cast<size_t>(ig)];
    // The form is "?t/4 2": a test word, then how many instructions the test governs, 1 when
    // omitted.
    std::istringstream in(s.substr(1));
    std::string test;
    in >> test;
    int k = 1;
    bool ok = true;
    // An unreadable count makes the test false.
    if (!At_end(in) && !Read_value(in, k))
        ok = false;

    size_t op_pos = std::string::npos;
    std::string op;
    // The operators are tried in this order, and the first one found in the word is used.
    for (const char* o : { "/", ">", "==" })
        if ((op_pos = test.find(o)) != std::string::npos) {
            op = o;
            break;
        }
    bool result = false;
    long long t = 0;
    if (op.empty()) {
        Print_out() << " s1='" << test << "' has no operator /, > or ==: the test is false." << '\n';
    } else {
        const std::string name = test.substr(0, op_pos);
        const std::string s2 = test.substr(op_pos + op.size());
        int n = 0;
        const auto r = std::from_chars(s2.data(), s2.data() + s2.size(), n);
        // t is the graph's transition count. tloc is how many times the current state has been
        // left, taken from L_visits.
        if (name == "t")
            t = g.n_transitions;
        else if (name == "tloc" && etat >= 0 && static_cast<size_t>(etat) < g.L_visits.size())
            t = g.L_visits[static_cast<size_t>(etat)];
        else
            ok = false;
        if (r.ec != std::errc() || r.ptr != s2.data() + s2.size())
            ok = false;
        // A divisor of 0 makes the test false instead of reaching t % 0.
        if (ok && op == "/" && n == 0)
            ok = false;
        if (!ok) {
            Print_out() << " s1='" << name << "' s2='" << s2
                        << "': not a test of t or tloc by a whole number (not 0 after /), nor a count after it: "
                         "the test is false."
                        << '\n';
        } else if (op == "/") {
            const long long m = t % n;
            result = m == 0;
            Print_out() << " s1='" << name << "' s2='" << s2 << "'   t% (stoi(s2)) = " << m << '\n';
        } else if (op == ">") {
            result = t > n;
            Print_out() << " s1='" << name << "' s2='" << s2 << "'   t > (stoi(s2)) = " << result << '\n';
        } else {
            result = t == n;
            Print_out() << " s1='" << name << "' s2='" << s2 << "'   t == (stoi(s2)) = " << result << '\n';
        }
    }
    if (verbose.load())
        Print_out() << "Test: ?.." << '\n'
                    << "Test: ?  test =" << test << " t=" << t << "  res=" << result << " number =" << k << '\n';
    // The count runs within the state, whatever number was written.
    k = std::clamp(k, 0, n_instructions);
    // When true, the count is cut to k + 1, so no instruction past index k runs. When false, i_in
    // moves k ahead and the loop's ++ skips the k instructions after the test. Example: in the
    // state ["?t/4 2","n C4","n E4","r 1"], t = 8 runs n C4 and n E4 but not r 1, while t = 9 runs
    // only r 1.
    if (result)
        n_instructions = std::min(n_instructions, k + 1);
    else
        i_in = std::min(i_in + k, n_instructions);
}
