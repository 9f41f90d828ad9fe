#pragma once
// The three constant sound tables compiled into the program, one source unit
// each, generated at build time from sound/tables/*.tsv.
//
// Rows stand in the instruments' own order, which matters: the selection lists
// banks, categories and names in the order they first appear, and every
// look-up takes the first matching row.

struct Sound_row {
    const char* bank;      // "--" where the instrument has one bank
    const char* group;     // the instrument's own grouping; not used by the selection
    int number;            // position in the group; not used by the selection
    const char* name;
    int MSB;               // bank select, controller 0
    int LSB;               // bank select, controller 32
    int PC;                // program number from 1; the program change sends PC - 1
    const char* category;
};

// The built-in synthesizer (22 rows).
extern const Sound_row L_instruments_synthe_jemik_[];
extern const int L_instruments_synthe_jemik_size;
// The FP-7F digital piano: the rows that could be sourced (see README).
extern const Sound_row L_instruments_fp7_[];
extern const int L_instruments_fp7_size;
// The INTEGRA-7 sound module (6023 rows).
extern const Sound_row L_instruments_integra7_[];
extern const int L_instruments_integra7_size;
