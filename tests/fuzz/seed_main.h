#pragma once
// A plain program around a fuzz entry: it runs LLVMFuzzerTestOneInput once
// over each file named on its command line (the seeds, run by CTest).

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    int n = 0;
    for (int i = 1; i < argc; i++) {
        FILE* f = fopen(argv[i], "rb");
        if (f == nullptr) {
            fprintf(stderr, "%s: can't open\n", argv[i]);
            return 1;
        }
        std::vector<uint8_t> buf;
        int c;
        while ((c = fgetc(f)) != EOF)
            buf.push_back(static_cast<uint8_t>(c));
        fclose(f);
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
        n++;
    }
    printf("%d passed, 0 failed\n", n);
    return n > 0 ? 0 : 1;
}
