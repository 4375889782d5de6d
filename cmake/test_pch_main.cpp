// The program that compiles the test programs' shared precompiled header; it has no tests.
