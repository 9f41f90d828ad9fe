#pragma once
// A folder for the files a test writes, its own while it lives: CTest runs the
// tests side by side, each in a process of its own, so the folder takes its
// process's number. A test that passes leaves nothing of it behind; one that
// has failed by the time the folder goes keeps it, since what the test wrote
// there is what its failure is understood from, and says where it is.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

class Scratch_folder
{
public:
    // `name`_<process number> in `parent`, made empty.
    Scratch_folder(const std::filesystem::path& parent, const std::string& name)
        : folder(parent / (name + "_" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~Scratch_folder()
    {
        if (::testing::Test::HasFailure()) {
            std::cout << "kept for the failure: " << folder.string() << "\n";
            return;
        }
        // Nothing thrown from here: what cannot go is left.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Scratch_folder(const Scratch_folder&) = delete;
    Scratch_folder& operator=(const Scratch_folder&) = delete;

    const std::filesystem::path& path() const { return folder; }

private:
    const std::filesystem::path folder;
};
