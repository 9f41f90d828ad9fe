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
#include <iostream>
#include <sstream>

#include "compose/markov.h"
#include "compose/markov_text.h"
#include "tuning/STL.h"
#include "tuning/divers.h"

namespace {

// A hand-written composition is a few kilobytes.
constexpr std::streamsize max_file_bytes = 1 << 20;
// Each graph holds a square matrix of its states: these bound its memory.
constexpr int max_graphs = 64;
constexpr size_t max_states = 256;
// Larger weights could overflow the sum of a column.
constexpr double max_weight = 1e300;

bool Is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// An int at `pos` after blanks; `pos` moves past it. False when none is there
// or it does not fit.
bool Int_at(const std::string& s, size_t& pos, int& v)
{
    while (pos < s.size() && Is_blank(s[pos]))
        ++pos;
    const char* b = s.data() + pos;
    const char* e = s.data() + s.size();
    if (b < e && *b == '+')
        ++b;
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc())
        return false;
    pos = static_cast<size_t>(r.ptr - s.data());
    return true;
}

bool Is_fin(const std::string& line) { return line.compare(0, 3, "fin") == 0; }

bool Is_empty_line(const std::string& line)
{
    return std::all_of(line.begin(), line.end(), Is_blank);
}

// The lines of one list, up to its "fin" line. False when the text ends first.
template <typename Each>
bool Read_list(std::istream& in, int verbose, Each each)
{
    std::string line;
    while (std::getline(in, line)) {
        if (verbose)
            std::cout << "ligne=" << line << std::endl;
        if (Is_fin(line))
            return true;
        if (!Is_empty_line(line))
            each(line);
    }
    return false;
}

} // namespace

bool comp_tmp(const std::pair<int, std::vector<std::string>>& a, const std::pair<int, std::vector<std::string>>& b)
{
    return a.first < b.first;
}

int convert_name_midi_to_key(std::string name)
{
    const size_t n = name.size();
    if (n < 2 || name[n - 1] < '0' || name[n - 1] > '9') {
        std::cerr << "error: '" << name << "' is not a note name (a letter, # or b, an octave digit) in markov"
                  << std::endl;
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
            std::cerr << "error c='" << name[0] << "' is not a note in markov" << std::endl;
            return bad_note_name;
    }
    if (n > 2) {
        const char d = name[n - 2];
        if (d == '#')
            key += 1;
        else if (d == 'b')
            key -= 1;
        else {
            std::cerr << "error d='" << d << "' is not #,b in markov" << std::endl;
            return bad_note_name;
        }
    }
    return key;
}

