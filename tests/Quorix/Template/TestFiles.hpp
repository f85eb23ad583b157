// The template tests' file helpers are the shared ones (support/Files.hpp); this name stays for
// the tests that still include it.
#pragma once

#include "support/Files.hpp"
