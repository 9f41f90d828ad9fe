#pragma once
// Starting outside programs on a file: the text editor of the temperament file
// and of the composer's instruction file, and the desktop's browser on the
// user's guide. No shell is involved: the file name is one argument, so
// blanks, quotes or ';' in it are only part of the name.

#include <string>
#include <vector>

#include <sys/types.h>

// Starts args[0], looked up on PATH, with `args` as its argument list, in a
// session of its own with standard input from /dev/null, and returns at once
// with its process id; -1 (after a printed message) when it could not be
// started. Programs started earlier that have ended are reaped here.
pid_t Start_program(const std::vector<std::string>& args);

// Prints "  getOperatingSystemName()=" and the system's name, then opens
// `file` in the system's text editor ("emacs" on Linux, TextEdit elsewhere).
// Returns the editor's process id, or -1.
pid_t Open_in_outside_editor(const std::string& file);

// Where the user's guide lies: the build puts it in every bundle, beside the
// folder of the bundle's code (Contents/Resources/guide/guide.html), so it is
// found next to whichever bundle the host loaded, wherever that was installed.
// The path is given whether or not the page is there.
std::string Guide_page();

// The page as a file URL (each part of its path escaped), with `section`, the
// id of one of its headings, as its fragment when not empty.
std::string Guide_url(const std::string& page, const std::string& section);

// Opens `page` at `section` in the desktop's browser through its opener
// ("xdg-open" on Linux, "open" elsewhere), started directly and left to run
// on its own. A page that is not there, or an opener that cannot be started,
// is reported on standard output and gives -1; otherwise the opener's id.
pid_t Open_guide(const std::string& page, const std::string& section);
