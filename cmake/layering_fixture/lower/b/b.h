/*
 * Declares b() and, through its include, also gives includers a().
 */
#pragma once
#include "lower/a/a.h"
int b();
