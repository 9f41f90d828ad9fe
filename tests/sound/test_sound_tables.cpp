// The three sound tables as compiled: sizes, order and ranges that a retyped,
// truncated or toy table would not keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sound/sound_tables.h"

namespace {

// Lets range-for, any_of and back() work on a generated array and its count; back() assumes size
// is at least 1.
struct Table {
    const Sound_row* rows;
    int size;
    const Sound_row* begin() const { return rows; }
    const Sound_row* end() const { return rows + size; }
    const Sound_row& back() const { return rows[size - 1]; }
};

// Each table pairs the array from its generated unit with the count constant generated beside it.
const Table jemik { L_instruments_synthe_jemik_, L_instruments_synthe_jemik_size };
const Table fp7 { L_instruments_fp7_, L_instruments_fp7_size };
const Table integra7 { L_instruments_integra7_, L_instruments_integra7_size };

// Values in order of first appearance.
template <typename F>
std::vector<std::string> first_seen(const Table& t, F field)
{
    // Linear search keeps first-appearance order; field is called twice for a new value, once to
    // search and once to store.
    std::vector<std::string> out;
    for (const Sound_row& r : t)
        if (std::find(out.begin(), out.end(), field(r)) == out.end())
            out.push_back(field(r));
    return out;
}

// How many rows share an MSB, LSB and PC with an earlier row.
int repeated_triples(const Table& t)
{
    // insert's second is false for a triple already seen, so each repeat adds 1: three rows with
    // one triple give 2.
    std::set<std::tuple<int, int, int>> seen;
    int n = 0;
    for (const Sound_row& r : t)
        n += seen.insert({ r.MSB, r.LSB, r.PC }).second ? 0 : 1;
    return n;
}

bool row_is(const Sound_row& r, const char* name, int MSB, int LSB, int PC, const char* category)
{
    // Names and categories are compared as text, not as pointers; bank, group and number are not
    // checked here.
    return std::string(r.name) == name && r.MSB == MSB && r.LSB == LSB && r.PC == PC
        && std::string(r.category) == category;
}

bool has_row(const Table& t, const char* name, int MSB, int LSB, int PC, const char* category)
{
    // True when some row matches all five fields at once.
    return std::any_of(t.begin(), t.end(), [&](const Sound_row& r) { return row_is(r, name, MSB, LSB, PC, category); });
}

} // namespace

TEST(SoundTables, SizesOfTheThreeTables)
{
    // Exact counts catch a truncated or padded table before any finer check runs.
    EXPECT_EQ(jemik.size, 22);
    EXPECT_EQ(integra7.size, 6023);
    // The FP-7F rows that could be sourced (of its 345).
    EXPECT_EQ(fp7.size, 259);
}

TEST(SoundTables, BuiltInTableIsTheSynthesizersPrograms)
{
    struct Expected {
        const char* name;
        int PC;
        const char* category;
    };
    const Expected expected[] = {
        { "Flute", 74, "Flutes" },          { "Flute drops", 75, "Flutes" },
        { "Flute Dirac1", 76, "Flutes" },   { "Flute Gaussian", 77, "Flutes" },
        { "Flute Dirac2", 78, "Flutes" },   { "Flute 78", 79, "Flutes" },
        { "Flute 79", 80, "Flutes" },       { "Flute 80", 81, "Flutes" },
        { "sinus", 121, "Synthetic" },      { "triangle", 122, "Synthetic" },
        { "square", 123, "Synthetic" },     { "wind", 124, "Synthetic" },
        { "noise8", 9, "Synthetic" },       { "Piano", 1, "Piano" },
        { "Guitare", 4, "Guitare" },        { "Guitare Wawa", 2, "Guitare" },
        { "Guitare onde", 3, "Guitare" },   { "Guitare phaser", 5, "Guitare" },
        { "Guitare siffle", 6, "Guitare" }, { "Guitare satured", 7, "Guitare" },
        { "Electr. Bass", 34, "Bass" },     { "Bass forte", 35, "Bass" },
    };
    // ASSERT, so the indexed loop below never reads past expected.
    ASSERT_EQ(jemik.size, static_cast<int>(std::size(expected)));
    for (int i = 0; i < jemik.size; ++i) {
        const Sound_row& r = jemik.rows[i];
        SCOPED_TRACE(expected[i].name);
        // Every built-in row uses bank select 0/0 with the expected program.
        EXPECT_TRUE(row_is(r, expected[i].name, 0, 0, expected[i].PC, expected[i].category));
        EXPECT_STREQ(r.bank, "--");
        EXPECT_STREQ(r.group, "--");
        // Number is PC minus one: Flute, PC 74, is number 73.
        EXPECT_EQ(r.number, r.PC - 1);
    }
}

