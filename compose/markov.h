#pragma once
// The composer of one instance: for now only the links the processor sets and
// the stop that the processor's destructor calls before any engine goes.

class Com;
class Manager;
class Musician;
class Processor;

class Markov {
public:
    Markov() = default;
    ~Markov() = default;
    Markov(const Markov&) = delete;
    Markov& operator=(const Markov&) = delete;

    Com* p_com = nullptr;
    Musician* musician = nullptr;
    Processor* processor = nullptr;
    Manager* manager = nullptr;

    // Stops and joins the composer's and the musician's threads, so that
    // neither outlives the engines it plays into. Nothing runs yet.
    void Stop_threads() {}
};
