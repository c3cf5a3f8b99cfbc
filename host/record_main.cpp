/*
 * Program entry: hands the arguments to the recorder's main and returns its status.
 */
#include "host/recorder.h"

int main(int argc, char** argv)
{
    return zt5::host::recorder::main(argc, argv);
}
