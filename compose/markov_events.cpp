// The composer's event list: one event per instruction, kept in date order,
// and the tie that joins a note to the next one of the same key.
#include <cmath>
#include <iterator>

#include "compose/markov.h"
#include "compose/musician.h"
#include "tuning/print.h"

namespace {

// Prints one line per event. The caller either holds mtx_liste or passes a copy.
void Print_list(const std::list<Midi_event>& list)
{
    Print_out() << "         Liste avec " << list.size() << " elements" << '\n';
    for (const Midi_event& e : list)
        Print_out() << "        |  t=" << e.t << ", type=" << e.type << ", a/b=" << e.a << "/" << e.b
                    << ", vol=" << e.vol << ", id=" << e.id_midi << '\n';
}

// Type 1 is a note by key and type 4 a note by fraction; these are the two types a tie may join.
bool Is_note(int type) { return type == 1 || type == 4; }

} // namespace

// The fields every builder takes from its graph.
static Midi_event Event_of(const Markov& m, int type, int ig, int etat, int i_in)
{
    Midi_event e;
    e.type = type;
    const Graph& g = m.pg[static_cast<size_t>(ig)];
    e.t = g.date;
    e.n_transitions = static_cast<int>(g.n_transitions);
    if (etat >= 0 && static_cast<size_t>(etat) < g.L_visits.size())
        e.tloc = g.L_visits[static_cast<size_t>(etat)];
    e.ch = g.ch;
    e.ig = ig;
    e.i_etat = etat;
    e.i_in = i_in;
    return e;
}

void Markov::Insert_note(Midi_event& e, double duration)
{
    // start is kept because the note-on's insertion takes e by reference.
    const double start = e.t;
    Insert_dans_liste_avec_bon_ordre(e);
    // Whatever the note-on's insertion did: a tie leaves this end to it. A
    // negative duration (a negative pulse) moves the date back, but a note
    // still ends after it starts: ended first, it would sound for ever.
    if (opt_sus.load() == 0) {
        // Example: start 2 and duration 0.5 give a note-on at 2 and a note-off (vol 0) at 2.5.
        // With opt_sus set, no note-off is added.
        e.t = start + std::abs(duration);
        e.vol = 0;
        Insert_dans_liste_avec_bon_ordre(e);
    }
}

void Markov::Rajoute_Note_a_liste_midi(int ig, int etat, int i_in, int key, double duration, int vel)
{
    if (verbose.load())
        Print_out() << "Rajoute event midi: note.." << '\n';
    Midi_event e = Event_of(*this, 1, ig, etat, i_in);
    // Type 1 carries only the key.
    e.id_midi = key;
    e.vol = vel;
    Insert_note(e, duration);
}

void Markov::Rajoute_Note_fraction_a_liste_midi(int ig, int etat, int i_in, int key, double duration, int a, int b,
                                                int vel)
{
    if (verbose.load())
        Print_out() << "    markov, Rajoute_a_liste(),  Dt=" << duration << " id_midi=" << key << " a=" << a
                    << " b=" << b << '\n';
    Midi_event e = Event_of(*this, 4, ig, etat, i_in);
    // Type 4 carries the key and the fraction it came from.
    e.id_midi = key;
    e.a = a;
    e.b = b;
    e.vol = vel;
    Insert_note(e, duration);
}

void Markov::Rajoute_Modulation_fraction_a_liste_midi(int ig, int etat, int i_in, int a, int b)
{
    if (verbose.load())
        Print_out() << "Rajoute event midi: modulation fraction .." << '\n';
    // The modulation event, type 5, carries the folded fraction and no key.
    Midi_event e = Event_of(*this, 5, ig, etat, i_in);
    e.a = a;
    e.b = b;
    Insert_dans_liste_avec_bon_ordre(e);
}

void Markov::Rajoute_Midi_a_liste_midi(int ig, int etat, int i_in, std::vector<unsigned char>& bytes)
{
    if (verbose.load())
        Print_out() << "Rajoute event midi: Midi .." << '\n';
    Midi_event e = Event_of(*this, 2, ig, etat, i_in);
    // Type 2 carries the bytes as read.
    e.raw = bytes;
    Insert_dans_liste_avec_bon_ordre(e);
}

void Markov::Rajoute_SetRef_a_liste_midi(int ig, int etat, int i_in, int key_ref, double x_ref)
{
    if (verbose.load())
        Print_out() << "Rajoute STM keyref, x_ref" << '\n';
    // Type 6 carries the reference key and its pitch.
    Midi_event e = Event_of(*this, 6, ig, etat, i_in);
    e.key_ref = key_ref;
    e.x_ref = x_ref;
    Insert_dans_liste_avec_bon_ordre(e);
}

void Markov::Rajoute_ChangeNote_a_liste_midi(int ig, int etat, int i_in)
{
    if (verbose.load())
        Print_out() << "markov: Rajoute STM ChangeNote" << '\n';
    // Type 8 has nothing but the common fields.
    Midi_event e = Event_of(*this, 8, ig, etat, i_in);
    Insert_dans_liste_avec_bon_ordre(e);
}

