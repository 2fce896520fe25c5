// Writes the seeds of odm_fuzz_attribute_descriptor into the folder given as the argument.
#include "fuzz/FuzzSupport.h"
#include "fuzz/AttributeDescriptorInput.h"

int main(int argc, char** argv) { return ODM::writeSeeds(argc, argv, ODM::attributeDescriptorSeeds()); }
