// Fuzz target of what the connection takes from a received frame: any bytes,
// under any identifiers, must give only complete MIDI messages lying inside
// the frame and clean names, and the sender's split of any record run must
// give frames within the limit that join back into its whole records.
//
// Input: byte 0 the input identifier, byte 1 the output identifier, byte 2
// the frame's type; the rest is the payload. fuzz_ec_records_seeds runs the
// same entry over the seed files given on its command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/ec_records.h"

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_ec_records: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int id_input = data[0] % 13;  // 12: a value no widget makes
    const int id_output = data[1] % 12;
    const int id = data[2];
    const unsigned char* payload = data + 3;
    const size_t length = size - 3;
    const unsigned char* end = payload + length;

    EC_walk_frame(
        id_input, id_output, id, payload, length,
        [&](const unsigned char* d, size_t n) {
            check(d >= payload && d + n <= end, "MIDI outside the frame");
            check(Is_one_midi_message(d, n), "malformed MIDI passed on");
            check(id != id_output, "own output identifier heard");
        },
        [&](const std::string& name) {
            check(!name.empty() && name.size() <= EC_max_record_data, "name length");
            const auto* b = reinterpret_cast<const unsigned char*>(name.data());
            check(EC_clean_text(b, name.size(), EC_max_record_data) == name, "name not clean");
            for (unsigned char c : name)
                check(c >= 0x20 && c != 0x7F, "control character in a name");
        });

    size_t joined = 0;
    const unsigned char* expect = payload;
    EC_for_each_frame(payload, length, 4096, [&](const unsigned char* b, size_t n) {
        check(b == expect && n > 0 && n <= 4096, "frame out of place or too large");
        expect = b + n;
        joined += n;
        return true;
    });
    check(joined <= length, "frames longer than the records");
    return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