TEST(SoundTables, Fp7fCategoriesRangesAndKnownRows)
{
    const std::vector<std::string> order { "E.Piano", "Guitar/Bass", "Organ", "PIANO", "STRINGS/PAD", "Voice/Others" };
    // Each category's rows stand together, categories in the instrument's order.
    std::vector<std::string> runs;
    // A category is recorded each time it changes from the row before, so runs equals first_seen
    // only when no category comes back after another.
    for (const Sound_row& r : fp7)
        if (runs.empty() || runs.back() != r.category)
            runs.push_back(r.category);
    EXPECT_EQ(runs, first_seen(fp7, [](const Sound_row& r) { return std::string(r.category); }));
    // at only moves forward, so each run must be found at or after the place of the run before it;
    // an unknown or out-of-order category drives at to order.size().
    size_t at = 0;
    for (const std::string& c : runs) {
        while (at < order.size() && order[at] != c)
            ++at;
        EXPECT_LT(at, order.size()) << c << " out of order or unknown";
    }

    const std::set<int> msbs { 0, 1, 8, 16, 24, 25, 26, 32, 47, 120, 121 };
    for (const Sound_row& r : fp7) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(r.bank, "--");
        EXPECT_STREQ(r.group, "--");
        // Every MSB must be one of the listed values.
        EXPECT_TRUE(msbs.count(r.MSB));
        // LSBs fall in two bands, 0 to 9 and 64 to 71.
        EXPECT_TRUE((r.LSB >= 0 && r.LSB <= 9) || (r.LSB >= 64 && r.LSB <= 71)) << r.LSB;
        EXPECT_TRUE(r.PC >= 1 && r.PC <= 128) << r.PC;
    }
    // No two rows may send the same bank select and program.
    EXPECT_EQ(repeated_triples(fp7), 0);

    // First and last rows pin both ends of the table.
    EXPECT_TRUE(row_is(fp7.rows[0], "Vintage EP", 0, 67, 5, "E.Piano"));
    EXPECT_TRUE(has_row(fp7, "Nylon-str.Gt", 0, 0, 25, "Guitar/Bass"));
    EXPECT_TRUE(has_row(fp7, "Grand Piano1", 0, 68, 1, "PIANO"));
    EXPECT_TRUE(row_is(fp7.back(), "Explosion", 121, 3, 128, "Voice/Others"));
    // A name that stands in two categories.
    EXPECT_TRUE(has_row(fp7, "Vintage EP", 121, 2, 5, "Voice/Others"));
}

