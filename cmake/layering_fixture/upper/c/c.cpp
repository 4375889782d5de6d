/*
 * Defines c() as a() plus b(), calling both every time.
 */
#include "lower/b/b.h"
#include "lower/a/a.h"
#include <vector>
int c() { return a() + b(); }