bool Markov::Insert_dans_liste_avec_bon_ordre(Midi_event& m_ev)
{
    // The whole insertion runs under mtx_liste, which the musician and the composer's size checks
    // also take.
    std::lock_guard<std::mutex> lock(mtx_liste);
    const bool trace = verbose.load() != 0;
    if (trace) {
        Print_out() << "   ----------------------" << '\n';
        Print_out() << "   markov::Insert_dans_liste_avec_bon_ordre()" << '\n';
        Print_out() << "     Il faut placer t=" << m_ev.t << ", type=" << m_ev.type << "  a/b=" << m_ev.a << "/"
                    << m_ev.b << " vol=" << m_ev.vol << " id_midi=" << m_ev.id_midi << '\n';
        Print_out() << "     La liste existante est:" << '\n';
        Print_list(liste_event_midi);
    }
    auto& L = liste_event_midi;
    if (L.empty()) {
        if (trace)
            Print_out() << "        C'est le  premier placement.." << '\n';
        // The first event is pushed and the musician is woken with notify_one; later insertions do
        // not notify here.
        L.push_back(m_ev);
        if (musician != nullptr)
            musician->cv.notify_one();
        return false;
    }

    bool test = false;
    // Only a sounding note-on (vol > 0) looks for a tie, and only while opt_tie is on.
    if (opt_tie.load() != 0 && Is_note(m_ev.type) && m_ev.vol > 0) {
        if (trace)
            Print_out() << "        markov, look for tie. m_ev.id_midi=" << m_ev.id_midi << "  m_ev.vol=" << m_ev.vol
                        << '\n';
        // Only a note that ends where this one would sound can go on into it:
        // same channel and the same instances, else the note-on left in the
        // list would lose its note-off there.
        auto same_routing = [&](int g1, int g2) {
            // Two graph indices route alike when both are within N_routing and every routing row
            // agrees on them, or when both are outside.
            const bool r1 = g1 >= 0 && g1 < N_routing;
            const bool r2 = g2 >= 0 && g2 < N_routing;
            if (!r1 || !r2)
                return r1 == r2;
            for (int j = 0; j < N_routing; ++j)
                if (routing[j][g1].load() != routing[j][g2].load())
                    return false;
            return true;
        };
        for (auto it = L.begin(); it != L.end(); ++it) {
            if (trace)
                Print_out() << "        |  t=" << it->t << ", type=" << it->type << ", a/b=" << it->a << "/" << it->b
                            << ", vol=" << it->vol << ", id=" << it->id_midi << '\n';
            // A match is a note-off of the same type, key, channel and routing at exactly this
            // date. Example: C4 from 0 for 1, then C4 at 1 for 1: the off at 1 is erased, this
            // note-on is not inserted, and Insert_note adds the off at 2, so one C4 sounds from 0
            // to 2.
            if (it->type == m_ev.type && it->t == m_ev.t && it->id_midi == m_ev.id_midi && it->vol == 0
                && it->ch == m_ev.ch && same_routing(it->ig, m_ev.ig)) {
                if (trace)
                    Print_out() << "         markov, Tie: We remove note: type = " << it->type << " t=" << it->t
                                << " id=" << it->id_midi << " vol=" << it->vol << '\n';
                L.erase(it);
                test = true;
                break;
            }
        }
    }
    if (trace)
        Print_out() << "       test = " << test << '\n';

    // Walks back from the end while the new date is earlier, so events of equal date keep their
    // arrival order: a t = 1 goes into 0, 1, 1, 2 just before the 2. A NaN date is appended last.
    if (!test) {
        if (trace)
            Print_out() << "        Le dernier element de la liste est: t=" << L.back().t << '\n';
        auto it = L.end();
        while (it != L.begin()) {
            auto prev = std::prev(it);
            if (trace)
                Print_out() << "       t du tableau=" << prev->t << " t a placer=" << m_ev.t << '\n';
            if (!(m_ev.t < prev->t))
                break;
            it = prev;
        }
        L.insert(it, m_ev);
    }
    if (trace) {
        Print_out() << "     Markov:: Fin de Insert_dans_liste_avec_bon_ordre()" << '\n';
        Print_out() << "     ----------------------" << '\n';
        Print_out() << "     Nouvelle liste:" << '\n';
        Print_list(L);
        Print_out() << "     -------------------" << '\n';
    }
    // true means the tie took the place of the note-on.
    return test;
}

void Markov::Affiche_liste_event_midi()
{
    // Copied under the lock and printed outside it, so printing does not hold up the musician.
    std::list<Midi_event> copy;
    {
        std::lock_guard<std::mutex> lock(mtx_liste);
        copy = liste_event_midi;
    }
    Print_list(copy);
}

void Markov::Affiche_liste_event_midi_sans_lock()
{
    // Reads without mtx_liste, for a caller that already holds it; the locking version would wait
    // on that std::mutex.
    Print_list(liste_event_midi);
}
