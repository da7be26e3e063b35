#pragma once
// The JPEG library's error manager for a decode in this process: the
// library's fatal errors jump back to the caller instead of ending the
// process. The caller sets the jump point with setjmp(errors.failed) right
// after gCreateJpegDecompress, and holds no object with a destructor between
// the two (a jump passes over it).

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct gJpegErrors
{
    jpeg_error_mgr library; // first: the library's pointer to it is one to this
    std::jmp_buf failed;
};

// Creates `info` with `errors` as its error manager; the library's messages
// (warnings and traces) go to `onMessage`, when given, or nowhere.
void gCreateJpegDecompress(jpeg_decompress_struct* info, gJpegErrors* errors,
                           void (*onMessage)(j_common_ptr info, int level) = nullptr);
