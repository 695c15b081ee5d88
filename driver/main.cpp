/*
 * Hands the arguments to the benchmark program and returns its status.
 */
#include "driver/palbench.hpp"

int main(int argc, char** argv) { return palbench::runPalbench(argc, argv); }