TEST(SoundTables, Integra7GroupsInOrderWithTheirCountsAndBankSelects)
{
    // A Run is a maximal stretch of rows sharing bank and group, with its row count and every MSB
    // and LSB seen in it.
    struct Run {
        std::string bank, group;
        int rows;
        std::set<int> msb, lsb;
    };
    std::vector<Run> runs;
    for (const Sound_row& r : integra7) {
        // A group that comes back later after another group starts a second Run rather than
        // joining the first.
        if (runs.empty() || runs.back().bank != r.bank || runs.back().group != r.group)
            runs.push_back({ r.bank, r.group, 0, {}, {} });
        runs.back().rows++;
        runs.back().msb.insert(r.MSB);
        runs.back().lsb.insert(r.LSB);
    }
    // Inclusive range as a set: lsbs(64, 65) is {64, 65}.
    auto lsbs = [](int lo, int hi) {
        std::set<int> s;
        for (int i = lo; i <= hi; ++i)
            s.insert(i);
        return s;
    };
    // The first thirteen runs, matched one for one.
    const std::vector<Run> head {
        { "Super Natural", "Acoustic Tone", 256, { 89 }, lsbs(64, 65) },
        { "Super Natural", "Synth Tone", 1109, { 95 }, lsbs(64, 72) },
        { "Super Natural", "Drum Kits", 26, { 88 }, { 64 } },
        { "PCM", "Synth Tone", 896, { 87 }, lsbs(64, 70) },
        { "PCM", "Drum Kits", 14, { 86 }, { 64 } },
        { "PCM", "GM2 Tone", 256, { 121 }, lsbs(0, 9) },
        { "PCM", "GM2 Drum Kit", 9, { 120 }, { 0 } },
        { "Super Natural", "ExSN1- Ethnic", 17, { 89 }, { 96 } },
        { "Super Natural", "ExSN2-Wood Winds", 17, { 89 }, { 97 } },
        { "Super Natural", "ExSN3-Session", 50, { 89 }, { 98 } },
        { "Super Natural", "ExSN4-A.Guitar", 12, { 89 }, { 99 } },
        { "Super Natural", "ExSN5-Brass", 12, { 89 }, { 100 } },
        { "Super Natural", "ExSN6-SFX", 7, { 88 }, { 101 } },
    };
    // The last two runs, matched from the end.
    const std::vector<Run> tail {
        { "Expansion PCM", "PCM Synth Tone - ExPCM", 512, { 97 }, lsbs(0, 3) },
        { "Expansion PCM", "PCM Drum Kit - ExPCM", 19, { 96 }, { 0 } },
    };
    // Strictly greater, so at least one run lies between head and tail.
    ASSERT_GT(runs.size(), head.size() + tail.size());
    auto same = [](const Run& got, const Run& want) {
        SCOPED_TRACE(want.bank + " / " + want.group);
        EXPECT_EQ(got.bank, want.bank);
        EXPECT_EQ(got.group, want.group);
        EXPECT_EQ(got.rows, want.rows);
        EXPECT_EQ(got.msb, want.msb);
        EXPECT_EQ(got.lsb, want.lsb);
    };
    for (size_t i = 0; i < head.size(); ++i)
        same(runs[i], head[i]);
    for (size_t i = 0; i < tail.size(); ++i)
        same(runs[runs.size() - tail.size() + i], tail[i]);

    // The expansion boards between: tones on MSB 93, kits on 92, each board
    // on LSBs of its own within 0-24 and 26.
    int srx_rows = 0;
    std::map<int, std::string> board_of_lsb;
    // The runs between head and tail must all be board runs.
    for (size_t i = head.size(); i < runs.size() - tail.size(); ++i) {
        const Run& r = runs[i];
        SCOPED_TRACE(r.bank + " / " + r.group);
        // rfind from position 0 matches only a leading SRX-.
        EXPECT_EQ(r.bank.rfind("SRX-", 0), 0u);
        EXPECT_TRUE(r.group == "PCM Synth Tone" || r.group == "PCM Drum Kit");
        // Tone runs must use MSB 93 only, kit runs MSB 92 only.
        EXPECT_EQ(r.msb, std::set<int>({ r.group == "PCM Synth Tone" ? 93 : 92 }));
        for (int lsb : r.lsb) {
            EXPECT_TRUE((lsb >= 0 && lsb <= 24) || lsb == 26) << lsb;
            // emplace keeps an existing entry, so it->second names the first bank that used this
            // LSB; a board reusing its own LSB in a tone and a kit run passes.
            auto [it, fresh] = board_of_lsb.emplace(lsb, r.bank);
            EXPECT_EQ(it->second, r.bank) << "LSB " << lsb << " on two boards";
        }
        srx_rows += r.rows;
    }
    // Rows of all boards between head and tail taken together.
    EXPECT_EQ(srx_rows, 2811);

    const std::vector<std::string> banks { "Super Natural",
                                           "PCM",
                                           "SRX-01 (Dynamic Drum Kits)",
                                           "SRX-02 (Concert Piano)",
                                           "SRX-03 (Studio SRX)",
                                           "SRX-04 (Symphonique Strings)",
                                           "SRX-05 (Supreme Dance)",
                                           "SRX-06 (Complete Orchestra)",
                                           "SRX-07 (Ultimate Keys)",
                                           "SRX-08 (Platinum Trax)",
                                           "SRX-09 (World Collection)",
                                           "SRX-10 (Big Brass Ensemble)",
                                           "SRX-11 (Complete Piano)",
                                           "SRX-12 (Classic Eps)",
                                           "Expansion PCM" };
    // Only first appearances count, so this fixes the order in which banks start, not that each
    // bank's rows stay together.
    EXPECT_EQ(first_seen(integra7, [](const Sound_row& r) { return std::string(r.bank); }), banks);
}

