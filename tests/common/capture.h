#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "utils/outq.h"

// Collects what the code under test prints on standard output and error: the
// lines are taken from the queue of printed lines instead of the streams.
// What was printed before it began goes where it went before (the streams, or
// the capture it is nested in), and so does what is printed after it ends.
class Capture
{
public:
    // A writer runs meanwhile, so that the queue is emptied as it fills.
    Capture() : outer(current)
    {
        outq_flush(wait_ms);
        current = this;
        outq_set_sink(&Capture::take, this);
        outq_use();
    }
    ~Capture()
    {
        outq_unuse();
        outq_flush(wait_ms);
        current = outer;
        outq_set_sink(outer != nullptr ? &Capture::take : nullptr, outer);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // What was printed so far: the queue is emptied first.
    std::string out() const
    {
        outq_flush(wait_ms);
        std::lock_guard<std::mutex> lock(mutex);
        return out_;
    }
    std::string err() const
    {
        outq_flush(wait_ms);
        std::lock_guard<std::mutex> lock(mutex);
        return err_;
    }
    // Both, in the order they were printed.
    std::string all() const
    {
        outq_flush(wait_ms);
        std::lock_guard<std::mutex> lock(mutex);
        return all_;
    }

private:
    static constexpr int wait_ms = 5000;

    // On the writer's thread, or on the flushing one.
    static void take(void* arg, int fd, const char* text, size_t len)
    {
        auto* c = static_cast<Capture*>(arg);
        std::lock_guard<std::mutex> lock(c->mutex);
        (fd == 1 ? c->out_ : c->err_).append(text, len);
        c->all_.append(text, len);
    }

    static inline Capture* current = nullptr;
    Capture* const outer;
    mutable std::mutex mutex;
    std::string out_, err_, all_;
};

// GoogleTest's CaptureStdout / GetCapturedStdout and CaptureStderr /
// GetCapturedStderr over the queue of printed lines: each Captured_ call
// returns what its stream received since its Capture_ call. While either
// stream is being captured, both are taken from the queue.
namespace capture_pair {

struct State
{
    std::unique_ptr<Capture> capture;
    bool open[2] = { false, false };
    size_t from[2] = { 0, 0 };
};

inline State& state()
{
    static State s;
    return s;
}

inline std::string text(int i) { return i == 0 ? state().capture->out() : state().capture->err(); }

inline void begin(int i)
{
    State& s = state();
    if (s.capture == nullptr)
        s.capture = std::make_unique<Capture>();
    s.open[i] = true;
    s.from[i] = text(i).size();
}

inline std::string end(int i)
{
    State& s = state();
    if (s.capture == nullptr || !s.open[i])
        return "";
    std::string t = text(i).substr(s.from[i]);
    s.open[i] = false;
    if (!s.open[0] && !s.open[1])
        s.capture.reset();
    return t;
}

} // namespace capture_pair

inline void Capture_stdout() { capture_pair::begin(0); }
inline void Capture_stderr() { capture_pair::begin(1); }
inline std::string Captured_stdout() { return capture_pair::end(0); }
inline std::string Captured_stderr() { return capture_pair::end(1); }
