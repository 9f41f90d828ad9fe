// Starting and stopping a composition, and the outside editor of its file.

#include <cmath>

#include "compose/markov.h"
#include "compose/musician.h"
#include "tuning/outside_editor.h"
#include "tuning/print.h"

namespace {

void Refused(Instance* running)
{
    Print_out() << " Processor " << static_cast<const void*>(running) << " is already runing Markov. Stop it before."
                << '\n';
}

} // namespace

void Markov::Ask_stop()
{
    std::lock_guard<std::mutex> lock(mtx_liste);
    // The composer may be writing up to Dt1 ahead, and a pass may write a long
    // state further still: the music ends Dt1 from the first press, and what
    // was written for later is dropped, not played to its end.
    if (std::isinf(stop_end.load()))
        stop_end.store(clock->Now() + Dt1.load());
    int running = 1;
    etat_composer.compare_exchange_strong(running, 2);
    cv_composer.notify_all();
    if (musician != nullptr)
        musician->cv.notify_all();
}

void Markov::Start()
{
    Instance* running = Processor_for_Markov.load();
    if (running != nullptr && running != processor) {
        Refused(running);
        return;
    }
    const int etat = etat_composer.load();
    if (etat == 1) {
        Ask_stop();
        Print_out() << "markov. Asked to stop." << '\n';
        return;
    }
    if (etat == 2) {
        // The composer may have reached the end by itself, the musician still
        // playing what it wrote: the press stops that too.
        Ask_stop();
        Print_out() << "markov. Already asked to stop. Wait..." << '\n';
        return;
    }

    // The last composition's threads have ended or are returning.
    Join_threads();
    if (processor != nullptr) {
        Instance* expected = nullptr;
        if (!Processor_for_Markov.compare_exchange_strong(expected, processor) && expected != processor) {
            Refused(expected);
            return;
        }
    }
    Banner(" Markov::Start()");
    Lecture_definition_markov();
    if (Ng <= 0 || musician == nullptr) {
        Instance* self = processor;
        if (self != nullptr)
            Processor_for_Markov.compare_exchange_strong(self, nullptr);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mtx_liste);
        quit.store(false);
        notified.store(false);
        stop_end.store(std::numeric_limits<double>::infinity());
        // What a stopped composition left unplayed: the musician, started
        // first, would play it before the composer clears the list.
        liste_event_midi.clear();
        composer_running.store(true);
    }
    etat_composer.store(1);
    th_musician = std::make_unique<std::thread>(&Markov::Start_musician, this);
    if (markov_links.start_text != nullptr)
        markov_links.start_text(*this, "Stop");
    // The musician is then already waiting for the first event.
    clock->Sleep(0.1);
    th_composer = std::make_unique<std::thread>(&Markov::Loop_composer, this);
}

void Markov::Start_musician()
{
    Banner(" Markov::Start_musician()");
    musician->markov = this;
    musician->Loop_musician();
}

void Markov::Edit_file()
{
    Open_in_outside_editor(nom_fichier_markov);
}

void Markov::doc_markov_lyx()
{
    Open_guide(guide_page, composer_guide_section);
}

void Markov::doc_markov_pdf()
{
    Open_guide(guide_page, composer_guide_section);
}
