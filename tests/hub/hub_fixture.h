#pragma once
// A processor with its editor, as a host opens it, and the message loop pumped
// by hand so that the widgets' asynchronous notifications run.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "../plugin/processor_fixture.h"
#include "hub/binding_rows.h"
#include "hub/com.h"
#include "hub/manager.h"
#include "plugin/PluginEditor.h"
#include "x_errors.h"

namespace juce {
// JUCE's own dispatch of one message on Linux (the modal loops are off).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

// Runs the message loop until nothing is pending (and for at least `ms`).
inline void Pump(int ms = 0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int idle = 0; idle < 3 || std::chrono::steady_clock::now() < end;) {
        if (juce::dispatchNextMessageOnSystemQueue(true))
            idle = 0;
        else {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// A chord load's messages follow a mark of where its pad was pressed, which
// the block reads: what loads queued, their marks left out.
inline Messages Without_load_marks(const Messages& in)
{
    Messages out;
    for (const Bytes& m : in)
        if (!(m.size() == Load_mark_size && m[0] == Reset_notes_mark && m[1] == Load_mark_kind))
            out.push_back(m);
    return out;
}

// Counts the calls of a binding's apply method instead of running it, for
// the life of the object.
class Count_apply {
public:
    explicit Count_apply(int index) : i(index), saved(binding_rows()[index].apply)
    {
        current = this;
        binding_rows()[i].apply = [](Com&) { ++current->calls; };
    }
    ~Count_apply()
    {
        binding_rows()[i].apply = saved;
        current = nullptr;
    }
    Count_apply(const Count_apply&) = delete;
    Count_apply& operator=(const Count_apply&) = delete;
    int calls = 0;

private:
    int i;
    void (*saved)(Com&);
    static inline Count_apply* current = nullptr;
};

class Editor_test : public Processor_test {
protected:
    void SetUp() override
    {
        p = New_processor();
        open();
    }
    void TearDown() override
    {
        close();
        p.reset();
        Pump();
    }
    void open()
    {
        Ignore_x_errors();
        editor.reset(static_cast<Editor*>(p->createEditor()));
        com = editor->p_com;
        // The widget rules are tested without the manager copying in between.
        if (!manager_ticks)
            com->stopTimer(0);
        Pump();
    }
    void close()
    {
        editor.reset();
        com = nullptr;
    }
    bool manager_ticks = false;
    std::unique_ptr<Processor> p;
    std::unique_ptr<Editor> editor;
    Com* com = nullptr;
};