void Markov::Lecture_definition_markov()
{
    std::cout << "######################" << std::endl;
    std::cout << "Markov::Lecture_definition_markov()" << std::endl;
    std::cout << "######################" << std::endl;
    if (etat_composer.load() != 0 || composer_running.load()) {
        std::cout << "markov: a composition is running; stop it before reading the file again." << std::endl;
        return;
    }

    std::ifstream file(nom_fichier_markov, std::ios::binary);
    if (!file) {
        std::cerr << " Error in markov, File:" << nom_fichier_markov << ", can not be opened." << std::endl;
        // Where a relative name was looked for.
        std::error_code ec;
        const auto cwd = std::filesystem::current_path(ec);
        std::cout << (ec ? std::string("?") : cwd.string()) << std::endl;
        return;
    }
    std::string text(static_cast<size_t>(max_file_bytes) + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    const std::streamsize got = file.gcount();
    if (got > max_file_bytes) {
        std::cerr << " Error in markov, File:" << nom_fichier_markov << ", is larger than " << max_file_bytes
                  << " bytes: not read." << std::endl;
        return;
    }
    text.resize(static_cast<size_t>(got));
    Read_definition(text);
}

bool Markov::Read_definition(const std::string& text)
{
    if (etat_composer.load() != 0 || composer_running.load()) {
        std::cout << "markov: a composition is running; stop it before reading the file again." << std::endl;
        return false;
    }
    const int trace = verbose.load();
    std::istringstream in(text);

    double tf = t_final;
    int ng = Ng;
    if (prochain(in, "=", 0) && !Read_value(in, tf))
        std::cerr << "markov: the total duration t_final is not a number; it stays " << tf << std::endl;
    if (prochain(in, "=", 0) && !Read_value(in, ng))
        std::cerr << "markov: the number of graphs Ng is not a number; it stays " << ng << std::endl;
    if (trace) {
        std::cout << "Duree totale t_final=" << tf << std::endl;
        std::cout << "Nbre de graphes Ng=" << ng << std::endl;
    }
    if (ng > max_graphs) {
        std::cerr << "markov: Ng=" << ng << " graphs; only the first " << max_graphs << " are read." << std::endl;
        ng = max_graphs;
    }

    std::vector<Graph> graphs;
    for (int g = 0; g < ng; ++g) {
        if (trace) {
            std::cout << "=================" << std::endl;
            std::cout << "Lecture du graphe:" << g + 1 << std::endl;
        }
        Graph G;
        if (!prochain(in, "Canal=", 0)) {
            std::cerr << "markov: graph " << g + 1 << " has no \"Canal=\"." << std::endl;
            break;
        }
        if (!Read_value(in, G.ch) || G.ch < 0 || G.ch > 15) {
            std::cerr << "markov: the channel of graph " << g + 1
                      << " is not a MIDI channel 0..15; the file is not taken." << std::endl;
            return false;
        }
        if (trace)
            std::cout << " Canal =" << G.ch << std::endl;
        if (!prochain(in, "Liste des etats", 0)) {
            std::cerr << "markov: graph " << g + 1 << " has no \"Liste des etats\"." << std::endl;
            break;
        }
        std::string rest;
        std::getline(in, rest);

        std::vector<std::pair<int, std::vector<std::string>>> states;
        const bool states_end = Read_list(in, trace, [&](const std::string& line) {
            size_t pos = line.find('s');
            int number = 0;
            if (pos == std::string::npos || !Int_at(line, ++pos, number)) {
                std::cerr << "markov: no state number in the line: " << line << std::endl;
                return;
            }
            if (states.size() == max_states) {
                std::cerr << "markov: graph " << g + 1 << " has more than " << max_states
                          << " states; the line is left out: " << line << std::endl;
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
            std::cerr << "markov: the list of states of graph " << g + 1 << " has no \"fin\" line." << std::endl;
        std::stable_sort(states.begin(), states.end(), comp_tmp);
        for (auto& st : states)
            G.L_etats.push_back(std::move(st.second));
        const int n = static_cast<int>(G.L_etats.size());
        G.M = zeros(n, n);
        G.L_visits.assign(static_cast<size_t>(n), 0);

        if (!states_end || !prochain(in, "Liste des transitions", 0)) {
            if (states_end)
                std::cerr << "markov: graph " << g + 1 << " has no \"Liste des transitions\"." << std::endl;
        } else {
            std::getline(in, rest);
            const bool transitions_end = Read_list(in, trace, [&](const std::string& line) {
                size_t pos = line.find('s');
                int i = 0, j = 0;
                if (pos == std::string::npos || !Int_at(line, ++pos, i) || (pos = line.find('s', pos)) == std::string::npos
                    || !Int_at(line, ++pos, j)) {
                    std::cerr << "markov: not a transition (s<i> -> s<j> <weight>): " << line << std::endl;
                    return;
                }
                std::istringstream w(line.substr(pos));
                double p = 0.0;
                if (!Read_value(w, p) || std::abs(p) > max_weight) {
                    std::cerr << "markov: the weight of the transition is not a number: " << line << std::endl;
                    return;
                }
                if (i < 0 || i >= n || j < 0 || j >= n) {
                    std::cerr << "markov: graph " << g + 1 << " has no state " << (i < 0 || i >= n ? i : j)
                              << " (states 0 to " << n - 1 << "); the transition is left out: " << line
                              << std::endl;
                    return;
                }
                G.M[static_cast<size_t>(j)][static_cast<size_t>(i)] = p;
            });
            if (!transitions_end)
                std::cerr << "markov: the list of transitions of graph " << g + 1 << " has no \"fin\" line."
                          << std::endl;
        }
        normalise1(G.M);

        if (trace) {
            std::cout << "Nbre de sommets n=" << n << std::endl;
            for (int k = 0; k < n; ++k) {
                std::cout << "s" << k + 1 << " = | ";
                for (const std::string& s : G.L_etats[static_cast<size_t>(k)])
                    std::cout << s << " | ";
                std::cout << std::endl;
            }
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    if (G.M[static_cast<size_t>(j)][static_cast<size_t>(i)] != 0.0)
                        std::cout << "s" << i << "->s" << j << " p=" << G.M[static_cast<size_t>(j)][static_cast<size_t>(i)]
                                  << std::endl;
            std::cout << "markov, fin de lecture" << std::endl;
        }
        graphs.push_back(std::move(G));
    }
    if (static_cast<int>(graphs.size()) < ng)
        std::cerr << "markov: Ng=" << ng << " but the file holds " << graphs.size() << " graphs." << std::endl;

    t_final = tf;
    Ng = static_cast<int>(graphs.size());
    pg = std::move(graphs);
    return true;
}
