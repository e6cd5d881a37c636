/*
 * Passes the command line unchanged to host::run, whose result becomes the exit status.
 */
#include "host/entry.h"

int main(int argc, char** argv) { return host::run(argc, argv); }
