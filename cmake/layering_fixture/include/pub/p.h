#pragma once
#include "pub/q.h"
#include "lower/a/iface.h"
#include <vector>
