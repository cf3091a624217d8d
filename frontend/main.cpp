/*
 * Passes the command line to the stream command or the archiver and returns its status.
 */
#include "frontend/archiver.h"
#include "frontend/stream_command.h"

int main(int argc, char** argv) {
  if (nuvok::isStreamCommand(argc, argv)) return nuvok::runStreamCommand(argc, argv);
  return nuvok::runArchiver(argc, argv);
}
