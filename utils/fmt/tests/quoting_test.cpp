#include "quoting.hpp"

#include <gtest/gtest.h>
