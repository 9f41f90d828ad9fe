/*
 * Defines the constant tables that tuning.h declares: note names and display colours.
 */
#include "tuning/tuning.h"

// Index 0 is C, and each later index is one semitone higher, spelled with flats.
const std::vector<std::string> Notes{"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// Colour bits in an int, as the table is declared.
const std::vector<int> L_colors_ch{
    static_cast<int>(0xff268bd2u), static_cast<int>(0xffb58900u), static_cast<int>(0xff6c71c4u),
    static_cast<int>(0xffdc322fu), static_cast<int>(0xffd33682u), static_cast<int>(0xff2aa198u),
    static_cast<int>(0xff859900u), static_cast<int>(0xff0034f4u), static_cast<int>(0xffffff00u),
    static_cast<int>(0xffff00ffu), static_cast<int>(0xff8300fau), static_cast<int>(0xff00dbffu),
    static_cast<int>(0xff3bb1a3u), static_cast<int>(0xff799fb9u), static_cast<int>(0xffacacacu),
    static_cast<int>(0xff586e75u)};

// Held as unsigned, unlike L_colors_ch, so ARGB values with the top bit set need no cast.
const std::vector<unsigned int> Plugin_color{0xff0080ffu, 0xff00ff67u, 0xfff3ff00u, 0xffff00e7u};
