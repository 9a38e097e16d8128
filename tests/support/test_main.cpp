/*
 * Passes the command line straight on, without tests of its own.
 */
#include "tests/support/test_support.h"

int main(int argc, char** argv)
{
    return testing_support::runTestProgram(argc, argv);
}
