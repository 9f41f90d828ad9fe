/*
 * Turns the host program's argument list into an Options value, and supplies the MIDI byte helpers
 * (message splitting, hex spelling, prefix matching) and the block-count rule the rest of the host
 * uses. parseCommandLine reads the arguments once. A "--name[=value]" option is matched against
 * two tables of switches and file options, or against a chain of named cases, each taken apart by
 * small splitters for "[I/]", "@B" and ":" parts. The first other argument is the bundle and each
 * later one is a MIDI event. Events are held as RawEvent and checked only after every argument is
 * read, since --instances, --block and --blocks may follow them; each is then cut into single
 * messages by splitMessages. Any failure stops parsing with a one-line reason in error and leaves
 * out untouched.
 */
#include "HostArgs.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qhost {

namespace {

// A whole number or a decimal that fills the text and lies within [min, max].
template <typename T>
bool parseNumber(const std::string& text, T min, T max, T& value)
{
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no leading blank or '+', and ptr == last turns away trailing text, so "12x"
    // and " 12" fail. For doubles "1e3" parses, and "nan" or "inf" fail the range test, since NaN
    // compares false and the bounds are finite. A number that parses but falls outside [min, max]
    // is still written to value before false comes back, so callers that hand in an Options field
    // directly count on the error return ending the parse.
    auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last && value >= min && value <= max;
}

// These fixed-type wrappers let callers pass int literals such as 1 or 65536 as bounds. The
// template would otherwise deduce conflicting types for T from an int bound and a long or double
// value.
bool parseLong(const std::string& text, long min, long max, long& value)
{
    return parseNumber(text, min, max, value);
}

bool parseDouble(const std::string& text, double min, double max, double& value)
{
    return parseNumber(text, min, max, value);
}

// The index is checked only against maxInstances here; whether it is below the --instances count
// is checked after all arguments are read. On failure instance is left as it was.
bool parseInstance(const std::string& text, int& instance)
{
    if (text == "all") {
        instance = allInstances;
        return true;
    }
    long v = 0;
    if (!parseLong(text, 0, maxInstances - 1, v))
        return false;
    instance = static_cast<int>(v);
    return true;
}

// A digit's value 0 to 15 in either case, or -1. Callers use it both as a test and as a
// conversion.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Blanks, commas and tabs are dropped before the pairs are read, so "90 43 64", "90,43,64" and
// "904364" give the same bytes; even "9 04364" does. The bytes are appended to `bytes`, not put in
// its place. Any other character refuses the whole text.
bool parseHex(const std::string& text, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '\t')
            continue;
        if (hexDigit(c) < 0) {
            error = "'" + text + "' is not hexadecimal bytes";
            return false;
        }
        digits += c;
    }
    if (digits.empty()) {
        error = "empty MIDI event '" + text + "'";
        return false;
    }
    // An odd count would leave one nibble over, as in "904", and is refused rather than padded.
    if (digits.size() % 2 != 0) {
        error = "'" + text + "' has an odd number of hex digits (write each byte as two digits)";
        return false;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    return true;
}

// Length of a message that begins with this status byte; 0 for
// system-exclusive (ends at F7), -1 for a byte that cannot begin a message.
int messageLength(std::uint8_t status)
{
    // A byte below 0x80 is a data byte and cannot start a message, since running status is not
    // supported.
    if (status < 0x80) return -1;
    // Note-off, note-on, polyphonic pressure and control change (80 to BF) carry two data bytes.
    if (status < 0xC0) return 3;
    // Program change and channel pressure (C0 to DF) carry one data byte.
    if (status < 0xE0) return 2;
    // Pitch bend (E0 to EF) carries two data bytes.
    if (status < 0xF0) return 3;
    // System messages go by the exact status. F1 and F3 take one data byte and F2 takes two. F4,
    // F5 and the closing F7 cannot begin a message. F6 and F8 to FF stand alone.
    switch (status) {
        case 0xF0: return 0;
        case 0xF1: case 0xF3: return 2;
        case 0xF2: return 3;
        case 0xF4: case 0xF5: case 0xF7: return -1;
        default: return 1;
    }
}

// One event argument as parsed, before it is checked. bytes may still hold several messages until
// splitMessages cuts them apart.
struct RawEvent
{
    int instance = 0;
    long block = 0;
    int sample = 0;
    std::vector<std::uint8_t> bytes;
    // The argument as typed, used in error messages. Unaddressed data-byte arguments that continue
    // this event are appended here with a blank.
    std::string text;
};

// "FILE@B": the file and the block after its last '@', when digits alone
// follow it; otherwise the whole text is the file.
void splitBlock(const std::string& text, std::string& file, std::optional<long>& block)
{
    // The whole text with no block is the default, so any text whose tail fails the test below
    // stays a plain file name.
    file = text;
    block.reset();
    const auto at = text.rfind('@');
    long b = 0;
    if (at != std::string::npos && at > 0 && text.find_first_not_of("0123456789", at + 1) == std::string::npos
        && parseLong(text.substr(at + 1), 0, maxBlocks, b)) {
        file = text.substr(0, at);
        block = b;
    }
}

