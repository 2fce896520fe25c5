// Writes the seeds of odm_fuzz_scan_blob into the folder given as the argument.
#include "fuzz/FuzzSupport.h"
#include "fuzz/ScanBlobInput.h"

int main(int argc, char** argv) { return ODM::writeSeeds(argc, argv, ODM::scanBlobSeeds()); }
