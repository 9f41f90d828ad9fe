#pragma once
// The blocks of MIDI events held in a seed file of the processor's fuzz
// target: runs of one length byte (its value modulo 16; 0 ends the block)
// and that many bytes, one event.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<std::vector<std::vector<unsigned char>>> Seed_blocks(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::vector<unsigned char>>> blocks(1);
    for (size_t i = 0; i < data.size();) {
        const size_t n = data[i++] % 16;
        if (n == 0) {
            blocks.emplace_back();
            continue;
        }
        const size_t len = n < data.size() - i ? n : data.size() - i;
        blocks.back().emplace_back(data.begin() + static_cast<std::ptrdiff_t>(i),
                                   data.begin() + static_cast<std::ptrdiff_t>(i + len));
        i += len;
    }
    if (blocks.back().empty())
        blocks.pop_back();
    return blocks;
}

inline std::vector<unsigned char> File_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>() };
}
