/*
 * Prepares the host process, then returns the tool's run on the arguments.
 */
#include "core/host_file.h"
#include "core/kelpix.h"

int main(int argc, char** argv) {
  prepare_host_process();
  return kelpix_main(argc, argv);
}
