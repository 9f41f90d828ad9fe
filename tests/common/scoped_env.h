#pragma once
// An environment variable set for the life of the object, then put back as it
// was (or removed when it was not set).

#include <cstdlib>
#include <optional>
#include <string>

class Scoped_env
{
public:
    Scoped_env(const char* name, const std::string& value) : name(name)
    {
        if (const char* v = std::getenv(name))
            old = v;
        setenv(name, value.c_str(), 1);
    }
    ~Scoped_env()
    {
        if (old)
            setenv(name, old->c_str(), 1);
        else
            unsetenv(name);
    }
    Scoped_env(const Scoped_env&) = delete;
    Scoped_env& operator=(const Scoped_env&) = delete;

private:
    const char* name;
    std::optional<std::string> old;
};