// "[I/]NAME": the instance before a slash, if any.
bool splitInstance(const std::string& text, int& instance, std::string& rest)
{
    // Only the first slash splits, so "0/a/b" gives instance 0 and name "a/b". A name that holds a
    // slash must therefore have an instance before it, since "a/b" alone fails as a bad instance.
    // With no slash, instance keeps the caller's default.
    rest = text;
    if (auto slash = text.find('/'); slash != std::string::npos) {
        if (!parseInstance(text.substr(0, slash), instance))
            return false;
        rest = text.substr(slash + 1);
    }
    return true;
}

// "[I/]VALUE[@B]" of option `name`: the instance, the value and the block
// (left as it was without "@").
bool splitInstanceAndBlock(const std::string& name, const std::string& text, int& instance, std::string& rest,
                           long& block, std::string& error)
{
    if (!splitInstance(text, instance, rest)) {
        error = name + ": bad instance in '" + text + "'";
        return false;
    }
    // The first '@' ends the value, so "x@1@2" fails as a bad block and a value given here cannot
    // hold an '@'. rest may come out empty; callers check it.
    if (auto at = rest.find('@'); at != std::string::npos) {
        if (!parseLong(rest.substr(at + 1), 0, maxBlocks, block)) {
            error = name + ": bad block in '" + text + "'";
            return false;
        }
        rest = rest.substr(0, at);
    }
    return true;
}

// An inline "--opt=value" is used even when empty. Otherwise the next argument is taken whatever
// it looks like, "--x" included, and i advances past it so the loop does not read it again.
bool takeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::optional<std::string> inlineValue, std::string& value, std::string& error)
{
    if (inlineValue) {
        value = *inlineValue;
        return true;
    }
    if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return false;
    }
    value = args[++i];
    return true;
}

} // namespace

// Walks the bytes one message at a time, each starting with its own status byte: "90 43 64 80 43
// 00" gives two three-byte messages. Messages are appended to out. On failure the messages already
// appended stay there, and callers drop them along with the error.
bool splitMessages(const std::vector<std::uint8_t>& bytes,
                   std::vector<std::vector<std::uint8_t>>& out, std::string& error)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t status = bytes[i];
        const int length = messageLength(status);
        if (length < 0) {
            error = status < 0x80 ? "data byte " + toHex(&status, 1) + " without a status byte"
                                  : "status byte " + toHex(&status, 1) + " cannot begin a MIDI message";
            return false;
        }
        std::size_t end = i + static_cast<std::size_t>(length);
        // System-exclusive runs over data bytes up to the first byte of 0x80 or more, which must
        // be F7 and is kept. F0 7E 01 F7 gives four bytes, and F0 F7 with no data is accepted.
        if (length == 0) {
            end = i + 1;
            while (end < bytes.size() && bytes[end] < 0x80)
                ++end;
            if (end >= bytes.size() || bytes[end] != 0xF7) {
                error = "system-exclusive message without its closing F7";
                return false;
            }
            ++end;
        } else {
            // "90 43" needs end = 3 but has 2 bytes, so it is cut short.
            if (end > bytes.size()) {
                error = "message " + toHex(bytes.data() + i, bytes.size() - i) + " is cut short";
                return false;
            }
            // A status byte inside the expected data, as in "90 80 43", means the message was cut
            // short by the next one.
            for (std::size_t k = i + 1; k < end; ++k) {
                if (bytes[k] >= 0x80) {
                    error = "message " + toHex(bytes.data() + i, end - i) + " has a status byte among its data";
                    return false;
                }
            }
        }
        // The size_t offsets are cast to long for the iterators' difference arithmetic.
        out.emplace_back(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(end));
        i = end;
    }
    return true;
}

// Compares the bytes' uppercase hex spelling nibble by nibble with `digits`, which must already be
// uppercase, as --wait-out stores them. An odd count works: for bytes 90 43, "904" matches through
// '9', '0' and 0x43's high nibble '4', and "9" matches any 9x status. Empty digits match anything.
// More digits than the bytes spell never match.
bool beginsWithDigits(const std::uint8_t* data, std::size_t size, const std::string& digits)
{
    static const char hex[] = "0123456789ABCDEF";
    if (digits.size() > 2 * size)
        return false;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        const std::uint8_t byte = data[k / 2];
        if (hex[k % 2 == 0 ? byte >> 4 : byte & 15] != digits[k])
            return false;
    }
    return true;
}

// Uppercase pairs with single blanks, {0x90, 0x43} giving "90 43", the spelling beginsWithDigits
// and --wait-out compare against. Three characters per byte covers the two digits and a blank. No
// bytes gives "".
std::string toHex(const std::uint8_t* data, std::size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(size * 3);
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0)
            s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// --blocks, when given, settles it outright. Otherwise it is one past the last event's block, at
// least 1, so a lastEventBlock below 0 gives 1. With input audio, the input's block count, rounded
// up and capped at maxBlocks, is used when larger. With block size 512 and 1000 frames,
// (1000+511)/512 = 2 blocks; with a last event in block 4 the result is 5. blockSize must be at
// least 1, as --block ensures.
long blocksToProcess(const Options& options, long lastEventBlock, std::size_t inputFrames)
{
    if (options.blocks)
        return *options.blocks;
    long blocks = lastEventBlock + 1 > 0 ? lastEventBlock + 1 : 1;
    if (inputFrames > 0) {
        const auto size = static_cast<std::size_t>(options.blockSize);
        const auto input = std::min<std::size_t>((inputFrames + size - 1) / size, static_cast<std::size_t>(maxBlocks));
        blocks = std::max(blocks, static_cast<long>(input));
    }
    return blocks;
}

