// The data object of the shared-data fixture library, and what its reader plug-in answers.
#ifndef SCHED_LINK_TESTS_SHARED_DATA_LIBRARY_H
#define SCHED_LINK_TESTS_SHARED_DATA_LIBRARY_H

struct __attribute__((visibility("default"))) Shared_point {
    Shared_point(int x_, int y_);
    int x;
    int y;
};

// (-1, -1) once the library has started.
extern __attribute__((visibility("default"))) const Shared_point link_shared_point;

// The reader plug-in's view of that object.
extern "C" const Shared_point* link_reader_point();

#endif
