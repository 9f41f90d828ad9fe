#pragma once
// A home folder of the test's own for the life of the object, with the chord
// folder made in it, so that nothing a test saves lands in the user's home.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

class Temp_home {
public:
    Temp_home()
        : dir(juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("quorvel_home", ""))
    {
        if (const char* h = std::getenv("HOME"))
            old = h;
        dir.createDirectory();
        chords().createDirectory();
        setenv("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }
    ~Temp_home()
    {
        if (old)
            setenv("HOME", old->c_str(), 1);
        else
            unsetenv("HOME");
        dir.deleteRecursively();
    }
    Temp_home(const Temp_home&) = delete;
    Temp_home& operator=(const Temp_home&) = delete;

    // The default chord folder under this home.
    juce::File chords() const { return dir.getChildFile("quorvel/chords"); }

    juce::File dir;

private:
    std::optional<std::string> old;
};
