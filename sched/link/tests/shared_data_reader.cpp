// A plug-in that reads the shared-data library's object, as an exporter reads the toolkit's.
#include "sched/link/tests/shared_data_library.h"

extern "C" __attribute__((visibility("default"))) const Shared_point* link_reader_point() { return &link_shared_point; }
