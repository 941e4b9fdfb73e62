#include "core/kelpix.h"

int main(int argc, char** argv) { return kelpix_main(argc, argv); }
