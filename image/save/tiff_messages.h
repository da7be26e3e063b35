#pragma once
// Messages of the TIFF library in the program's process.

// Installs the TIFF library's warning and error handlers (once per process;
// later calls do nothing): the save installs them before it asks that
// library for the rows per strip of the saved picture, all the save asks
// of it. The library answers a question on a tag it does not know with an
// "Internal error, unknown tag": those answers are dropped. Other errors go
// to the program's log as errors, warnings to its debug log.
void gInstallTiffMessageHandlers();

// While one lives on a thread, the TIFF library's errors on that thread go to
// the debug log only: the save that writes the file reports its failure
// itself, once and in plain words, instead of a box of the library's text
// before it.
class gTiffErrorsReportedByCaller
{
public:
    gTiffErrorsReportedByCaller();
    ~gTiffErrorsReportedByCaller();
    gTiffErrorsReportedByCaller(const gTiffErrorsReportedByCaller&) = delete;
    gTiffErrorsReportedByCaller& operator=(const gTiffErrorsReportedByCaller&) = delete;
};
