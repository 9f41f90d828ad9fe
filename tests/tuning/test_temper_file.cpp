/*
 * Tests loading, saving and editing the list of fixed temperaments. Each test gets its own
 * temporary folder and records alert boxes instead of showing them. Files are built as text: a
 * count line, then twelve-note blocks. The cases written as "=2\n=x\n…" show the loader keeps the
 * value after each '=' and ignores the words before it. A load in an editor Tuning whose p_tuning1
 * points at a second Tuning updates both. A refused file raises one Error alert and leaves both
 * lists and indices as they were. A save and a load must give equal lists, and saving again must
 * give identical bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "common/capture.h"
#include "tuning/alert_box.h"
#include "tuning/tuning.h"

namespace fs = std::filesystem;

namespace {

using Ln = std::vector<int>;
using Temper = std::vector<Ln>;

// Reads in binary mode so that line ends and carriage returns are compared byte for byte.
std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Truncates and writes in binary mode, so test text with stray carriage returns reaches the file
// exactly as given.
void Write(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

// A folder of its own and the alert boxes the code shows.
class Temper_file : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX with a unique suffix and creates the folder. The alert hook
    // appends each title and text, so tests can count alerts and read them.
    void SetUp() override {
        char tmpl[] = "/tmp/quorvel_temper_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        Set_alert_box([this](const std::string& title, const std::string& text) { alerts.push_back({title, text}); });
    }
    // Resets the alert hook to empty before deleting the folder and everything in it.
    void TearDown() override {
        Set_alert_box({});
        fs::remove_all(dir);
    }

    fs::path dir;
    // Title and text pairs, in the order the alerts were raised.
    std::vector<std::pair<std::string, std::string>> alerts;
};

// Expected byte-for-byte result of saving the built-in list; the folder comes from a macro joined
// to the literal.
const std::string golden = QUORVEL_SOURCE_DIR "/tests/tuning/data/built_in.temper";

// The same twelve-note block as the file writes it.
std::string Block(const std::string& name, const std::vector<std::string>& notes) {
    // Every note is labelled X and still loads. This shows a hand-made file need not use the note
    // names that Save_temper writes, such as Db.
    std::string s = "\n------------------------------\n Name of the fixed temperament = " + name + "\n";
    for (const std::string& n : notes)
        s += " Note X = " + n + "\n";
    return s;
}

// The Pythagorean notes in the spelling and order of the built-in entry, used as twelve valid
// lines.
std::vector<std::string> Pythagore_notes() {
    return {"{ 0}", "{ 8, -5}", "{ -3, 2}", "{ 5, -3}", "{ -6, 4}", "{ 2, -1}",
            "{ -9, 6}", "{ -1, 1}", "{ 7, -4}", "{ -4, 3}", "{ 4, -2}", "{ -7, 5}"};
}

std::string File_of(int count, const std::vector<std::string>& blocks) {
    // The first line holds no '=', so the count is the first value read. Each block brings its own
    // leading blank line.
    std::string s = "Header without equal signs\n\nNumber of fixed temperaments = " + std::to_string(count) + "\n";
    for (const std::string& b : blocks)
        s += b;
    return s;
}

}  // namespace

// Saving the built-in list must match the golden file exactly. Loading that file must rebuild the
// same names and vectors in a second Tuning.
TEST_F(Temper_file, BuiltInListSavesByteForByteAndLoadsBackEqual) {
    Tuning t(0, 0);
    t.file_name_temperaments = (dir / "List_of_fixed_temperaments.temper").string();
    t.Save_temper();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(Read(t.file_name_temperaments), Read(golden));

    Tuning u(1, 0);
    // u starts with the adaptive entry alone, so equality afterwards shows the load replaces the
    // whole list.
    u.L_temperament_names = {"Adaptative"};
    u.L_temperaments = {{}};
    u.file_name_temperaments = t.file_name_temperaments;
    u.Load_temper();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(u.L_temperament_names, t.L_temperament_names);
    EXPECT_EQ(u.L_temperaments, t.L_temperaments);
}

// Whatever a list that loads holds (powers of 2 the normalisation makes far
// from the written ones, names with stray line ends), it is saved to a file
// that loads back equal, and that file is written again byte for byte.
TEST_F(Temper_file, EveryListThatLoadsSavesToAFileThatLoadsBackEqual) {
    // Each "=0" line is a note with the single exponent 0, the unison.
    auto Zeros = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "=0\n";
        return s;
    };
    // Eight exponents, the most a note may hold; every exponent after the power of 2 is at plus or
    // minus 1000.
    const std::string all_max = "={ 0, 1000, 1000, 1000, 1000, 1000, 1000, 1000}\n";
    const std::string all_min = "={ 0, -1000, -1000, -1000, -1000, -1000, -1000, -1000}\n";
    struct Case {
        const char* what;
        std::string text;
        std::string name;
        Ln first;  // a note the normalisation must have made, or empty
    };
    // Each text has a count of 2 (the adaptive entry plus one), a name, then twelve notes. Worked
    // example: 3^632 spans about 1001.7 octaves (632 × 1.585), so folding it into one octave takes
    // 2^-1001. 3^631 spans about 1000.1 octaves and takes 2^-1000.
    const std::vector<Case> cases = {
        {"3^632 takes 2^-1001", "=2\n=\n=0,632\n" + Zeros(11), "", {-1001, 632}},
        {"3^631 takes 2^-1000", "=2\n=\n=0,631\n" + Zeros(11), "", {-1000, 631}},
        {"every prime at the upper bound", "=2\n=x\n" + all_max + Zeros(11), "x", {}},
        {"every prime at the lower bound", "=2\n=x\n" + all_min + Zeros(11), "x", {}},
        {"a written power of 2 at its bound", "=2\n=x\n={-32000, 1}\n" + Zeros(11), "x", {}},
        {"a name ending in two carriage returns", "=2\n=\r\r\n" + Zeros(12), "", {}},
        {"a name ending in carriage returns and blanks", "=2\n=  a \r \r\r\r\n" + Zeros(12), "a \r ", {}},
        {"vectors of one pitch", "=2\n=x\n={0}\n={0,0,0}\n={0,0}\n" + Zeros(9), "x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        // Swallows what the load prints, keeping the test output quiet.
        Capture cap;
        Tuning t(0, 0);
        t.file_name_temperaments = (dir / "in.temper").string();
        Write(t.file_name_temperaments, c.text);
        t.Load_temper();
        // The message after << is built only when the assertion fails, which is exactly when
        // alerts has an entry to read.
        ASSERT_TRUE(alerts.empty()) << alerts[0].second;
        ASSERT_EQ(t.L_temperament_names.size(), 2u);
        EXPECT_EQ(t.L_temperament_names[1], c.name);
        if (!c.first.empty()) {
            // Entry 1 is the loaded one; entry 0 stays the adaptive one.
            const Temper& T = t.L_temperaments[1];
            EXPECT_NE(std::find(T.begin(), T.end(), c.first), T.end());
        }

        t.file_name_temperaments = (dir / "saved.temper").string();
        // Save, reload into a fresh Tuning, then save again. Equal lists and equal bytes show the
        // written form is stable after one round.
        t.Save_temper();
        Tuning u(1, 0);
        u.file_name_temperaments = t.file_name_temperaments;
        u.Load_temper();
        ASSERT_TRUE(alerts.empty()) << alerts[0].second;
        EXPECT_EQ(u.L_temperament_names, t.L_temperament_names);
        EXPECT_EQ(u.L_temperaments, t.L_temperaments);
        u.file_name_temperaments = (dir / "again.temper").string();
        u.Save_temper();
        EXPECT_EQ(Read(u.file_name_temperaments), Read(t.file_name_temperaments));
    }
}

// editor and audio are linked through p_tuning1. One load in editor must refresh both, and audio's
// pitch for a key follows the edited note at once.
TEST_F(Temper_file, ChangedNoteInTheFileChangesThePitchOnBothSides) {
    Tuning editor(0, 0), audio(0, 1);
    editor.p_tuning1 = &audio;
    editor.file_name_temperaments = (dir / "list.temper").string();
    editor.Save_temper();
    // In Pythagore (entry 7) the Db {8, -5} becomes the just {4, -1, -1} (16/15).
    std::string text = Read(editor.file_name_temperaments);
    const size_t at = text.find(" Note Db = { 8, -5}");
    ASSERT_NE(at, std::string::npos);
    // 19 is the length of " Note Db = { 8, -5}". The new vector {0, -1, -1} is 1/15, which
    // normalises to {4, -1, -1}, or 16/15.
    text.replace(at, 19, " Note Db = { 0, -1, -1}");
    Write(editor.file_name_temperaments, text);
    audio.temperament = 7;

    Ln L_n;
    double dis = 0.0;
    // Before the load, key 61 is the Pythagorean 256/243 step, 0.902 semitones above 60.
    EXPECT_NEAR(audio.Get_pitch(61, L_n, dis) - 60.0, 0.902, 0.0005);
    editor.Load_temper();
    ASSERT_TRUE(alerts.empty()) << alerts[0].second;

    // After the load it is 16/15 at 1.117, while key 62 keeps its 9/8 at 2.039.
    EXPECT_NEAR(audio.Get_pitch(61, L_n, dis) - 60.0, 1.117, 0.0005);
    EXPECT_EQ(L_n, (Ln{4, -1, -1}));
    EXPECT_NEAR(audio.Get_pitch(62, L_n, dis) - 60.0, 2.039, 0.0005);
    Tuning built_in(0, 0);
    // Only the second note of entry 7 changed. Names and entries 0 to 6 still equal a fresh
    // Tuning's built-in list.
    for (Tuning* e : {&editor, &audio}) {
        EXPECT_EQ(e->L_temperament_names, built_in.L_temperament_names);
        EXPECT_EQ(e->L_temperaments[7][1], (Ln{4, -1, -1}));
        for (size_t t = 0; t < 7; ++t)
            EXPECT_EQ(e->L_temperaments[t], built_in.L_temperaments[t]) << t;
    }
}

// The notes mix braces, a bare comma list, blanks and a '+' sign. The name loses its leading
// blanks but keeps its trailing one. The twelve notes come back sorted by strictly increasing
// pitch.
TEST_F(Temper_file, HandWrittenLinesAreNormalisedAndSorted) {
    Tuning t(0, 0);
    // The Part's own example: braces holding 0, 0, 1 give {0, 0, 1}, a major
    // third two octaves up, brought down to {-2, 0, 1}; trailing zeros stay;
    // a line without braces is read whole.
    std::vector<std::string> notes = {"{ 0, 0, 1}", "0, 1, 0, 0", "{ 0}",     "{0,2}",    "{ 0, 0, 0, 1}",
                                      "{ 0,-1}",    "{0,0,-1}",   "{0,1,1}",  "{0,3}",    "{0,-2}",
                                      "{0,0,0,-1}", "{ +0, 4 }"};
    Write(dir / "hand.temper", File_of(2, {Block("  Hand ", notes)}));
    t.file_name_temperaments = (dir / "hand.temper").string();
    t.Load_temper();
    ASSERT_TRUE(alerts.empty()) << alerts[0].second;
    ASSERT_EQ(t.L_temperament_names.size(), 2u);
    EXPECT_EQ(t.L_temperament_names[1], "Hand ");
    const Temper& T = t.L_temperaments[1];
    ASSERT_EQ(T.size(), 12u);
    EXPECT_EQ(T[0], (Ln{0}));
    EXPECT_NE(std::find(T.begin(), T.end(), Ln{-2, 0, 1}), T.end());
    EXPECT_NE(std::find(T.begin(), T.end(), Ln{-1, 1, 0, 0}), T.end());
    for (size_t r = 1; r < 12; ++r)
        EXPECT_LT(Pitch_x(T[r - 1]), Pitch_x(T[r])) << r;
}

// A count of 1 means only the adaptive entry remains, so index 8 is clamped to 0 on both linked
// Tunings.
TEST_F(Temper_file, CountOfOneLeavesTheAdaptiveEntryAndClampsTheIndex) {
    Tuning editor(0, 0), audio(0, 1);
    editor.p_tuning1 = &audio;
    editor.temperament = 8;
    audio.temperament = 8;
    Write(dir / "one.temper", File_of(1, {}));
    editor.file_name_temperaments = (dir / "one.temper").string();
    editor.Load_temper();
    ASSERT_TRUE(alerts.empty()) << alerts[0].second;
    for (Tuning* e : {&editor, &audio}) {
        EXPECT_EQ(e->L_temperament_names, (std::vector<std::string>{"Adaptative"}));
        EXPECT_EQ(e->L_temperaments.size(), 1u);
        EXPECT_EQ(e->temperament, 0);
    }

    // A shorter list keeps an index that still exists and clamps the others.
    Write(dir / "three.temper", File_of(3, {Block("A", Pythagore_notes()), Block("B", Pythagore_notes())}));
    // With three entries, e2's index 1 is still valid and is kept. a2's index 7 is clamped to 2,
    // the last index, so each Tuning is clamped separately.
    Tuning e2(0, 0), a2(0, 1);
    e2.p_tuning1 = &a2;
    e2.file_name_temperaments = (dir / "three.temper").string();
    e2.temperament = 1;
    a2.temperament = 7;
    e2.Load_temper();
    EXPECT_EQ(e2.temperament, 1);
    EXPECT_EQ(a2.temperament, 2);
    EXPECT_EQ(a2.L_temperament_names, (std::vector<std::string>{"Adaptative", "A", "B"}));
}

// Every malformed text must raise exactly one Error alert containing the expected fragment and
// print that the list is unchanged. Both Tunings must keep their lists and index 7.
TEST_F(Temper_file, MalformedFilesAreRefusedAndChangeNothing) {
    const std::vector<std::string> p = Pythagore_notes();
    auto with = [&](size_t r, const std::string& line) {
        std::vector<std::string> n = p;
        n[r] = line;
        return n;
    };
    // One note too many and one too few for a block.
    std::vector<std::string> thirteen = p;
    thirteen.push_back("{ 0, 1}");
    std::vector<std::string> eleven(p.begin(), p.end() - 1);
    // full ends with block B. Cutting at the last " Note X = { 4, -2}" leaves B with 10 notes.
    // Dropping the last 4 characters cuts B's final "{ -7, 5}" after the comma, which leaves an
    // empty exponent.
    const std::string full = File_of(3, {Block("A", p), Block("B", p)});

    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"empty", "", "no \"=\""},
        {"no count", "Number of fixed temperaments = \n", "is not a whole number"},
        {"count not a number", "Number of fixed temperaments = nine\n", "\"nine\" is not a whole number"},
        {"count of 0", File_of(0, {}), "at least 1"},
        {"negative count", File_of(-3, {}), "at least 1"},
        {"count past int", "Number of fixed temperaments = 99999999999\n", "out of range"},
        {"truncated after a line", full.substr(0, full.rfind(" Note X = { 4, -2}")), "after 10 of its 12 notes"},
        {"truncated in a line", full.substr(0, full.size() - 4), "\"\" is not a whole number"},
        {"fewer blocks than counted", File_of(4, {Block("A", p), Block("B", p)}), "after 2 of the 3"},
        {"more blocks than counted", File_of(2, {Block("A", p), Block("B", p)}), "more temperaments than the 1"},
        {"13 notes in the last block", File_of(2, {Block("A", thirteen)}), "\"A\" has more than 12 notes"},
        {"13 notes in a middle block", File_of(3, {Block("A", thirteen), Block("B", p)}), "\"A\" has more than 12"},
        {"11 notes in a middle block", File_of(3, {Block("A", eleven), Block("B", p)}),
         "line 20: exponent \"B\" is not a whole number"},
        {"11 notes in the last block", File_of(2, {Block("A", eleven)}), "after 11 of its 12 notes"},
        {"non-numeric exponent", File_of(2, {Block("A", with(3, "{ 5, x3}"))}), "\"x3\" is not a whole number"},
        {"decimal exponent", File_of(2, {Block("A", with(3, "{ 5, -3.5}"))}), "\"-3.5\" is not a whole number"},
        {"empty braces", File_of(2, {Block("A", with(0, "{ }"))}), "\"\" is not a whole number"},
        {"trailing comma", File_of(2, {Block("A", with(2, "{ -3, 2,}"))}), "is not a whole number"},
        {"9 exponents", File_of(2, {Block("A", with(4, "{ 0, 0, 0, 0, 0, 0, 0, 0, 1}"))}), "more than 8 exponents"},
        {"huge exponent", File_of(2, {Block("A", with(5, "{ 0, 2000000000}"))}), "out of range"},
        {"exponent past int", File_of(2, {Block("A", with(5, "{ 0, -99999999999}"))}), "out of range"},
        {"power of 2 past its bound", File_of(2, {Block("A", with(5, "{ 32001, 1}"))}), "out of range (-32000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        Tuning editor(0, 0), audio(0, 1);
        editor.p_tuning1 = &audio;
        editor.temperament = 7;
        audio.temperament = 7;
        // Copies taken before the load, compared on both Tunings after the refusal.
        const auto names = editor.L_temperament_names;
        const auto temps = editor.L_temperaments;
        Write(dir / "bad.temper", c.text);
        editor.file_name_temperaments = (dir / "bad.temper").string();
        Capture cap;
        editor.Load_temper();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].first, "Error");
        EXPECT_NE(alerts[0].second.find(c.says), std::string::npos) << alerts[0].second;
        EXPECT_NE(cap.out().find("the list of temperaments is unchanged"), std::string::npos) << cap.out();
        for (Tuning* e : {&editor, &audio}) {
            EXPECT_EQ(e->L_temperament_names, names);
            EXPECT_EQ(e->L_temperaments, temps);
            EXPECT_EQ(e->temperament, 7);
        }
    }
}

TEST_F(Temper_file, ErrorsNameTheLine) {
    Tuning t(0, 0);
    std::vector<std::string> n = Pythagore_notes();
    n[2] = "{ -3, two}";
    Write(dir / "bad.temper", File_of(2, {Block("A", n)}));
    t.file_name_temperaments = (dir / "bad.temper").string();
    Capture cap;
    t.Load_temper();
    ASSERT_EQ(alerts.size(), 1u);
    // Header 3 lines, empty line, dashes, name, then the third note.
    EXPECT_EQ(alerts[0].second, "File can not be loaded: line 9: exponent \"two\" is not a whole number");
}

// A path inside a missing folder fails for both load and save, with one alert each. The list
// stays, and the save creates no folder.
TEST_F(Temper_file, FilesThatCanNotBeOpenedShowTheAlertBox) {
    Tuning t(0, 0);
    const auto names = t.L_temperament_names;
    t.file_name_temperaments = (dir / "missing" / "x.temper").string();
    t.Load_temper();
    t.Save_temper();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0], (std::pair<std::string, std::string>{"Error", "File can not be opened for load"}));
    EXPECT_EQ(alerts[1], (std::pair<std::string, std::string>{"Error", "File can not be opened for save"}));
    EXPECT_EQ(t.L_temperament_names, names);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(Temper_file, OversizedFileIsRefused) {
    Tuning t(0, 0);
    const auto names = t.L_temperament_names;
    // The blank padding alone exceeds 1 << 20 bytes.
    Write(dir / "big.temper", File_of(1, {}) + std::string((1 << 20) + 10, ' '));
    t.file_name_temperaments = (dir / "big.temper").string();
    Capture cap;
    t.Load_temper();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].second.find("larger than"), std::string::npos);
    EXPECT_EQ(t.L_temperament_names, names);
}

// The stand-in editor writes each argument it gets on a line of its own.
TEST_F(Temper_file, EditFilePassesTheNameAsOneArgumentWithoutAShell) {
    const fs::path bin = dir / "bin";
    fs::create_directory(bin);
    const fs::path args = dir / "args";
    Write(bin / "emacs", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + args.string() + "'\n");
    fs::permissions(bin / "emacs", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

    Tuning t(0, 0);
    const fs::path pwned = dir / "pwned";
    t.file_name_temperaments = (dir / "my list; touch ").string() + pwned.string() + " &.temper";
    Capture cap;
    t.Edit_file();
    int status = 0;
    // Waits for the child that Edit_file started, so the script has finished writing args before
    // it is read.
    const pid_t child = waitpid(-1, &status, 0);
    // PATH is restored before any assertion, so a failing check cannot leave later tests with the
    // script folder first in PATH.
    setenv("PATH", old_path.c_str(), 1);

    ASSERT_GT(child, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Read(args), "[" + t.file_name_temperaments + "]\n");
    EXPECT_FALSE(fs::exists(pwned));
    EXPECT_EQ(cap.out(), "  getOperatingSystemName()=Linux\n");
}

TEST_F(Temper_file, EditFileWithoutTheEditorSaysSo) {
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // A PATH holding only the test folder, where no editor exists, so starting the editor fails.
    setenv("PATH", dir.c_str(), 1);
    Tuning t(0, 0);
    Capture cap;
    t.Edit_file();
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_NE(cap.out().find("Can not start emacs"), std::string::npos) << cap.out();
}

// With the hook cleared, Show_alert prints "title: text" and a newline to standard output.
TEST(Alert_box, WithoutAMessageLoopTheTextIsPrinted) {
    Set_alert_box({});
    Capture cap;
    Show_alert("Error", "File can not be opened for load");
    EXPECT_EQ(cap.out(), "Error: File can not be opened for load\n");
}
