#pragma once
// A mutex held by a thread of its own for the object's life, as another
// thread of the program holds it: the thread under test can only try it, and
// finds it taken. (A thread that tries a mutex it holds itself is undefined.)

#include <condition_variable>
#include <mutex>
#include <thread>

class Held_elsewhere
{
public:
    explicit Held_elsewhere(std::mutex& m)
        : holder([this, &m] {
              std::lock_guard<std::mutex> held(m);
              std::unique_lock<std::mutex> lock(state);
              taken = true;
              changed.notify_all();
              changed.wait(lock, [this] { return released; });
          })
    {
        std::unique_lock<std::mutex> lock(state);
        changed.wait(lock, [this] { return taken; });
    }
    ~Held_elsewhere()
    {
        {
            std::lock_guard<std::mutex> lock(state);
            released = true;
        }
        changed.notify_all();
        holder.join();
    }
    Held_elsewhere(const Held_elsewhere&) = delete;
    Held_elsewhere& operator=(const Held_elsewhere&) = delete;

private:
    std::mutex state;
    std::condition_variable changed;
    bool taken = false, released = false;
    std::thread holder;
};
