/*
 * Hands both arguments to QuillmarkEntry::main, whose result is the exit status.
 */
#include "app/QuillmarkEntry.h"

int main(int argc, char** argv)
{
    return QuillmarkEntry::main(argc, argv);
}
