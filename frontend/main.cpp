/*
 * Passes argc and argv on; TabrixPCMain's result becomes the exit status.
 */
#include "TabrixPC_Main.h"

int main(int argc, char** argv) { return TabrixPCMain(argc, argv); }
