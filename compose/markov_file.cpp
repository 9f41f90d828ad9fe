// The instruction file: total duration, number of graphs, then for each graph
// its channel, its list of states and its list of transitions. The reader only
// looks for its markers, so free text may stand around the lists.
//
// What the file holds is taken as far as it can be read: a graph promised and
// not found, a line that cannot be read or a transition to a state that does
// not exist is reported and left out. A channel that is not a MIDI channel,
// a file too big to be one of these, or one that cannot be opened, leaves the
// composer as it was.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "compose/markov.h"
#include "compose/markov_text.h"
#include "tuning/STL.h"
#include "tuning/divers.h"
#include "tuning/print.h"

namespace {

// A hand-written composition is a few kilobytes.
constexpr std::streamsize max_file_bytes = 1 << 20;
// Each graph holds a square matrix of its states: these bound its memory.
constexpr int max_graphs = 64;
constexpr size_t max_states = 256;
// Larger weights could overflow the sum of a column.
constexpr double max_weight = 1e300;

// A '\r' counts as blank, so the line ends of a file saved with CRLF, kept by the binary read, are
// skipped like spaces.
bool Is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// An int at `pos` after blanks; `pos` moves past it. False when none is there
// or it does not fit.
bool Int_at(const std::string& s, size_t& pos, int& v)
{
    while (pos < s.size() && Is_blank(s[pos]))
        ++pos;
    const char* b = s.data() + pos;
    const char* e = s.data() + s.size();
    // std::from_chars takes no leading '+', so it is stepped over here: "+3" reads as 3. On
    // failure `pos` has still moved past the blanks.
    if (b < e && *b == '+')
        ++b;
    // An int too large gives result_out_of_range and no digits gives invalid_argument; both return
    // false.
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc())
        return false;
    pos = static_cast<size_t>(r.ptr - s.data());
    return true;
}

// Only a line that starts with "fin" in its first column ends a list: " fin" does not, and "final"
// does. An empty line never matches.
bool Is_fin(const std::string& line) { return line.compare(0, 3, "fin") == 0; }

bool Is_empty_line(const std::string& line)
{
    // An empty string counts as empty, since all_of over no characters is true.
    return std::all_of(line.begin(), line.end(), Is_blank);
}

// The lines of one list, up to its "fin" line. False when the text ends first.
template <typename Each>
bool Read_list(std::istream& in, int verbose, Each each)
{
    std::string line;
    while (std::getline(in, line)) {
        if (verbose)
            Print_out() << "ligne=" << line << '\n';
        // Checked before emptiness, and the "fin" line is consumed, so the next marker search
        // starts after it.
        if (Is_fin(line))
            return true;
        if (!Is_empty_line(line))
            each(line);
    }
    // The text ended without a "fin": every line up to the end has already gone to `each`.
    return false;
}

} // namespace

// Orders by state number only. Under the stable_sort below, two lines with the same number keep
// their file order.
bool comp_tmp(const std::pair<int, std::vector<std::string>>& a, const std::pair<int, std::vector<std::string>>& b)
{
    return a.first < b.first;
}

// The octave digit counts 12 keys from 0: "A4" is 48+9 = 57, "C#4" is 49, "Bb3" is 36+11-1 = 46.
// Only the first character, the last one and, for three or more, the one before the last are read.
int convert_name_midi_to_key(std::string name)
{
    const size_t n = name.size();
    if (n < 2 || name[n - 1] < '0' || name[n - 1] > '9') {
        Print_err() << "error: '" << name << "' is not a note name (a letter, # or b, an octave digit) in markov"
                    << '\n';
        return bad_note_name;
    }
    int key = 12 * (name[n - 1] - '0');
    switch (name[0]) {
        case 'C': break;
        case 'D': key += 2; break;
        case 'E': key += 4; break;
        case 'F': key += 5; break;
        case 'G': key += 7; break;
        case 'A': key += 9; break;
        case 'B': key += 11; break;
        default:
            Print_err() << "error c='" << name[0] << "' is not a note in markov" << '\n';
            return bad_note_name;
    }
    if (n > 2) {
        const char d = name[n - 2];
        if (d == '#')
            key += 1;
        else if (d == 'b')
            key -= 1;
        else {
            Print_err() << "error d='" << d << "' is not #,b in markov" << '\n';
            return bad_note_name;
        }
    }
    return key;
}

