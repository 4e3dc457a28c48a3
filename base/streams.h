// The three standard streams of a program that may have been started with
// some of them closed.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file, socket or display connection the program opens later takes one of
// those numbers and receives its messages. Call it before anything opens a
// descriptor.
void fill_standard_streams();
