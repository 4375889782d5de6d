/*
 * Declares a() and includes nothing, so including it adds one name.
 */
#pragma once
int a();
