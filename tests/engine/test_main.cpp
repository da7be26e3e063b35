// Test main of the engine: starts the toolkit's base layer, which queues the
// engine's notification events (no window, no display needed).

#include <gtest/gtest.h>

#include <wx/init.h>
#include <wx/log.h>

namespace {

// A failed toolkit assertion is a test failure, not a box on the screen.
void ReportAssertion(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assertion \"" << cond.utf8_str() << "\" failed in "
                                        << func.utf8_str() << ": " << msg.utf8_str();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  wxInitialize();
  wxSetAssertHandler(ReportAssertion);
  delete wxLog::SetActiveTarget(new wxLogStderr);
  const int result = RUN_ALL_TESTS();
  wxUninitialize();
  return result;
}
