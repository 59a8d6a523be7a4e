/*
 * Hands control to ostrel::run and exits with its result.
 */
#include "src/lib/assembly.hpp"

namespace {
int host_main() { return ostrel::run(); }
}  // namespace

int main() { return host_main(); }
