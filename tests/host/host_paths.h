#pragma once
// The host program and the bundles of this build tree, which the host tests
// run, the folder where they keep what a person would look at, and the one
// where they keep the files they hand the programs they start.

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string host = QUORVEL_HOST_EXE;
inline const std::string durivu = QUORVEL_DURIVU_BUNDLE;
inline const std::string synth = QUORVEL_SYNTH_BUNDLE;

inline std::filesystem::path artefacts()
{
    // QUORVEL_ARTEFACTS gives copies of a test run side by side a folder each.
    const char* own = std::getenv("QUORVEL_ARTEFACTS");
    const std::filesystem::path dir = own != nullptr && *own != '\0' ? std::filesystem::path(own)
                                                                       : std::filesystem::path(QUORVEL_BINARY_DIR) / "artefacts";
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::filesystem::path host_scratch() { return std::filesystem::path(QUORVEL_BINARY_DIR) / "tests" / "host_scratch"; }
