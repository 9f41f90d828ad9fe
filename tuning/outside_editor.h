#pragma once
// Starting outside programs on a file: the text editor of the temperament file
// and of the composer's instruction file. No shell is involved: the file name
// is one argument, so blanks, quotes or ';' in it are only part of the name.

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
