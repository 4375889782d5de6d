#include "lower/a/tests/support.h"
