/*
 * Hands the command line to cli::mrvgen_main and returns its result as exit status.
 */
#include "cli/mrvgen.h"

int main(int argc, char** argv) { return cli::mrvgen_main(argc, argv); }
