// Test support: THREADED_TEST declares a test that starts worker threads on a small input. It is
// an ordinary TEST whose declaration also gives it the CTest label "threaded" (CMakeLists.txt reads
// the declarations), by which the ThreadSanitizer run selects it. Keep the declaration on one line.
#pragma once

#include <gtest/gtest.h>

#define THREADED_TEST(suite, name) TEST(suite, name)
