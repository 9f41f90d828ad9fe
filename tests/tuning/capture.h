#pragma once

#include <iostream>
#include <sstream>
#include <string>

// Collects what the code under test prints on standard output and error.
class Capture
{
public:
    Capture()
        : old_out(std::cout.rdbuf(out_.rdbuf())), old_err(std::cerr.rdbuf(err_.rdbuf()))
    {
    }
    ~Capture()
    {
        std::cout.rdbuf(old_out);
        std::cerr.rdbuf(old_err);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::string out() const { return out_.str(); }
    std::string err() const { return err_.str(); }

private:
    std::ostringstream out_, err_;
    std::streambuf* old_out;
    std::streambuf* old_err;
};
