#pragma once

// The temperament engine's own tables: key names and display colours.

#include <string>
#include <vector>

// Names of the twelve pitch classes from C, with flats.
extern const std::vector<std::string> Notes;

// ARGB colour of a note by its input channel (0 to 15).
extern const std::vector<int> L_colors_ch;

// ARGB colour of a plug-in instance, by instance index modulo 4.
extern const std::vector<unsigned int> Plugin_color;
