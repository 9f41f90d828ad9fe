#pragma once
// A copy of the instrument's bundle alone in a folder of the test's own, with
// the data folders the library looks in (XDG_DATA_HOME, XDG_DATA_DIRS) empty
// for the programs the test starts, as on a machine where nothing else was
// installed; put back as they were when it goes.

#include <filesystem>
#include <string>

#include "common/scoped_env.h"
#include "host_paths.h"

struct Lone_instrument
{
    explicit Lone_instrument(const std::filesystem::path& folder)
        : dir(prepared(folder)), copy(dir / "Quorvel_Synth.vst3"),
          home("XDG_DATA_HOME", (dir / "data_home").string()), dirs("XDG_DATA_DIRS", (dir / "data_dirs").string())
    {
        std::filesystem::copy(synth, copy, std::filesystem::copy_options::recursive);
    }

    // The sound set the copy carries, gone.
    void remove_sound_set() const { std::filesystem::remove_all(copy / "Contents" / "Resources" / "data"); }

    // The places the library looks in, in its order, as the line that says it
    // found no sound set names them.
    std::string places() const
    {
        return (dir / "data_home" / "Halvex" / "Synth").string() + ", " + (dir / "data_dirs" / "Halvex" / "Synth").string()
             + ", " + std::filesystem::canonical(copy / "Contents" / "Resources").string();
    }

    const std::filesystem::path dir, copy;

private:
    static std::filesystem::path prepared(const std::filesystem::path& folder)
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "data_home");
        std::filesystem::create_directories(folder / "data_dirs");
        return folder;
    }
    const Scoped_env home, dirs;
};
