/*
 * Tests the text form of a Note and of a list of notes, as written by operator<< and read back by
 * operator>>. The note form is one name=value line per field, with L_n as a nested vector. Reading
 * goes field by field in that order and stops at the first failure, leaving later fields as they
 * were. The list form wraps the notes between rules of hashes with a size line. Its reader bounds
 * the count, stops at the end of the list and leaves what follows in the stream.
 */
#include "tuning/quorvel.h"
#include "tuning/STL.h"

#include "common/capture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// The exact form of a default Note whose L_n is {-2, 0, 1}. col is written as a signed int, so the
// default colour 0xffff0000 appears as -65536.
const char* const default_note_text = " ch_in=0\n"
                                      " key_in=60\n"
                                      " vel=0\n"
                                      " pitch_in=-1\n"
                                      " key_n=60\n"
                                      " pitch_n=60\n"
                                      " L_n=vector<T>, size=3\n"
                                      "-2\n"
                                      "0\n"
                                      "1\n"
                                      "\n"
                                      " dis=0\n"
                                      " ch_out=0\n"
                                      " key_out=60\n"
                                      " pitch_out=60\n"
                                      " lead=1\n"
                                      " col=-65536\n";

// Compares every field one by one, so a failure names the field that differs.
void expect_same_note(const Note& a, const Note& b)
{
    EXPECT_EQ(a.ch_in, b.ch_in);
    EXPECT_EQ(a.key_in, b.key_in);
    EXPECT_EQ(a.vel, b.vel);
    EXPECT_EQ(a.pitch_in, b.pitch_in);
    EXPECT_EQ(a.lead, b.lead);
    EXPECT_EQ(a.key_n, b.key_n);
    EXPECT_EQ(a.L_n, b.L_n);
    EXPECT_EQ(a.pitch_n, b.pitch_n);
    EXPECT_EQ(a.dis, b.dis);
    EXPECT_EQ(a.ch_out, b.ch_out);
    EXPECT_EQ(a.key_out, b.key_out);
    EXPECT_EQ(a.pitch_out, b.pitch_out);
    EXPECT_EQ(a.col, b.col);
}

// Every field differs from the default. The doubles have at most six significant digits, so they
// come back exactly from the six-digit text.
Note sample_note()
{
    Note n;
    n.ch_in = 3;
    n.key_in = 67;
    n.vel = 101;
    n.pitch_in = 67.25;
    n.lead = 0;
    n.key_n = 67;
    n.L_n = {-1, 1};
    n.pitch_n = 67.0195;
    n.dis = 1.79176;
    n.ch_out = 9;
    n.key_out = 67;
    n.pitch_out = 67.5;
    n.col = 0xff2aa198;
    return n;
}
} // namespace

TEST(NoteText, DefaultNoteIsWrittenByteForByte)
{
    Note n;
    n.L_n = {-2, 0, 1};
    std::ostringstream os;
    os << n;
    EXPECT_EQ(os.str(), default_note_text);
}

TEST(NoteText, WrittenNotesReadBackUnchanged)
{
    for (const Note& n : {Note{}, sample_note()})
    {
        std::stringstream ss;
        ss << n;
        Note back;
        back.L_n = {7, 7, 7}; // replaced, not appended to
        // A zero colour shows that col is really read, since otherwise the default would pass
        // unchecked.
        back.col = 0;
        ss >> back;
        expect_same_note(back, n);
    }
    // Reading the -65536 of a default note gives back the unsigned 0xffff0000.
    Note def;
    std::stringstream ss;
    ss << def;
    Note back;
    ss >> back;
    EXPECT_EQ(back.col, 0xffff0000u);
}

TEST(NoteText, DoublesKeepSixSignificantDigits)
{
    Note n;
    // Written with six significant digits, this value becomes 61.9804 in the text, and that
    // rounded value is what is read back.
    n.pitch_n = 61.98044999;
    std::stringstream ss;
    ss << n;
    EXPECT_NE(ss.str().find(" pitch_n=61.9804\n"), std::string::npos);
    Note back;
    ss >> back;
    EXPECT_EQ(back.pitch_n, 61.9804);
}

