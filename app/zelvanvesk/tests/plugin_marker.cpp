// A plug-in library whose code leaves a file behind as soon as it is loaded: the program's
// test finds out with it whether plug-in code ran.
#include <cstdio>
#include <cstdlib>

namespace {

struct Marker {
    Marker()
    {
        if (const char* path = std::getenv("VESK_PLUGIN_MARKER"))
            if (std::FILE* file = std::fopen(path, "w"))
                std::fclose(file);
    }
};

const Marker marker;

} // namespace
