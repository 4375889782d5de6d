// A tiny shared library for the link module's tests.
extern "C" __attribute__((visibility("default"))) int link_fixture_value() { return LINK_FIXTURE_VALUE; }