TEST(NoteText, StreamEndingAfterEighthFieldLeavesTheRestAtDefaults)
{
    // Fields separated by spaces instead of newlines are read too. The stream ends after dis, so
    // the fields after it keep the values of a new Note.
    std::istringstream is(" ch_in=5 key_in=70 vel=9 pitch_in=70.5 key_n=70 pitch_n=70.2"
                          " L_n=vector<T>, size=2\n1\n-1\n\n dis=2.5\n");
    Note n;
    is >> n;
    EXPECT_EQ(n.ch_in, 5);
    EXPECT_EQ(n.key_in, 70);
    EXPECT_EQ(n.vel, 9);
    EXPECT_EQ(n.pitch_in, 70.5);
    EXPECT_EQ(n.key_n, 70);
    EXPECT_EQ(n.pitch_n, 70.2);
    EXPECT_EQ(n.L_n, (std::vector<int>{1, -1}));
    EXPECT_EQ(n.dis, 2.5);
    const Note def;
    EXPECT_EQ(n.ch_out, def.ch_out);
    EXPECT_EQ(n.key_out, def.key_out);
    EXPECT_EQ(n.pitch_out, def.pitch_out);
    EXPECT_EQ(n.lead, def.lead);
    EXPECT_EQ(n.col, def.col);
}

TEST(NoteText, ValueThatDoesNotParseLeavesItsFieldAndTheRest)
{
    // key_in fails to parse. ch_in keeps the 4 it read, key_in and vel keep their defaults of 60
    // and 0, and the stream is left failed.
    std::istringstream is(" ch_in=4\n key_in=sixty\n vel=9\n");
    Note n;
    is >> n;
    EXPECT_EQ(n.ch_in, 4);
    EXPECT_EQ(n.key_in, 60);
    EXPECT_EQ(n.vel, 0);
    EXPECT_TRUE(is.fail());
}

TEST(NoteListText, EmptyListFormAndReadBack)
{
    std::stringstream ss;
    ss << std::vector<Note>{};
    // An empty list is still framed by its hash rules, with size=0.
    EXPECT_EQ(ss.str(), "\n###########################\n  LIST OF NOTES \n\nsize=0\n###########################\n");
    std::vector<Note> l{Note{}};
    // Reading it empties a vector that held a note.
    ss >> l;
    EXPECT_TRUE(l.empty());
}

TEST(NoteListText, TwoNotesReadBackInOrder)
{
    Note first;
    first.L_n = {-2, 0, 1};
    const std::vector<Note> l{first, sample_note()};
    std::stringstream ss;
    ss << l;
    // Each note is preceded by a line of dashes and followed by a blank line, and the hash rule
    // closes the list.
    EXPECT_EQ(ss.str(), std::string("\n###########################\n  LIST OF NOTES \n\nsize=2\n") + "-------\n" +
                            default_note_text + "\n" + "-------\n" +
                            [] { std::ostringstream o; o << sample_note(); return o.str(); }() + "\n" +
                            "###########################\n");
    // What follows the list is left for the next reader.
    ss << "Ln_min=vector<T>, size=1\n4\n\n";
    std::vector<Note> back;
    ss >> back;
    ASSERT_EQ(back.size(), 2u);
    expect_same_note(back[0], l[0]);
    expect_same_note(back[1], l[1]);
    std::vector<int> after;
    prochain(ss, 0); // past "Ln_min=", as the chord reader does
    // The vector reader then gets exactly {4}, so the list reader consumed nothing past its
    // closing rule.
    ss >> after;
    EXPECT_EQ(after, std::vector<int>{4});
}

TEST(NoteListText, CountsFromAFileAreBounded)
{
    {
        // More notes announced than stored: only the stored ones come back.
        std::ostringstream os;
        os << std::vector<Note>{sample_note()};
        std::string text = os.str();
        // Changes only the announced count, from 1 to 3. The reader returns the single note
        // present and adds no padding.
        text.replace(text.find("size=1"), 6, "size=3");
        std::istringstream is(text);
        std::vector<Note> back;
        is >> back;
        ASSERT_EQ(back.size(), 1u);
        expect_same_note(back[0], sample_note());
    }
    {
        // A count nobody can store is refused before anything is allocated.
        Capture cap;
        // The reader rejects counts outside 0 to 4096: it clears the vector, prints the count and
        // fails the stream.
        std::istringstream is("size=2000000000\n");
        std::vector<Note> back{Note{}};
        is >> back;
        EXPECT_TRUE(back.empty());
        EXPECT_TRUE(is.fail());
        EXPECT_EQ(cap.out(), "Error: number of notes out of range (0 to 4096): 2000000000\n");
    }
    {
        Capture cap;
        // A negative count is refused the same way, and its value appears in the message.
        std::istringstream is("size=-1\n");
        std::vector<Note> back;
        is >> back;
        EXPECT_TRUE(back.empty());
        EXPECT_NE(cap.out().find("-1"), std::string::npos);
    }
    {
        // Without a size line the result is an empty vector.
        std::istringstream is("no count here");
        std::vector<Note> back{Note{}};
        is >> back;
        EXPECT_TRUE(back.empty());
    }
}
