/*
 * Hands the command line to corvale::run, which never returns.
 */
#include "lib.hpp"

int main(int argc, char** argv) { corvale::run(argc, argv); }
