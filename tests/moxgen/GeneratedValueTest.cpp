#include <gtest/gtest.h>
#include "tests/moxgen/GenTest.h"
