#pragma once
// The JPEG library's error manager for a decode or a header read in this
// process: the library's fatal errors jump back to the caller instead of
// ending the process, and its messages go where the caller says.
//
// The order matters: gUseJpegErrors, then setjmp(errors.failed), and only
// then jpeg_create_decompress, whose own failures jump too. Between the
// setjmp and the jump no object with a destructor may live (a jump passes
// over it). After a jump, jpeg_destroy_decompress frees what was created.

#include <csetjmp>
#include <cstdio>
// After <cstdio>: the JPEG library's header uses FILE and size_t.
#include <jpeglib.h>

struct gJpegErrors
{
    jpeg_error_mgr library; // first: the library's pointer to it is one to this
    std::jmp_buf failed;
};

// Makes `errors` the error manager of `info`, which must be zeroed (as
// `jpeg_decompress_struct info{}` is) and not yet created. The library's
// warnings and traces go to `onMessage`, when given, or nowhere.
void gUseJpegErrors(jpeg_decompress_struct* info, gJpegErrors* errors,
                    void (*onMessage)(j_common_ptr info, int level) = nullptr);