bool parseCommandLine(const std::vector<std::string>& args, Options& out, std::string& error)
{
    // Everything is built in a local Options and moved into out only on success, so a failed parse
    // leaves out as it was.
    Options o;
    std::vector<RawEvent> raw;
    bool optionsEnded = false;
    bool haveBundle = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];

        // After "--" every argument, even "-h" or "--rate", is read as the bundle or an event.
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        // Help only sets a flag: later arguments are still parsed, and an error among them still
        // fails. The bundle check is skipped for help further on.
        if (!optionsEnded && (a == "-h" || a == "--help")) {
            o.help = true;
            continue;
        }
        // size > 2 leaves "--" itself to the test above and single-dash arguments to the test
        // further on.
        if (!optionsEnded && a.size() > 2 && a[0] == '-' && a[1] == '-') {
            std::string name = a;
            std::optional<std::string> inlineValue;
            // Only the first '=' splits, so "--param=gain=0.5" gives the option "--param" with the
            // value "gain=0.5".
            if (auto eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                inlineValue = a.substr(eq + 1);
            }
            std::string v;
            // Switches, and options that name one file.
            static const std::pair<const char*, bool Options::*> switches[] = {
                { "--info", &Options::infoOnly }, { "--params", &Options::listParams },
                { "--realtime", &Options::realtime }, { "--block-times", &Options::blockTimes },
                { "--audio-thread", &Options::audioThread }, { "--transport", &Options::transport } };
            static const std::pair<const char*, std::string Options::*> files[] = {
                { "--audio-in", &Options::audioIn },
                { "--report", &Options::report }, { "--end-file", &Options::endFile } };
            // A generic lambda so that one predicate searches both tables, whose second members
            // have different types.
            auto named = [&name](const auto& entry) { return name == entry.first; };
            if (const auto* s = std::find_if(std::begin(switches), std::end(switches), named);
                s != std::end(switches)) {
                // A switch refuses any "=value", even "=1".
                if (inlineValue) {
                    error = "option " + name + " takes no value";
                    return false;
                }
                o.*(s->second) = true;
                continue;
            }
            // A file option given twice keeps the last name, while an empty name such as
            // "--report=" is refused.
            if (const auto* f = std::find_if(std::begin(files), std::end(files), named); f != std::end(files)) {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                if (v.empty()) {
                    error = name + " wants a file name";
                    return false;
                }
                o.*(f->second) = v;
                continue;
            }
            if (name == "--instances") {
                long n = 0;
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                if (!parseLong(v, 1, maxInstances, n)) {
                    error = "--instances wants a whole number from 1 to " + std::to_string(maxInstances) + ", not '" + v + "'";
                    return false;
                }
                o.instances = static_cast<int>(n);
            } else if (name == "--rate") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // The rate is parsed straight into o.sampleRate; an out-of-range value may land
                // there, but the error return drops o.
                if (!parseDouble(v, 1000.0, 1'000'000.0, o.sampleRate)) {
                    error = "--rate wants a sample rate in Hz from 1000 to 1000000, not '" + v + "'";
                    return false;
                }
            } else if (name == "--block") {
                long n = 0;
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                if (!parseLong(v, 1, 65536, n)) {
                    error = "--block wants a block size in samples from 1 to 65536, not '" + v + "'";
                    return false;
                }
                o.blockSize = static_cast<int>(n);
            } else if (name == "--blocks") {
                long n = 0;
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                if (!parseLong(v, 1, maxBlocks, n)) {
                    error = "--blocks wants a whole number from 1 to " + std::to_string(maxBlocks) + ", not '" + v + "'";
                    return false;
                }
                // Kept as an optional so that "not given" differs from any count; events are later
                // checked against it, and blocksToProcess uses it as given.
                o.blocks = n;
            } else if (name == "--midi-file") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                if (v.empty()) {
                    error = "--midi-file wants a file name";
                    return false;
                }
                // Repeatable: each file is appended in order.
                o.midiFiles.push_back(v);
            } else if (name == "--editor") {
                double seconds = 0;
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                if (!parseDouble(v, 0.0, 3600.0, seconds)) {
                    error = "--editor wants seconds from 0 to 3600, not '" + v + "'";
                    return false;
                }
                o.editorSeconds = seconds;
            } else if (name == "--reopen") {
                long n = 0;
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                if (!parseLong(v, 0, 1000, n)) {
                    error = "--reopen wants a whole number from 0 to 1000, not '" + v + "'";
                    return false;
                }
                o.reopen = static_cast<int>(n);
            } else if (name == "--screenshot") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                std::string file;
                std::optional<long> block;
                // A name beginning with '-' is refused, so "--screenshot --editor 5" fails instead
                // of taking "--editor" as a file. With a block the pair is added to a list.
                // Without one the name replaces any earlier blockless screenshot.
                splitBlock(v, file, block);
                if (file.empty() || file[0] == '-') {
                    error = "--screenshot wants a file name";
                    return false;
                }
                if (block)
                    o.screenshotsAt.emplace_back(*block, file);
                else
                    o.screenshot = file;
            } else if (name == "--speed") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                if (!parseDouble(v, 0.1, 100.0, o.speed)) {
                    error = "--speed wants a factor from 0.1 to 100, not '" + v + "'";
                    return false;
                }
            } else if (name == "--pause") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // Split at the first colon: "10:1.5" waits 1.5 s before block 10.
                const auto colon = v.find(':');
                long block = 0;
                double seconds = 0;
                if (colon == std::string::npos || !parseLong(v.substr(0, colon), 0, maxBlocks, block)
                    || !parseDouble(v.substr(colon + 1), 0.0, 600.0, seconds)) {
                    error = "--pause wants BLOCK:SECONDS (seconds up to 600), not '" + v + "'";
                    return false;
                }
                o.pauses.emplace_back(block, seconds);
            } else if (name == "--wait-file") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // The first colon ends the block, so the file name may hold further colons but may
                // not be empty.
                const auto colon = v.find(':');
                long block = 0;
                if (colon == std::string::npos || !parseLong(v.substr(0, colon), 0, maxBlocks, block)
                    || colon + 1 == v.size()) {
                    error = "--wait-file wants BLOCK:FILE, not '" + v + "'";
                    return false;
                }
                o.waitFiles.emplace_back(block, v.substr(colon + 1));
            } else if (name == "--wait-state") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // [I/]NAME=VALUE@B[:SECONDS]
                StateWait w;
                std::string rest;
                const std::string form = "--wait-state wants [I/]NAME=VALUE@BLOCK[:SECONDS], not '" + v + "'";
                if (!splitInstance(v, w.instance, rest)) {
                    error = "--wait-state: bad instance in '" + v + "'";
                    return false;
                }
                // rfind for '@' and find for '=' make "1/mode=a@b@4:30" instance 1, name "mode",
                // value "a@b", block 4, 30 s. A name cannot hold '=', a value may be empty, and an
                // '=' after the last '@' is refused.
                const auto at = rest.rfind('@');
                const auto eq = rest.find('=');
                if (at == std::string::npos || eq == std::string::npos || eq == 0 || eq > at) {
                    error = form;
                    return false;
                }
                w.name = rest.substr(0, eq);
                w.value = rest.substr(eq + 1, at - eq - 1);
                const std::string when = rest.substr(at + 1);
                const auto colon = when.find(':');
                // With no colon, substr(0, npos) is the whole text and seconds keeps its default.
                // Given seconds must be above 0.
                if (!parseLong(when.substr(0, colon), 0, maxBlocks, w.block)
                    || (colon != std::string::npos
                        && (!parseDouble(when.substr(colon + 1), 0.0, maxWaitSeconds, w.seconds) || w.seconds <= 0.0))) {
                    error = form;
                    return false;
                }
                o.stateWaits.push_back(w);
            } else if (name == "--wait-out") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // [I/]HEX@B[:SECONDS]
                OutWait w;
                std::string rest;
                const std::string form = "--wait-out wants [I/]HEX@BLOCK[:SECONDS], not '" + v + "'";
                if (!splitInstance(v, w.instance, rest)) {
                    error = "--wait-out: bad instance in '" + v + "'";
                    return false;
                }
                // rfind: the last '@' ends the hex, and an empty hex before it is refused.
                const auto at = rest.rfind('@');
                if (at == std::string::npos || at == 0) {
                    error = form;
                    return false;
                }
                // Separators are dropped and the digits uppercased so beginsWithDigits can compare
                // them with its uppercase spelling. Unlike an event's hex, an odd count is
                // allowed: "0/9@2" waits for any 9x status.
                for (char c : rest.substr(0, at)) {
                    if (c == ' ' || c == ',' || c == '\t')
                        continue;
                    if (hexDigit(c) < 0) {
                        error = form;
                        return false;
                    }
                    w.digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                const std::string when = rest.substr(at + 1);
                const auto colon = when.find(':');
                if (w.digits.empty() || !parseLong(when.substr(0, colon), 0, maxBlocks, w.block)
                    || (colon != std::string::npos
                        && (!parseDouble(when.substr(colon + 1), 0.0, maxWaitSeconds, w.seconds) || w.seconds <= 0.0))) {
                    error = form;
                    return false;
                }
                o.outWaits.push_back(w);
            } else if (name == "--bypass") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // [I/]0|1[@B]
                BypassSet bs;
                std::string rest;
                if (!splitInstanceAndBlock(name, v, bs.instance, rest, bs.block, error))
                    return false;
                // Only the exact texts "0" and "1" are taken, so "on" or "01" are refused.
                if (rest != "0" && rest != "1") {
                    error = "--bypass wants [I/]0|1[@BLOCK], not '" + v + "'";
                    return false;
                }
                bs.on = rest == "1";
                o.bypasses.push_back(bs);
            } else if (name == "--wait-bursts") {
                long block = 0;
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // Repeatable: each block is appended.
                if (!parseLong(v, 0, maxBlocks, block)) {
                    error = "--wait-bursts wants a block, not '" + v + "'";
                    return false;
                }
                o.burstWaits.push_back(block);
            } else if (name == "--param") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // [I/]NAME=VALUE[@B]
                ParamSet ps;
                std::string rest;
                if (!splitInstanceAndBlock(name, v, ps.instance, rest, ps.block, error))
                    return false;
                const auto eq = rest.find('=');
                // The first '=' splits name from value, so a name cannot hold '='. A value of
                // "0.5" as in "all/gain=0.5@3" must lie within ±1e9. The block, when no '@' is
                // given, keeps ParamSet's default.
                if (eq == std::string::npos || eq == 0 || !parseDouble(rest.substr(eq + 1), -1e9, 1e9, ps.value)) {
                    error = "--param wants [I/]NAME=VALUE[@BLOCK], not '" + v + "'";
                    return false;
                }
                ps.name = rest.substr(0, eq);
                o.params.push_back(ps);
            } else if (name == "--automate") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // [I/]NAME@B:SECONDS[:MICROSECONDS]
                Automation a;
                std::string rest;
                const std::string form = "--automate wants [I/]NAME@BLOCK:SECONDS[:MICROSECONDS], not '" + v + "'";
                if (!splitInstance(v, a.instance, rest)) {
                    error = "--automate: bad instance in '" + v + "'";
                    return false;
                }
                // rfind lets the name hold '@'. "cutoff@2:1.5:250" gives block 2, 1.5 s of bursts
                // and a value every 250 µs.
                const auto at = rest.rfind('@');
                if (at == std::string::npos || at == 0) {
                    error = form;
                    return false;
                }
                a.name = rest.substr(0, at);
                const std::string when = rest.substr(at + 1);
                const auto c1 = when.find(':');
                // The second colon is sought only after the first. The seconds text then runs from
                // c1+1 up to c2, or to the end when there is no c2.
                const auto c2 = c1 == std::string::npos ? c1 : when.find(':', c1 + 1);
                if (c1 == std::string::npos || !parseLong(when.substr(0, c1), 0, maxBlocks, a.block)
                    || !parseDouble(when.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1),
                                    0.0, 600.0, a.seconds)
                    || (c2 != std::string::npos && !parseLong(when.substr(c2 + 1), 10, 1'000'000, a.periodUs))) {
                    error = form;
                    return false;
                }
                o.automations.push_back(a);
            } else if (name == "--read-param") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // [I/]NAME@B
                ParamRead r;
                std::string rest;
                std::optional<long> block;
                if (!splitInstance(v, r.instance, rest)) {
                    error = "--read-param: bad instance in '" + v + "'";
                    return false;
                }
                // splitBlock needs digits after the last '@'; without a block the whole text
                // becomes the name, so the missing block is refused here.
                splitBlock(rest, r.name, block);
                if (r.name.empty() || !block) {
                    error = "--read-param wants [I/]NAME@BLOCK, not '" + v + "'";
                    return false;
                }
                r.block = *block;
                o.paramReads.push_back(r);
            } else if (name == "--load-state" || name == "--save-state" || name == "--load-plugin-state") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                StateFile sf;
                std::string file = v;
                // A prefix counts as an instance only when everything before the first ':' is
                // digits, so "1:s.bin@8" gives instance 1, file "s.bin", block 8, while "dir:x"
                // stays a file name. A file whose own name starts with digits and a colon needs an
                // "I:" before it.
                if (auto colon = v.find(':'); colon != std::string::npos && colon > 0
                    && v.find_first_not_of("0123456789") == colon) {
                    long k = 0;
                    if (!parseLong(v.substr(0, colon), 0, maxInstances - 1, k)) {
                        error = name + ": bad instance in '" + v + "'";
                        return false;
                    }
                    sf.instance = static_cast<int>(k);
                    file = v.substr(colon + 1);
                }
                splitBlock(file, sf.file, sf.block);
                if (sf.file.empty()) {
                    error = name + " wants [I:]FILE[@BLOCK]";
                    return false;
                }
                // Plug-in state loads go to the same loadStates list as ordinary loads and are
                // told apart by pluginOwn.
                sf.pluginOwn = name == "--load-plugin-state";
                (name == "--save-state" ? o.saveStates : o.loadStates).push_back(sf);
            } else if (name == "--audio-out") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // [I:]FILE, the instance read as --load-state reads it.
                AudioOut ao;
                ao.file = v;
                // The same digits-then-colon prefix rule as the state files, with no block.
                if (auto colon = v.find(':'); colon != std::string::npos && colon > 0
                    && v.find_first_not_of("0123456789") == colon) {
                    long k = 0;
                    if (!parseLong(v.substr(0, colon), 0, maxInstances - 1, k)) {
                        error = "--audio-out: bad instance in '" + v + "'";
                        return false;
                    }
                    ao.instance = static_cast<int>(k);
                    ao.file = v.substr(colon + 1);
                }
                if (ao.file.empty()) {
                    error = "--audio-out wants [I:]FILE";
                    return false;
                }
                // An instance's output goes to one file: a second name for it is a slip.
                if (std::any_of(o.audioOuts.begin(), o.audioOuts.end(),
                                [&ao](const AudioOut& x) { return x.instance == ao.instance; })) {
                    error = "--audio-out: instance " + std::to_string(ao.instance) + " is given twice";
                    return false;
                }
                o.audioOuts.push_back(ao);
            } else if (name == "--file-instance") {
                if (!takeValue(args, i, name, inlineValue, v, error))
                    return false;
                // Accepts 'all' as well as an index; the index is checked against --instances
                // after all arguments are read.
                if (!parseInstance(v, o.fileInstance)) {
                    error = "--file-instance wants an instance index or 'all', not '" + v + "'";
                    return false;
                }
            } else {
                error = "unknown option '" + name + "'";
                return false;
            }
            continue;
        }
        // A single dash followed by anything but a hex digit is an unknown option. "-1" or "-a"
        // passes on, to be read as the bundle or as an event.
        if (!optionsEnded && a.size() > 1 && a[0] == '-' && hexDigit(a[1]) < 0) {
            error = "unknown option '" + a + "'";
            return false;
        }

        // The first positional argument is the bundle, whatever it looks like.
        if (!haveBundle) {
            o.bundle = a;
            haveBundle = true;
            continue;
        }

        // An event: [I/][B[+S]:]HEX
        RawEvent e;
        e.text = a;
        std::string hex = a;
        bool addressed = false;
        // Text before the first colon is the address "[I/][B[+S]]" and the rest is hex: "1/4+10:90
        // 43 64" gives instance 1, block 4, sample 10. An empty block part, as in "+5:90 43 64",
        // leaves block 0.
        if (auto colon = a.find(':'); colon != std::string::npos) {
            addressed = true;
            std::string where = a.substr(0, colon);
            hex = a.substr(colon + 1);
            if (auto slash = where.find('/'); slash != std::string::npos) {
                if (!parseInstance(where.substr(0, slash), e.instance)) {
                    error = "bad instance in event '" + a + "' (a number from 0 or 'all')";
                    return false;
                }
                where = where.substr(slash + 1);
            }
            std::string blockText = where;
            if (auto plus = where.find('+'); plus != std::string::npos) {
                blockText = where.substr(0, plus);
                long s = 0;
                // Any offset up to 65535 is taken here; it is checked against the final block size
                // once all options are in.
                if (!parseLong(where.substr(plus + 1), 0, 65535, s)) {
                    error = "bad sample offset in event '" + a + "'";
                    return false;
                }
                e.sample = static_cast<int>(s);
            }
            if (!blockText.empty() && !parseLong(blockText, 0, maxBlocks - 1, e.block)) {
                error = "bad block index in event '" + a + "'";
                return false;
            }
        } else if (auto slash = a.find('/'); slash != std::string::npos) {
            addressed = true;
            hex = a.substr(slash + 1);
            if (!parseInstance(a.substr(0, slash), e.instance)) {
                error = "bad instance in event '" + a + "' (a number from 0 or 'all')";
                return false;
            }
        }
        // parseHex refuses empty hex, so e.bytes[0] below always exists.
        if (!parseHex(hex, e.bytes, error))
            return false;
        // Unquoted "90 43 64" arrives as three arguments: data bytes with no
        // address of their own belong to the event before them.
        if (!addressed && e.bytes[0] < 0x80 && !raw.empty()) {
            raw.back().bytes.insert(raw.back().bytes.end(), e.bytes.begin(), e.bytes.end());
            raw.back().text += " " + a;
            continue;
        }
        raw.push_back(std::move(e));
    }

    // Help returns before the bundle check, so "-h" alone succeeds.
    if (o.help) {
        out = std::move(o);
        return true;
    }
    if (!haveBundle) {
        error = "no bundle given";
        return false;
    }

    // These checks wait until here because --instances, --block and --blocks may come after the
    // events they bound.
    for (auto& r : raw) {
        if (r.instance != allInstances && r.instance >= o.instances) {
            error = "event '" + r.text + "' is addressed to instance " + std::to_string(r.instance)
                  + ", but there " + (o.instances == 1 ? "is 1 instance" : "are " + std::to_string(o.instances) + " instances");
            return false;
        }
        if (r.sample >= o.blockSize) {
            error = "event '" + r.text + "' lies at sample " + std::to_string(r.sample)
                  + ", outside a block of " + std::to_string(o.blockSize);
            return false;
        }
        // Only when --blocks was given. Without it, blocksToProcess grows the block count to cover
        // the last event.
        if (o.blocks && r.block >= *o.blocks) {
            error = "event '" + r.text + "' lies in block " + std::to_string(r.block)
                  + ", past the " + std::to_string(*o.blocks) + " blocks asked for";
            return false;
        }
        std::vector<std::vector<std::uint8_t>> messages;
        std::string why;
        if (!splitMessages(r.bytes, messages, why)) {
            error = "event '" + r.text + "': " + why;
            return false;
        }
        // Every message of one argument shares its instance, block and sample, kept in the order
        // written.
        for (auto& m : messages)
            o.events.push_back(Event{r.instance, r.block, r.sample, std::move(m)});
    }
    if (o.fileInstance != allInstances && o.fileInstance >= o.instances) {
        error = "--file-instance " + std::to_string(o.fileInstance) + " is not one of the "
              + std::to_string(o.instances) + " instance(s)";
        return false;
    }
    // State files name instances by number only, never 'all', so the bound test needs no 'all'
    // case.
    for (const auto* list : { &o.loadStates, &o.saveStates })
        for (const auto& sf : *list)
            if (sf.instance >= o.instances) {
                error = "state file '" + sf.file + "': instance " + std::to_string(sf.instance) + " is not one of the "
                      + std::to_string(o.instances) + " instance(s)";
                return false;
            }
    // Returns true, with error set, for an index at or past the instance count; 'all' passes.
    const auto notAnInstance = [&](const char* option, int instance) {
        if (instance == allInstances || instance < o.instances)
            return false;
        error = std::string(option) + ": instance " + std::to_string(instance) + " is not one of the "
              + std::to_string(o.instances) + " instance(s)";
        return true;
    };
    for (const auto& ao : o.audioOuts)
        if (notAnInstance("--audio-out", ao.instance))
            return false;
    for (const auto& ps : o.params)
        if (notAnInstance("--param", ps.instance))
            return false;
    for (const auto& a : o.automations)
        if (notAnInstance("--automate", a.instance))
            return false;
    for (const auto& r : o.paramReads)
        if (notAnInstance("--read-param", r.instance))
            return false;
    for (const auto& b : o.bypasses)
        if (notAnInstance("--bypass", b.instance))
            return false;
    // A wait watches a single instance's events or state, so 'all' is refused before the bound
    // test.
    for (const auto& w : o.outWaits)
        if (w.instance == allInstances) {
            error = "--wait-out: one instance, not 'all'";
            return false;
        } else if (notAnInstance("--wait-out", w.instance)) {
            return false;
        }
    for (const auto& w : o.stateWaits)
        if (w.instance == allInstances) {
            error = "--wait-state: one instance, not 'all'";
            return false;
        } else if (notAnInstance("--wait-state", w.instance)) {
            return false;
        }
    if (o.speed != 1.0 && !o.realtime) {
        error = "--speed needs --realtime";
        return false;
    }
    // The message names --reopen only when no screenshot of either kind was asked for.
    if ((!o.screenshot.empty() || !o.screenshotsAt.empty() || o.reopen > 0) && !o.editorSeconds) {
        error = std::string(o.screenshot.empty() && o.screenshotsAt.empty() ? "--reopen" : "--screenshot")
              + " needs --editor";
        return false;
    }

    out = std::move(o);
    return true;
}

