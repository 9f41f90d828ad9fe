// The musician thread: the composer's events, each at its date, into the
// instances that the routing grid names for its graph.
#include "compose/musician.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "instance/instance.h"
#include "tuning/print.h"

void Banner(const char* name)
{
    Print_out() << "##########################" << '\n';
    Print_out() << name << '\n';
    Print_out() << "##########################" << '\n';
}

void Musician::Trace_event(const Midi_event& ev)
{
    Print_out() << "   musician:---------------------" << '\n';
    Print_out() << "   musician:On traite evenement midi: m_ev.t=" << ev.t << '\n';
    switch (ev.type) {
        case 1:
            if (ev.vol >= 1)
                Print_out() << "   musician: ###  Note on key=" << ev.id_midi << "  ch =" << ev.ch << '\n';
            else
                Print_out() << "   musician: ### Note off key =" << ev.id_midi << '\n';
            break;
        case 4:
            if (ev.vol >= 1)
                Print_out() << "   musician: ### Joue fraction  chan=" << ev.ch << "  key=" << ev.id_midi
                            << " a/b=" << ev.a << "/" << ev.b << " vol=" << ev.vol << '\n';
            else
                Print_out() << "   musician:### Note off  ch =" << ev.ch << "  key=" << ev.id_midi << '\n';
            break;
        case 5:
            Print_out() << "   musician: ###  Modulation  par da/db =" << ev.a << "/" << ev.b << '\n';
            break;
        case 6:
            Print_out() << "   musician: ###  STM SetRef key_ref =" << ev.key_ref << ", x_ref=" << ev.x_ref
                        << '\n';
            break;
        case 8:
            Print_out() << "   musician: ###  ChangeChord" << '\n';
            break;
        default:
            break;
    }
}

namespace {

// Appends `messages` to the musician list of the instance that `find` names
// (under mtx_L_processors, so that it cannot go meanwhile); the instance, or
// null when `find` names none. The list is only try-locked here, both let go
// between tries, so that this never waits on a list while holding the
// instances (the block asks for them before it takes its lists).
template <typename Find>
Instance* Append(Find find, const std::vector<std::vector<unsigned char>>& messages)
{
    for (;;) {
        std::unique_lock<std::mutex> instances(mtx_L_processors);
        Instance* p = find();
        if (p == nullptr)
            return nullptr;
        std::unique_lock<std::mutex> list(p->musician->mtx_midi, std::try_to_lock);
        if (list.owns_lock()) {
            for (const auto& m : messages)
                p->musician->L_midi_messages.push_back(m);
            return p;
        }
        instances.unlock();
        std::this_thread::yield();
    }
}

} // namespace

void Musician::Play(const Midi_event& ev)
{
    std::vector<std::vector<unsigned char>> messages;
    Messages_of(ev, messages);
    // Graphs past the grid have no row in it: they are not routed.
    if (messages.empty() || ev.ig < 0 || ev.ig >= Markov::N_routing)
        return;
    const bool note = ev.type == 1 || ev.type == 4;
    for (int j = 0; j < Markov::N_routing; ++j) {
        if (markov->routing[static_cast<size_t>(j)][static_cast<size_t>(ev.ig)].load() != 1)
            continue;
        Instance* p = Append(
            [j]() -> Instance* {
                return static_cast<size_t>(j) < L_processors.size() ? L_processors[static_cast<size_t>(j)] : nullptr;
            },
            messages);
        if (p == nullptr)
            break;
        if (!note)
            continue;
        auto same = [&](const Sounding& s) { return s.p == p && s.ch == ev.ch && s.key == ev.id_midi; };
        auto it = std::find_if(sounding.begin(), sounding.end(), same);
        if (ev.vol >= 1 && it == sounding.end())
            sounding.push_back({ p, ev.ch, ev.id_midi });
        else if (ev.vol < 1 && it != sounding.end())
            sounding.erase(it);
    }
}

void Musician::End_sounding_notes()
{
    for (const Sounding& s : sounding) {
        const auto ch = static_cast<unsigned char>(s.ch & 0x0F);
        const std::vector<std::vector<unsigned char>> off = {
            { static_cast<unsigned char>(0x80 | ch), static_cast<unsigned char>(s.key), 127 },
            { static_cast<unsigned char>(0xB0 | ch), 2, 0 },
        };
        // Only to an instance still there.
        Append(
            [&]() -> Instance* {
                return std::find(L_processors.begin(), L_processors.end(), s.p) != L_processors.end() ? s.p : nullptr;
            },
            off);
    }
    sounding.clear();
}