TEST(SoundTables, Integra7NumbersCategoriesAndEnds)
{
    // Number counts from 1 within each group; PC lies in 1..128 and rises
    // within each LSB of a group, counting 1, 2, 3 ... except in the GM2 sets,
    // which follow the General MIDI programs.
    std::map<std::tuple<std::string, std::string, int, int>, int> last_pc;
    std::string bank, group;
    // number restarts at each new bank or group, so a group's first row must be number 1.
    int number = 0;
    for (const Sound_row& r : integra7) {
        SCOPED_TRACE(std::string(r.bank) + " / " + r.group + " / " + r.name);
        if (bank != r.bank || group != r.group) {
            bank = r.bank;
            group = r.group;
            number = 0;
        }
        EXPECT_EQ(r.number, ++number);
        // ASSERT stops the loop at the first out-of-range PC.
        ASSERT_TRUE(r.PC >= 1 && r.PC <= 128) << r.PC;
        // operator[] starts each (bank, group, MSB, LSB) key at 0, so outside GM2 its first row
        // must have PC 1 and the next PC 2.
        int& prev = last_pc[{ bank, group, r.MSB, r.LSB }];
        // GM2 groups only need PC to rise; gaps are allowed.
        if (group.rfind("GM2", 0) == 0)
            EXPECT_GT(r.PC, prev);
        else
            EXPECT_EQ(r.PC, prev + 1);
        prev = r.PC;
    }

    const auto categories = first_seen(integra7, [](const Sound_row& r) { return std::string(r.category); });
    // Distinct categories across the whole table.
    EXPECT_EQ(categories.size(), 36u);
    for (const char* c : { "Ac.Piano", "E.Piano", "Organ", "Strings", "Brass", "Synth Lead", "Synth Pad/Strings",
                           "Drum", "Drums", "Beat-Groove", "Sound FX", "Recorder", "Phrase", "Ensemble Strings" })
        EXPECT_NE(std::find(categories.begin(), categories.end(), c), categories.end()) << c;
    // The Super Natural bank's categories in order of first appearance.
    std::vector<std::string> sn;
    for (const Sound_row& r : integra7)
        if (std::string(r.bank) == "Super Natural" && std::find(sn.begin(), sn.end(), r.category) == sn.end())
            sn.push_back(r.category);
    ASSERT_EQ(sn.size(), 31u);
    EXPECT_EQ(std::vector<std::string>(sn.begin(), sn.begin() + 3),
              (std::vector<std::string> { "Ac.Piano", "Other Keyboards", "Organ" }));

    // Castanets as the instrument has it: no triple twice.
    EXPECT_EQ(repeated_triples(integra7), 0);
    // The same program 116 with LSB 1 and LSB 0 gives two distinct sounds.
    EXPECT_TRUE(has_row(integra7, "Castanets", 121, 1, 116, "Percussion"));
    EXPECT_TRUE(has_row(integra7, "Woodblock", 121, 0, 116, "Percussion"));

    // Names listed twice in one bank and category.
    std::map<std::tuple<std::string, std::string, std::string>, int> names;
    // Counts rows per bank, category and name.
    for (const Sound_row& r : integra7)
        names[{ r.bank, r.category, r.name }]++;
    // Counts names, not rows: a name listed three times counts once.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const auto& kv) { return kv.second > 1; }), 12);

    // The first row begins both the first run and its numbering.
    const Sound_row& first = integra7.rows[0];
    EXPECT_STREQ(first.bank, "Super Natural");
    EXPECT_STREQ(first.group, "Acoustic Tone");
    EXPECT_EQ(first.number, 1);
    EXPECT_TRUE(row_is(first, "Full Grand 1", 89, 64, 1, "Ac.Piano"));
    // The last row closes the tail run, whose number matches its row count of 19.
    const Sound_row& last = integra7.back();
    EXPECT_STREQ(last.bank, "Expansion PCM");
    EXPECT_STREQ(last.group, "PCM Drum Kit - ExPCM");
    EXPECT_EQ(last.number, 19);
    EXPECT_TRUE(row_is(last, "Dance Kit 3", 96, 0, 19, "Drum"));
}
