// Includes a header of a library that upper_c does not declare.
#include "lower/b/b.h"
#include "upper/d/d.h"
