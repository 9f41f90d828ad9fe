#pragma once

// Token readers for the "label = value" text files, the text form of int
// vectors embedded in them, string splitters and the date stamps of traces.

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

//------------------------------------------------------------------------------
// Token readers

// Skips white space and reads characters until it has read an '='.
// Returns 0 when the stream is then at end of file, else 1.
int prochain(std::istream& is, int verbose);
// Reads raw characters until the marker has been consumed: 1 when found,
// 0 at end of file. A character that breaks a partial match is not tried
// again as the start of the marker.
int prochain(std::istream& is, const char* marker, int verbose);
int prochain(std::istream& is, const std::string& marker);
int prochain2(std::istream& is, std::string marker);
// The text read before the first c (c consumed, not included).
std::string prochain(std::istream& is, char c);

// Largest component count the int-vector reader accepts from a file.
inline constexpr int max_vector_count_read = 1024;

std::istream& operator>>(std::istream& is, std::vector<int>& v);
std::ostream& operator<<(std::ostream& os, const std::vector<int>& v);

//------------------------------------------------------------------------------
// Strings

std::vector<std::string> Decompose(std::string s, char sep);
std::vector<std::string> Decompose2(std::string s, char sep);
std::vector<std::string> Decompose3(std::string s, std::string sep);
void Enleve_espaces(std::string& s);

//------------------------------------------------------------------------------
// Dates, from the local time of the clock below.

using Date_clock = std::chrono::system_clock::time_point (*)();
// Replaces the clock that the date functions read (tests fix it);
// nullptr restores the system clock.
void Set_date_clock(Date_clock clock);

std::string Date_in_yymmdd_hhmmss();
std::string Date_in_yymmdd_hhmmssmmm();
int Date_in_days();
double Date_en_sec();