// The text is a string literal, so the pointer stays valid for the program's whole run.
const char* usage()
{
    return
R"(usage: quorvel_host [options] BUNDLE.vst3 [EVENT...]

Loads a VST3 bundle, prints what a host sees of it, plays MIDI events through
one or more instances in this process and prints every MIDI event they send.

options:
  --instances N       instances of the bundle to load (1 to 64, default 1)
  --rate HZ           sample rate (default 48000)
  --block N           block size in samples (default 512)
  --blocks N          blocks to process (default: one past the last event's block)
  --midi-file FILE    also play the events of a standard MIDI file, timed by its
                      tempo map (may be given more than once)
  --file-instance I   instance that receives the file's events, or 'all' (default 0)
  --audio-out [I:]FILE
                      write instance I's (default 0) audio output to FILE as
                      raw 32-bit floats in the machine's byte order, channels
                      interleaved (once per instance; digits and ':' beginning
                      FILE name an instance: a file named so is given with an
                      I: before it)
  --audio-in FILE     feed FILE into instance 0's audio input, block by block
                      at the sample rate, then silence: raw 32-bit floats
                      (the machine's byte order, the instance's input channels
                      interleaved, as --audio-out writes them) or a WAV file
                      (1 or 2 channels at the sample rate); without --blocks
                      as many blocks as the file and the events need, then
                      more until instance 0's output falls under -80 dB (at
                      most 20 s more), so that the notes made of the input end
  --editor SECONDS    open instance 0's editor in a window (needs an X display;
                      without DISPLAY the program opens none, not even ":0")
                      and keep it open that long while the blocks play
  --reopen N          then close it and open it again N times (default 0)
  --screenshot FILE[@B]
                      save a PNG of the editor's window, first opening, or
                      before block B while it is open (needs imagemagick's
                      import; may be given once per block)
  --pause B:SECONDS   before block B, wait that long in real time with no block
                      processed, as a silent host does (may be given more than once)
  --wait-file B:FILE  before block B (and before its pauses), print 'waiting for
                      FILE' and keep the message loop running until FILE exists,
                      at most 600 s: another program can work the editor meanwhile
  --wait-state [I/]NAME=VALUE@B[:SECONDS]
                      before block B (after its --wait-file, before its pauses),
                      keep the message loop running until instance I's own
                      state (what the plug-in stores, as --save-state saves it)
                      holds the attribute NAME with the text VALUE, at most
                      SECONDS (default 60, at most 600): what the plug-in does
                      in its own time, on its own message thread
  --wait-out [I/]HEX@B[:SECONDS]
                      before block B (after its --wait-state, before its
                      pauses), play blocks with no events of their own, at
                      the pace of the sample rate with the message loop
                      running, until instance I sends an event whose bytes
                      begin with the hex digits HEX ('9': a note-on of any
                      channel), at most SECONDS (default 60, at most 600):
                      what the plug-in queues in its own time, on a timer of
                      its message thread, comes out so; their events are
                      printed as block B's
  --end-file FILE     before each block, end the blocks once FILE exists, and
                      with them what was asked for before later blocks (the
                      blocks asked for still bound them): another program says
                      when it has seen enough of a session
  --wait-bursts B     before block B (after its --wait-file), keep the message
                      loop running until every burst of --automate begun
                      before it has ended
  --params            print instance 0's parameters: index, name, value, range
                      (after the states of --load-state, as a host reads them)
  --param [I/]NAME=VALUE[@B]
                      set a parameter of instance I (default 0; 'all') before
                      block B (default 0), in its own units: a choice's index,
                      0 or 1, or the integer (may be given more than once); a
                      value outside the parameter's range is refused; B
                      the number of blocks: after the last block, right
                      before --save-state, with no message loop in between;
                      a later B is refused
  --bypass [I/]0|1[@B]
                      switch the host's bypass of instance I (default 0;
                      'all') on (1) or off (0) before block B (default 0):
                      the parameter the plug-in marks as its bypass, as a
                      host's bypass button sets it (may be given more than once)
  --automate [I/]NAME@B:SECONDS[:MICROSECONDS]
                      from before block B on, a thread of the host's own (not
                      the message thread) sets a parameter of instance I
                      (default 0; 'all') to random values of its range, one
                      every MICROSECONDS (default 100), for SECONDS, while the
                      blocks play (may be given more than once)
  --read-param [I/]NAME@B
                      print a parameter as the host reads it back before block B
  --load-state [I:]FILE[@B]
                      load a saved state into instance I (default 0) before it
                      plays, or before block B while it plays, as a host
                      recalling a project does: what --save-state writes;
                      anything else, which JUCE's VST3 hosting would drop
                      unseen, is refused
  --load-plugin-state [I:]FILE[@B]
                      the same with the plug-in's own state: FILE holds what
                      the plug-in itself stores (not what --save-state
                      writes); XML text is handed over as JUCE plug-ins keep XML
  --save-state [I:]FILE[@B]
                      save instance I's state after the last block, or before
                      block B
                      (@ and digits ending a FILE, a screenshot's too, name a
                      block: a file named so is given with an @B after it)
  --realtime          play the blocks at the pace of the sample rate, running
                      the message loop in between, as a host playing to an
                      audio device does, and print each block's events at once
  --speed FACTOR      with --realtime, the blocks come FACTOR times as fast as
                      the sample rate asks (0.1 to 100): a plug-in's timer then
                      comes FACTOR times fewer blocks apart, as when it slows
  --audio-thread      process the blocks on a thread of their own, as a host's
                      audio thread, with the message loop running here meanwhile
  --transport         give the instances a play head of the host's, one
                      timeline for all: playing from sample 0, a block further
                      with each block processed (--wait-out's too), 120 BPM,
                      4/4; without it they get none (not playing, at 0)
  --block-times       after the last block, print how long the plug-ins'
                      processBlock calls took: median, 99.9th percentile and
                      longest, in microseconds, beside a block's duration
  --report FILE       write this program's own output to FILE instead of
                      standard output, which is left to the plug-ins
  --info              print what the host sees and stop
  -h, --help          this text

EVENT is [I/][B[+S]:]HEX
  I    instance index from 0, or 'all' (default 0)
  B    block index from 0 (default 0); S sample offset inside the block (default 0)
  HEX  bytes as two hex digits each, blanks or commas between them allowed:
       '90 43 64', '904364', '0/2:80,43,00'. One argument may hold several
       messages; an argument of data bytes alone continues the one before it,
       so 90 43 64 unquoted is one note-on.

output lines:
  out I/B+S: HEX      one per MIDI event an instance sent in block B at sample S
  editor I: W x H     the size of the editor, at each opening
  x error handler I: kept     after each opening: the host's X error handler
                      is still in place ("replaced" when the plug-in set its own)
  screenshot: FILE    the screenshot was written
  waiting for FILE    a --wait-file began (written at once, not buffered)
  state I/B: NAME holds VALUE
                      a --wait-state ended as it waited for
  sent I/B: HEX after N blocks
                      a --wait-out ended as it waited for
  bypass I/B: on      the host's bypass set before block B (or "off")
  param I: N NAME = V (MIN..MAX, default D)   with --params
  param I/B: NAME = V  a parameter set before block B
  param I/B: NAME reads V   --read-param: the value in the parameter's own units
  automation I/B: NAME set N times, last V
                      a burst of --automate ended before block B (or after
                      the last block); V in the parameter's own units
  state I: loaded FILE / saved FILE (N bytes)
                      (a plug-in's own state: "plug-in state I: loaded FILE";
                      before a block B: "state I/B: ...")
  audio in: ...       the output did not fall silent within 20 s of the input's end
  processed ...       the number of blocks and events, last

exit status: 0 done, 1 bundle missing, invalid or failing (a --wait-state whose
value never came, or a --wait-out whose event never came, included), 2 bad
arguments
)";
}

} // namespace qhost
