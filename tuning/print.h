#pragma once

// What the plug-in prints on standard output or error. A Print builds its
// text in a buffer of fixed size on the caller's stack and hands it, when the
// statement ends, to the image's queue of printed lines (utils/outq.h), which
// one writer thread empties in order. Building and handing over never
// allocate, lock or write, so the audio thread prints with it as any other
// thread does; when the queue is full the text is dropped and counted.
//
//     Print_out() << "Error: note off not found in the list, ch_in=" << ch_in << '\n';
//
// Numbers come out as a standard stream writes them by default (a double
// with six significant digits, a pointer in hexadecimal, 0 when null). Lines
// leave whole: a text that outgrows the buffer hands over the whole lines it
// holds and keeps the unfinished one, and a single line longer than the
// buffer leaves shortened with a mark (outq_cut). What only an std::ostream
// can write (an object's own operator) is written into a string first, which
// allocates: never on the audio thread.

#include <ios>
#include <string>
#include <string_view>

#include "utils/outq.h"

class Print
{
public:
    explicit Print(int fd) : fd(fd) {}
    ~Print() { Hand_over(); }
    Print(const Print&) = delete;
    Print& operator=(const Print&) = delete;

    Print& operator<<(std::string_view text);
    Print& operator<<(const char* text) { return text != nullptr ? *this << std::string_view(text) : *this; }
    Print& operator<<(const std::string& text) { return *this << std::string_view(text); }
    Print& operator<<(char c) { return *this << std::string_view(&c, 1); }
    Print& operator<<(bool b) { return *this << (b ? '1' : '0'); }
    Print& operator<<(int v) { return Integer(v); }
    Print& operator<<(long v) { return Integer(v); }
    Print& operator<<(long long v) { return Integer(v); }
    Print& operator<<(unsigned v) { return Integer(v); }
    Print& operator<<(unsigned long v) { return Integer(v); }
    Print& operator<<(unsigned long long v) { return Integer(v); }
    Print& operator<<(double v);
    Print& operator<<(float v) { return *this << static_cast<double>(v); }
    Print& operator<<(const void* p);
    // std::hex and std::dec, for the integers after them.
    Print& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

private:
    template <typename T>
    Print& Integer(T v);
    void Hand_over();
    void Make_room();

    int fd;
    bool hex = false;
    // The line in hand was shortened: what comes up to its end is dropped.
    bool cutting = false;
    std::size_t used = 0;
    char text[OUTQ_LINEMAX];
};

inline Print Print_out() { return Print(1); }
inline Print Print_err() { return Print(2); }

// Keeps the image's writer of printed lines running while it lives. Not on
// the audio thread: the last one waits for the writer to end.
class Print_writer
{
public:
    Print_writer() { outq_use(); }
    ~Print_writer() { outq_unuse(); }
    Print_writer(const Print_writer&) = delete;
    Print_writer& operator=(const Print_writer&) = delete;
};
