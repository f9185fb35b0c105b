/*
 * Hands the command line to lib::run and returns its result.
 */
#include "app/lib.hpp"

int main(int argc, char** argv) { return lib::run(argc, argv); }
