#pragma once
// A composer that composes in an instant and always the same way: its clock
// moves only when the composer or the musician waits, and its draws come from
// a script.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <iostream>
#include <fstream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "common/capture.h"
#include "compose/markov.h"
#include "compose/musician.h"
#include "instant_clock.h"

// For the composer and the musician on threads of their own; it keeps every
// wait.
class Virtual_clock : public Sleeping_clock
{
public:
    double Now() override
    {
        std::lock_guard<std::mutex> lock(m);
        return t;
    }
    void Sleep(double seconds) override
    {
        std::lock_guard<std::mutex> lock(m);
        waits.push_back(seconds);
        if (seconds > 0)
            t += seconds;
    }
    std::vector<double> Waits()
    {
        std::lock_guard<std::mutex> lock(m);
        return waits;
    }

private:
    std::mutex m;
    double t = 1000.0;
    std::vector<double> waits;
};

// Draws 0 every time unless told otherwise: the first successor is taken.
inline void Script_draws(Markov& m, std::vector<int> draws)
{
    auto i = std::make_shared<size_t>(0);
    m.random = [draws = std::move(draws), i] {
        if (draws.empty())
            return 0;
        return draws[(*i)++ % draws.size()];
    };
}

inline std::shared_ptr<Virtual_clock> Use_virtual_clock(Markov& m)
{
    auto c = std::make_shared<Virtual_clock>();
    m.clock = c;
    Script_draws(m, {});
    return c;
}

// Composes on the calling thread as the composer thread would, until the end.
inline void Compose(Markov& m)
{
    m.etat_composer.store(1);
    m.composer_running.store(true);
    m.Loop_composer();
}

// A one-graph file on channel 0 whose states are the given lines and whose
// transitions are the given lines.
inline std::string One_graph(double t_final, const std::string& states, const std::string& transitions = "s0->s0 1\n")
{
    std::ostringstream s;
    s << "t_final = " << t_final << "\nNg = 1\nCanal= 0\nListe des etats\n" << states << "fin\nListe des transitions\n"
      << transitions << "fin\n";
    return s.str();
}

inline std::vector<Midi_event> Events(Markov& m)
{
    std::lock_guard<std::mutex> lock(m.mtx_liste);
    return { m.liste_event_midi.begin(), m.liste_event_midi.end() };
}

// "on 60 @0.1" / "off 60 @1.1" per note event, other kinds by their number.
inline std::string Text_of(const std::vector<Midi_event>& evs)
{
    std::ostringstream s;
    for (const Midi_event& e : evs) {
        if (!s.str().empty())
            s << ", ";
        if (e.type == 1 || e.type == 4)
            s << (e.vol > 0 ? "on " : "off ") << e.id_midi;
        else
            s << "kind " << e.type;
        s << " @" << e.t;
    }
    return s.str();
}

// Waits up to five seconds for `cond`.
template <typename Cond>
bool Eventually(Cond cond)
{
    for (int i = 0; i < 500; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// A folder of its own for each test.
class Temp_dir
{
public:
    Temp_dir()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path()
            / ("quorvel_compose_" + std::string(info->test_suite_name()) + "_" + info->name() + "_"
               + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Temp_dir() { std::filesystem::remove_all(path); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        const auto p = path / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::filesystem::path path;
};
