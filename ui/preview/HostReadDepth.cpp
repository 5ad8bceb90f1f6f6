/*
 * Keeps one counter in a function-local static and hands it out by reference.
 */
#include "ui/preview/HostReadDepth.h"

int& HostReadDepth()
{
    static int depth = 0;
    return depth;
}