void Markov::Lecture_definition_markov()
{
    Print_out() << "######################" << '\n';
    Print_out() << "Markov::Lecture_definition_markov()" << '\n';
    Print_out() << "######################" << '\n';
    // Refused before the file is opened; Read_definition checks again for callers that give it
    // text directly.
    if (etat_composer.load() != 0 || composer_running.load()) {
        Print_out() << "markov: a composition is running; stop it before reading the file again." << '\n';
        return;
    }

    // Binary keeps the bytes as they are. The '\r' of CRLF lines is then treated as a blank by the
    // readers.
    std::ifstream file(nom_fichier_markov, std::ios::binary);
    if (!file) {
        Print_err() << " Error in markov, File:" << nom_fichier_markov << ", can not be opened." << '\n';
        // Where a relative name was looked for.
        std::error_code ec;
        // The error_code overload does not throw; "?" is printed when the directory cannot be had.
        const auto cwd = std::filesystem::current_path(ec);
        Print_out() << (ec ? std::string("?") : cwd.string()) << '\n';
        return;
    }
    // One byte more than the limit is asked for. A file of exactly 1048576 bytes gives got ==
    // max_file_bytes and is read, while any larger one fills the extra byte and is refused.
    std::string text(static_cast<size_t>(max_file_bytes) + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    const std::streamsize got = file.gcount();
    if (got > max_file_bytes) {
        Print_err() << " Error in markov, File:" << nom_fichier_markov << ", is larger than " << max_file_bytes
                    << " bytes: not read." << '\n';
        return;
    }
    text.resize(static_cast<size_t>(got));
    // Its result is not used: on false the composer keeps its previous definition.
    Read_definition(text);
}

// Everything is built in locals. t_final, Ng and pg change together, only at the end, so the early
// return for a bad channel leaves them all as they were.
bool Markov::Read_definition(const std::string& text)
{
    if (etat_composer.load() != 0 || composer_running.load()) {
        Print_out() << "markov: a composition is running; stop it before reading the file again." << '\n';
        return false;
    }
    const int trace = verbose.load();
    std::istringstream in(text);

    // Starting from the current values, a duration or count that is absent or unreadable keeps the
    // old one.
    double tf = t_final;
    int ng = Ng;
    if (prochain(in, "=", 0) && !Read_value(in, tf))
        Print_err() << "markov: the total duration t_final is not a number; it stays " << tf << '\n';
    if (prochain(in, "=", 0) && !Read_value(in, ng))
        Print_err() << "markov: the number of graphs Ng is not a number; it stays " << ng << '\n';
    if (trace) {
        Print_out() << "Duree totale t_final=" << tf << '\n';
        Print_out() << "Nbre de graphes Ng=" << ng << '\n';
    }
    // A negative or zero count reads no graph and ends with Ng = 0.
    if (ng > max_graphs) {
        Print_err() << "markov: Ng=" << ng << " graphs; only the first " << max_graphs << " are read." << '\n';
        ng = max_graphs;
    }

    std::vector<Graph> graphs;
    for (int g = 0; g < ng; ++g) {
        if (trace) {
            Print_out() << "=================" << '\n';
            Print_out() << "Lecture du graphe:" << g + 1 << '\n';
        }
        Graph G;
        // Breaking, not returning, keeps the graphs already read; the shortfall is reported after
        // the loop.
        if (!prochain(in, "Canal=", 0)) {
            Print_err() << "markov: graph " << g + 1 << " has no \"Canal=\"." << '\n';
            break;
        }
        if (!Read_value(in, G.ch) || G.ch < 0 || G.ch > 15) {
            Print_err() << "markov: the channel of graph " << g + 1
                        << " is not a MIDI channel 0..15; the file is not taken." << '\n';
            return false;
        }
        if (trace)
            Print_out() << " Canal =" << G.ch << '\n';
        if (!prochain(in, "Liste des etats", 0)) {
            Print_err() << "markov: graph " << g + 1 << " has no \"Liste des etats\"." << '\n';
            break;
        }
        std::string rest;
        // Drops the rest of the marker's line, so that text there is not taken for a state.
        std::getline(in, rest);

        std::vector<std::pair<int, std::vector<std::string>>> states;
        const bool states_end = Read_list(in, trace, [&](const std::string& line) {
            // The number is the int right after the first 's' of the line: "s3 | C4 | E4" gives 3.
            // The whole line, label included, is then split at '|'.
            size_t pos = line.find('s');
            int number = 0;
            if (pos == std::string::npos || !Int_at(line, ++pos, number)) {
                Print_err() << "markov: no state number in the line: " << line << '\n';
                return;
            }
            // With 256 states already kept, each further state line is dropped, not the graph.
            if (states.size() == max_states) {
                Print_err() << "markov: graph " << g + 1 << " has more than " << max_states
                            << " states; the line is left out: " << line << '\n';
                return;
            }
            std::vector<std::string> list;
            for (std::string& s : Decompose(line, '|')) {
                Enleve_espaces(s);
                if (!s.empty())
                    list.push_back(std::move(s));
            }
            states.emplace_back(number, std::move(list));
        });
        if (!states_end)
            Print_err() << "markov: the list of states of graph " << g + 1 << " has no \"fin\" line." << '\n';
        // State numbers only set the order. A transition's numbers are indices 0..n-1 into that
        // order: states s5 and s2 become indices 1 and 0.
        std::stable_sort(states.begin(), states.end(), comp_tmp);
        for (auto& st : states)
            G.L_etats.push_back(std::move(st.second));
        const int n = static_cast<int>(G.L_etats.size());
        G.M = zeros(n, n);
        // One visit count per state, all starting at zero.
        G.L_visits.assign(static_cast<size_t>(n), 0);

        // When the state list ran to the end of the text, no transitions are looked for, and only
        // the first missing "fin" is reported.
        if (!states_end || !prochain(in, "Liste des transitions", 0)) {
            if (states_end)
                Print_err() << "markov: graph " << g + 1 << " has no \"Liste des transitions\"." << '\n';
        } else {
            std::getline(in, rest);
            const bool transitions_end = Read_list(in, trace, [&](const std::string& line) {
                size_t pos = line.find('s');
                int i = 0, j = 0;
                // j is the int after the next 's' past i's digits: "s0 -> s2 0.5" gives i = 0, j =
                // 2, and the weight is read from what follows.
                if (pos == std::string::npos || !Int_at(line, ++pos, i) || (pos = line.find('s', pos)) == std::string::npos
                    || !Int_at(line, ++pos, j)) {
                    Print_err() << "markov: not a transition (s<i> -> s<j> <weight>): " << line << '\n';
                    return;
                }
                std::istringstream w(line.substr(pos));
                double p = 0.0;
                // Read_value already refuses infinities and NaN; the bound keeps a column sum
                // finite.
                if (!Read_value(w, p) || std::abs(p) > max_weight) {
                    Print_err() << "markov: the weight of the transition is not a number: " << line << '\n';
                    return;
                }
                // Tested after the weight, so a line is reported once, for its first fault.
                if (i < 0 || i >= n || j < 0 || j >= n) {
                    Print_err() << "markov: graph " << g + 1 << " has no state " << (i < 0 || i >= n ? i : j)
                                << " (states 0 to " << n - 1 << "); the transition is left out: " << line
                                << '\n';
                    return;
                }
                // Row j, column i: the weights out of state i lie in column i. A repeated pair
                // keeps its last weight.
                G.M[static_cast<size_t>(j)][static_cast<size_t>(i)] = p;
            });
            if (!transitions_end)
                Print_err() << "markov: the list of transitions of graph " << g + 1 << " has no \"fin\" line."
                            << '\n';
        }
        // Also runs when no transition was read, on a matrix of zeros.
        normalise1(G.M);

        if (trace) {
            Print_out() << "Nbre de sommets n=" << n << '\n';
            for (int k = 0; k < n; ++k) {
                Print line(1);
                line << "s" << k + 1 << " = | ";
                for (const std::string& s : G.L_etats[static_cast<size_t>(k)])
                    line << s << " | ";
                line << '\n';
            }
            // The trace reads M[j][i] as i -> j, as it was stored, and shows only nonzero weights.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (G.M[static_cast<size_t>(j)][static_cast<size_t>(i)] != 0.0)
                        Print_out() << "s" << i << "->s" << j
                                    << " p=" << G.M[static_cast<size_t>(j)][static_cast<size_t>(i)] << '\n';
            Print_out() << "markov, fin de lecture" << '\n';
        }
        graphs.push_back(std::move(G));
    }
    if (static_cast<int>(graphs.size()) < ng)
        Print_err() << "markov: Ng=" << ng << " but the file holds " << graphs.size() << " graphs." << '\n';

    t_final = tf;
    // The number of graphs actually read, which may be fewer than the file announced.
    Ng = static_cast<int>(graphs.size());
    pg = std::move(graphs);
    return true;
}
