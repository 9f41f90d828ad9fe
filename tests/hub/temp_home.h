#pragma once
// A home folder of the test's own for the life of the object, with the chord
// folder made in it, so that nothing a test saves lands in the user's home.

#include <juce_core/juce_core.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "common/scoped_env.h"

class Temp_home {
public:
    Temp_home()
        : dir(juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getNonexistentChildFile("quorvel_home_" + juce::String(getpid()), ""))
    {
        dir.createDirectory();
        chords().createDirectory();
        home.emplace("HOME", dir.getFullPathName().toStdString());
    }
    ~Temp_home()
    {
        home.reset();
        dir.deleteRecursively();
    }
    Temp_home(const Temp_home&) = delete;
    Temp_home& operator=(const Temp_home&) = delete;

    // The default chord folder under this home.
    juce::File chords() const { return dir.getChildFile("quorvel/chords"); }

    juce::File dir;

private:
    std::optional<Scoped_env> home;
};
