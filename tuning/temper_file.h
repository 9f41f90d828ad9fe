#pragma once
// The text of the file of fixed temperaments, apart from the file itself.

#include <string>
#include <vector>

// The list as Save_temper writes it: entry 0 (the adaptive temperament) is
// counted but has no notes of its own.
std::string Temper_text(const std::vector<std::string>& names, const std::vector<std::vector<std::vector<int>>>& temps);

// Reads a list written by Temper_text or by hand, each temperament normalised.
// On refusal returns false with a one-line reason in `error`; `names` and
// `temps` then hold nothing of use.
bool Read_temper_text(const std::string& text, std::vector<std::string>& names,
                      std::vector<std::vector<std::vector<int>>>& temps, std::string& error);
