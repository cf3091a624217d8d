/*
 * Passes the command line to runArchiver, whose result becomes the exit status.
 */
#include "frontend/archiver.h"

int main(int argc, char** argv) { return nuvok::runArchiver(argc, argv); }
