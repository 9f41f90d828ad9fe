// The build's generator of the sound-table units: names are written as C++
// text whatever they hold, and a malformed table stops the build with the
// place and the reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The generator binary sits in the build folder named by QUORVEL_BINARY_DIR; the adjacent string
// literals join at compile time.
const std::string generator = QUORVEL_BINARY_DIR "/make_sound_table";
// The exact first line the generator accepts; the first malformed case swaps it for a shorter
// header.
const std::string header = "bank\tgroup\tnumber\tname\tmsb\tlsb\tpc\tcategory\n";

// One run's outcome: status is the exit code, or -1 when the process did not exit normally or no
// temp folder could be made; err is what the generator wrote to standard error.
struct Generated {
    int status;
    std::string out;  // the generated unit
    std::string err;
};

// A file that was never written reads as an empty string, which is how a refused table shows up as
// an empty out.
std::string Read(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Generated Generate(const std::string& table)
{
    // A folder of its own: tests run in parallel, other builds' tests too.
    std::string dir = ::testing::TempDir() + "sound_table_XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the string's own buffer is passed; on failure the
    // generator is never run.
    if (mkdtemp(dir.data()) == nullptr)
        return { -1, "", "mkdtemp failed" };
    const std::string in = dir + "/table.tsv", out = dir + "/table.cpp", err = dir + "/table.err";
    // Binary mode passes the bytes unchanged, so the case with a carriage return in a name reaches
    // the generator as written.
    std::ofstream(in, std::ios::binary) << table;
    // Every path is single-quoted for the shell; after input and output come the two names the
    // unit must define, the row array and its count.
    const std::string cmd = "'" + generator + "' '" + in + "' '" + out + "' L_rows_ L_rows_size 2> '" + err + "'";
    const int rc = std::system(cmd.c_str());
    // std::system gives a wait status: WEXITSTATUS is read only for a normal exit, and a run ended
    // by a signal counts as -1.
    Generated g { WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Read(out), Read(err) };
    // Files go first because rmdir removes only an empty folder.
    for (const std::string& f : { in, out, err })
        std::remove(f.c_str());
    rmdir(dir.c_str());
    return g;
}

} // namespace

TEST(SoundTableGenerator, WritesEveryRowAsCppText)
{
    // The first name holds quotes and a backslash that the unit must escape; the second holds
    // punctuation that needs no escape.
    const Generated r = Generate(header + "--\t--\t1\tSay \"hi\" \\o/\t0\t67\t5\tE.Piano\n"
                                    "B\tG\t2\tBeautiful:-]\t121\t3\t128\tVoice/Others\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("const Sound_row L_rows_[] = {"), std::string::npos);
    // Each quote and each backslash of the name gains a backslash in the literal.
    EXPECT_NE(r.out.find("{ \"--\", \"--\", 1, \"Say \\\"hi\\\" \\\\o/\", 0, 67, 5, \"E.Piano\" },"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{ \"B\", \"G\", 2, \"Beautiful:-]\", 121, 3, 128, \"Voice/Others\" },"), std::string::npos);
    // The count covers data rows only: a header and two rows give 2.
    EXPECT_NE(r.out.find("const int L_rows_size = 2;"), std::string::npos);
}

TEST(SoundTableGenerator, RefusesMalformedTablesWithTheLineAndReason)
{
    struct Case {
        std::string table;
        const char* reason;
    };
    const std::string ok = "--\t--\t1\tA\t0\t0\t1\tC\n";
    const Case cases[] = {
        { "bank\tgroup\tname\n" + ok, ": 1: the first line must be the header" },
        { header + ok + "--\t--\t1\tA\t0\t0\t1\n", ": 3: wants 8 tab-separated fields, has 7" },
        { header + "--\t--\t1\tA\t0\t0\t0\tC\n", ": 2: pc '0' is not a program number from 1 to 128" },
        { header + "--\t--\t1\tA\t0\t0\t129\tC\n", ": 2: pc '129'" },
        { header + "--\t--\t1\tA\t128\t0\t1\tC\n", ": 2: msb '128'" },
        { header + "--\t--\t1\tA\t0\t-1\t1\tC\n", ": 2: lsb '-1'" },
        { header + "--\t--\tx\tA\t0\t0\t1\tC\n", ": 2: number 'x'" },
        { header + "--\t--\t1\t\t0\t0\t1\tC\n", ": 2: field 4 must be non-empty printable ASCII" },
        { header + "--\t--\t1\tA\r\t0\t0\t1\tC\n", ": 2: field 4" },
        { header, "no rows" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const Generated r = Generate(c.table);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // A refused table must leave no unit behind, not even a partial one.
        EXPECT_TRUE(r.out.empty());
    }
}
