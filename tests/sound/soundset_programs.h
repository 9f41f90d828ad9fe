#pragma once
// The 22 rows of the built-in synthesizer's sound table, as the default
// sound set defines them; `pitched` programs sound at their key's pitch.

struct Program {
    int number;
    const char* name;
    bool pitched;
};

inline const Program programs[] = {
    {73, "Flute", true},          {74, "Flute drops", true},    {75, "Flute Dirac1", true},
    {76, "Flute Gaussian", true}, {77, "Flute Dirac2", true},   {78, "Flute 78", true},
    {79, "Flute 79", true},       {80, "Flute 80", true},       {120, "sinus", true},
    {121, "triangle", true},      {122, "square", true},        {123, "wind", false},
    {8, "noise8", false},         {0, "Piano", true},           {3, "Guitare", true},
    {1, "Guitare Wawa", true},    {2, "Guitare onde", true},    {4, "Guitare phaser", true},
    {5, "Guitare siffle", true},  {6, "Guitare satured", true}, {33, "Electr. Bass", true},
    {34, "Bass forte", true},
};
