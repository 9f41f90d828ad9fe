#pragma once
// A data home of this process holding the default sound set, installed by
// the set-up's own script (CTest runs tests side by side, so each process has
// its own). XDG_DATA_HOME points at it while it lives, then is restored.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

class Sound_set_home
{
public:
    explicit Sound_set_home(const std::string& name)
        : path(std::filesystem::path(QUORVEL_BINARY_DIR) / "tests" / (name + "_" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        if (const char* x = std::getenv("XDG_DATA_HOME")) {
            had = true;
            saved = x;
        }
        setenv("XDG_DATA_HOME", path.c_str(), 1);
        const std::string cmd = "'" QUORVEL_SOURCE_DIR "/scripts/install-sound-set' '" QUORVEL_BINARY_DIR
                                "' >/dev/null";
        installed = std::system(cmd.c_str()) == 0;
    }
    ~Sound_set_home()
    {
        if (had)
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(path);
    }
    Sound_set_home(const Sound_set_home&) = delete;
    Sound_set_home& operator=(const Sound_set_home&) = delete;

    std::filesystem::path path;
    bool installed = false;

private:
    bool had = false;
    std::string saved;
};
