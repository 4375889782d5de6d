// The model's change notifications; hosts of the public graph interface see the same class.
#pragma once

#include "qv/graph_event_handler.h"