void Musician::Loop_musician()
{
    Banner(" Musician::Loop_musician()");
    Markov& mk = *markov;
    auto& list = mk.liste_event_midi;
    sounding.clear();
    constexpr double forever = std::numeric_limits<double>::infinity();

    std::unique_lock<std::mutex> lock(mk.mtx_liste);
    if (verbose.load())
        Print_out() << "    musician: Musician en attente de notification pour commencer..." << '\n';
    mk.clock->Wait(lock, cv, forever, [&] {
        return mk.quit.load() || !list.empty() || mk.notified.load() || !mk.composer_running.load();
    });
    mk.notified.store(false);
    if (verbose.load())
        Print_out() << "    musician: notification de depart recue." << '\n';
    const double start = mk.clock->Now();

    while (!mk.quit.load()) {
        const bool trace = verbose.load() != 0;
        if (trace) {
            Print_out() << "   musician:  markov->liste_event_midi.size() =" << list.size() << '\n';
            Print_out() << "   musician:  markov->etat_composer = " << mk.etat_composer.load() << '\n';
        }
        if (list.empty()) {
            // Ends only once the composer can add nothing more.
            if (!mk.composer_running.load())
                break;
            if (trace)
                Print_out() << "    musician: Musician en attente de nouveaux messages pour continuer..." << '\n';
            mk.clock->Wait(lock, cv, forever,
                           [&] { return mk.quit.load() || !list.empty() || !mk.composer_running.load(); });
            if (trace)
                Print_out() << "    musician: c'est reparti.." << '\n';
            continue;
        }
        // Stopped: what was written for after the end is not played.
        if (start + list.front().t > mk.stop_end.load())
            break;
        lock.unlock();
        {
            std::lock_guard<std::mutex> outer(mk.mtx_markov);
            std::lock_guard<std::mutex> inner(mk.mtx_liste);
            if (list.empty()) {
                lock.lock();
                continue;
            }
            m_ev = list.front();
            list.pop_front();
            if (trace) {
                const double now = mk.clock->Now() - start;
                const double last = list.empty() ? m_ev.t : list.back().t;
                Print_out() << "  musician: ---------------------" << '\n';
                Print_out() << "    musician:Nbre d'autres evenements en attente =" << list.size() << '\n';
                mk.Affiche_liste_event_midi_sans_lock();
                Print_out() << "     musician: date = " << now << ",  date du prochain = " << m_ev.t
                            << ",  date du dernier de la liste=" << last << "s." << '\n';
                Print_out() << "     -> la liste midi a une avance de Dt = (dernier-date)=" << last - now << "s."
                            << '\n';
                Print_out() << "     -> on fait une pause de duree = (prochain-date)  =" << m_ev.t - now << "s."
                            << '\n';
            }
        }
        lock.lock();
        // Until the event's date; a Stop meanwhile may put it past the end.
        bool past_end = false;
        for (;;) {
            const double end = mk.stop_end.load();
            if (start + m_ev.t > end) {
                past_end = true;
                break;
            }
            const double w = m_ev.t - (mk.clock->Now() - start);
            if (w < 0.0)
                break;
            if (trace)
                Print_out() << "musician, on va se mettre en sleep," << '\n';
            mk.clock->Wait(lock, cv, std::floor(w * 1000.0) / 1000.0,
                           [&] { return mk.quit.load() || mk.stop_end.load() != end; });
            if (trace)
                Print_out() << "musician, sleep termine, on continue.." << '\n';
            if (mk.quit.load() || mk.stop_end.load() == end)
                break;
        }
        if (mk.quit.load() || past_end)
            break;
        lock.unlock();
        if (trace)
            Trace_event(m_ev);
        Play(m_ev);
        lock.lock();
    }
    // Whatever ended the music, what it left sounding ends with it.
    if (mk.quit.load()) {
        // Torn down: once the composer can add nothing more, at once.
        mk.clock->Wait(lock, cv, forever, [&] { return !mk.composer_running.load(); });
    } else if (std::isfinite(mk.stop_end.load())) {
        // Stopped: at the end of the advance, the notes whose note-offs lay
        // later as well as those a tie or the composer's stop left without one.
        const double w = mk.stop_end.load() - mk.clock->Now();
        if (!sounding.empty() && w > 0.0)
            mk.clock->Wait(lock, cv, w, [&] { return mk.quit.load(); });
    }
    // (Played to its end: a sustained voice, a tie.)
    lock.unlock();
    End_sounding_notes();

    Banner(" Fin de Musician::Loop_musician()");
    if (markov_links.start_text != nullptr)
        markov_links.start_text(mk, "Start");
    Instance* self = mk.processor;
    if (self != nullptr)
        Processor_for_Markov.compare_exchange_strong(self, nullptr);
    mk.etat_composer.store(0);
}
