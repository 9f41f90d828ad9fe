#include "tuning/outside_editor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <juce_core/juce_core.h>

#include "tuning/print.h"

extern char** environ;

namespace {

// Editors run for as long as the user likes; their exit is collected on the
// next start so that none stays a zombie for the life of the host.
std::mutex mtx_started;
std::vector<pid_t> started;

void Reap_ended() {
    started.erase(std::remove_if(started.begin(), started.end(),
                                 [](pid_t pid) {
                                     int status = 0;
                                     const pid_t r = waitpid(pid, &status, WNOHANG);
                                     return r == pid || (r < 0 && errno == ECHILD);
                                 }),
                  started.end());
}

}  // namespace

pid_t Start_program(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty())
        return -1;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session, so that signals meant for the host's group do not
    // reach the editor; and no signal blocked by the calling thread.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    std::lock_guard<std::mutex> lock(mtx_started);
    Reap_ended();
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        Print_out() << "Can not start " << args[0] << ": " << std::strerror(rc) << '\n';
        return -1;
    }
    started.push_back(pid);
    return pid;
}

pid_t Open_in_outside_editor(const std::string& file) {
    const juce::String os = juce::SystemStats::getOperatingSystemName();
    Print_out() << "  getOperatingSystemName()=" << os.toStdString() << '\n';
    if (os == "Linux")
        return Start_program({"emacs", file});
    return Start_program({"open", "-a", "TextEdit", file});
}

std::string Guide_page() {
    // The image that holds this code: the bundle's shared object, or the
    // program itself when the code is linked into one.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Guide_page), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    std::filesystem::path image = std::filesystem::weakly_canonical(info.dli_fname, ec);
    if (ec)
        image = info.dli_fname;
    return (image.parent_path().parent_path() / "Resources" / "guide" / "guide.html").string();
}

std::string Guide_url(const std::string& page, const std::string& section) {
    std::string url = juce::URL(juce::File(juce::String::fromUTF8(page.c_str()))).toString(false).toStdString();
    if (!section.empty())
        url += "#" + section;
    return url;
}

pid_t Open_guide(const std::string& page, const std::string& section) {
    std::error_code ec;
    if (page.empty() || !std::filesystem::is_regular_file(page, ec)) {
        Print_out() << "Can not open the user's guide: "
                    << (page.empty() ? std::string("its place is unknown") : page + " is missing") << "." << '\n';
        return -1;
    }
    const std::string url = Guide_url(page, section);
    if (juce::SystemStats::getOperatingSystemName() == "Linux")
        return Start_program({"xdg-open", url});
    return Start_program({"open", url});
}
