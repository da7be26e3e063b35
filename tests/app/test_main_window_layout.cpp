// The main window's size and place: at its starting size every control has
// the room it asks for, the window lies wholly on its display, and starting
// the real program prints no toolkit warning, on a bare display server and
// under a window manager.

#include "app/main_dialog.h"
#include "app/main_window_rules.h"
#include "app/settings.h"
#include "tests/app/photo_fixture.h"
#include "tests/app/program_screen.h"
#include "tests/app/started_program.h"
#include "tests/app/x11_windows.h"
#include "tests/support/display.h"
#include "tests/support/standard_error_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_driving.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/display.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <FreeImage.h>

namespace
{
using testsupport::LinkFilmPack;
using testsupport::PumpUntil;

// --- Sizes and places without a display --------------------------------------

TEST(FrameSize, NeverBelowTheLayoutUnlessTheDisplayIsSmaller)
{
    const wxRect laptop(0, 27, 1366, 741); // 1366 x 768 less a top panel
    struct Case
    {
        wxSize layout;
        wxRect area;
        wxSize minimum;
        wxRect start;
        const char* why;
    } cases[] = {
        {{900, 600}, laptop, {900, 600}, {171, 57, 1024, 680}, "a small layout opens at the preferred size"},
        {{1100, 700}, laptop, {1100, 700}, {133, 47, 1100, 700}, "the layout wins over the preferred size"},
        {{1100, 700}, {1366, 0, 1920, 1080}, {1100, 700}, {1776, 190, 1100, 700}, "centred on its own display"},
        {{1100, 700}, {0, 0, 1024, 600}, {1024, 600}, {0, 0, 1024, 600}, "a display too small is filled"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(gMinimumFrameSize(c.layout, c.area), c.minimum) << c.why;
        EXPECT_EQ(gStartingFrameRect(c.layout, wxSize(1024, 680), c.area), c.start) << c.why;
    }
}

// Once shown, a window manager's frame may leave the inside short in one
// direction only (its title bar takes height, hardly any width): the frame
// grows in that direction alone, and stays on the display.
TEST(FrameSize, GrowsInEachDirectionThatIsShortOnItsOwn)
{
    const wxRect laptop(0, 27, 1366, 741); // 1366 x 768 less a top panel
    struct Case
    {
        wxRect frame;
        wxSize needed;
        bool grows;
        wxRect grown;
        const char* why;
    } cases[] = {
        {{100, 50, 1024, 700}, {900, 650}, false, {}, "room in both directions"},
        {{100, 50, 1024, 650}, {1024, 650}, false, {}, "exactly the room needed"},
        {{100, 50, 1024, 600}, {900, 650}, true, {100, 50, 1024, 650}, "only the height is short"},
        {{100, 50, 800, 700}, {900, 650}, true, {100, 50, 900, 700}, "only the width is short"},
        {{100, 50, 800, 600}, {900, 650}, true, {100, 50, 900, 650}, "both are short"},
        {{200, 100, 1024, 600}, {900, 700}, true, {200, 68, 1024, 700}, "grown past the bottom, moved up"},
        {{500, 50, 800, 700}, {900, 650}, true, {466, 50, 900, 700}, "grown past the right edge, moved left"},
    };
    for (const Case& c : cases)
    {
        wxRect grown(-1, -1, -1, -1);
        EXPECT_EQ(gGrownFrameRect(c.frame, c.needed, laptop, &grown), c.grows) << c.why;
        EXPECT_EQ(grown, c.grows ? c.grown : wxRect(-1, -1, -1, -1))
            << c.why << ": " << grown.x << "," << grown.y << " " << grown.width << "x" << grown.height;
    }
}

// --- The window in this process -------------------------------------------------

// Every control shown on the screen that has less room than it asks for.
void CollectSqueezed(wxWindow* parent, std::vector<std::string>* squeezed)
{
    for (wxWindow* child : parent->GetChildren())
    {
        if (!child->IsShownOnScreen())
            continue;
        if (dynamic_cast<wxControl*>(child))
        {
            // Widths the design fixes (the film-factor field, the zoom
            // choice) count as the control's best width.
            // A single-line text field's height is GTK's own choice, and the
            // best height GTK reports for it changes with the moment it is
            // asked (27 or 42 pixels for the same field on a busy machine):
            // its width is what the layout must give.
            const wxSize size = child->GetSize(), best = child->GetEffectiveMinSize();
            const bool heightCounts = !dynamic_cast<wxTextCtrl*>(child);
            if (size.x < best.x || (heightCounts && size.y < best.y))
            {
                std::ostringstream text;
                text << wxString(child->GetClassInfo()->GetClassName()).ToStdString() << " \""
                     << child->GetLabel().ToStdString() << "\" " << size.x << "x" << size.y << " < " << best.x << "x"
                     << best.y;
                squeezed->push_back(text.str());
            }
        }
        CollectSqueezed(child, squeezed);
    }
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

class MainWindowLayout : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(LinkFilmPack());
        oldHome = wxGetenv("HOME");
        wxSetEnv("HOME", wxString::FromUTF8(home.Path("")));
        gAppSettings->SetFolder(wxString::FromUTF8(home.Path("")));
        FreeImage_Initialise(FALSE);
        window = new CMainDialog(nullptr, ID_MAIN_DIALOG, "Mezzotone");
        ASSERT_TRUE(window->initialised);
    }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        if (!oldHome.empty())
            wxSetEnv("HOME", oldHome);
        FreeImage_DeInitialise();
    }

    testsupport::TempFolder home{"mz-layout"};
    wxString oldHome;
    CMainDialog* window = nullptr;
};
} // namespace

TEST_F(MainWindowLayout, StartsWithRoomForEveryControlWhollyOnItsDisplay)
{
    ASSERT_TRUE(window->Show(true));
    const wxSize startingSize = window->GetSize();
    const wxRect area = wxDisplay(window).GetClientArea();

    for (size_t page = 0; page < window->notebook->GetPageCount(); ++page)
    {
        window->notebook->SetSelection(page);
        std::vector<std::string> squeezed;
        PumpUntil([&] {
            squeezed.clear();
            CollectSqueezed(window->mainPanel, &squeezed);
            return window->IsShownOnScreen() && window->notebook->GetPage(page)->IsShownOnScreen() && squeezed.empty();
        });
        EXPECT_TRUE(squeezed.empty()) << "page " << page << ", window " << window->GetSize().x << "x"
                                      << window->GetSize().y << ":\n"
                                      << Join(squeezed);
    }
    EXPECT_EQ(window->GetSize(), startingSize) << "the frame's size did not change once shown";
    EXPECT_TRUE(window->splitScreenCheck->IsShownOnScreen());
    EXPECT_GE(window->splitScreenCheck->GetSize().y, window->splitScreenCheck->GetBestSize().y);

    EXPECT_TRUE(area.Contains(window->GetScreenRect()))
        << "window at " << window->GetScreenRect().x << "," << window->GetScreenRect().y << " "
        << window->GetScreenRect().width << "x" << window->GetScreenRect().height << ", client area " << area.width
        << "x" << area.height;

    // The minimum is what the layout needs: a smaller size is refused.
    window->SetSize(wxSize(400, 300));
    EXPECT_GE(window->GetSize().x, window->GetMinSize().x);
    EXPECT_GE(window->GetMinSize().x, window->ClientToWindowSize(window->GetSizer()->GetMinSize()).x);
    EXPECT_GE(window->GetMinSize().y, window->ClientToWindowSize(window->GetSizer()->GetMinSize()).y);
}

// --- The real program -----------------------------------------------------------

namespace
{
const std::string kProgram = std::string(MZ_BUILD_DIR) + "/app/mezzotone";

// A display server of the test's own at a chosen screen size.
class ScreenServer
{
public:
    explicit ScreenServer(const std::string& geometry)
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            close(ends[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0)
                dup2(quiet, 2);
            const std::string fd = std::to_string(ends[1]);
            const std::string screen = geometry + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        if (child < 0)
        {
            close(ends[0]);
            return;
        }
        std::string number;
        char c;
        for (;;)
        {
            const ssize_t n = read(ends[0], &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n != 1 || c == '\n')
                break;
            number += c;
        }
        close(ends[0]);
        server = child;
        if (!number.empty())
            name = ":" + number;
    }
    ~ScreenServer()
    {
        if (server > 0)
        {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    std::string name; // empty when the server could not start

private:
    pid_t server = -1;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Installed(const std::string& command)
{
    return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

class RealProgramLayout : public testing::Test
{
protected:
    void SetUp() override
    {
        // The test program depends on the program; bash scripts/setup.sh
        // installs Xvfb.
        ASSERT_TRUE(wxFileExists(kProgram)) << kProgram << " has not been built";
        ASSERT_TRUE(Installed("Xvfb")) << "Xvfb is not installed (bash scripts/setup.sh installs it)";
    }

    // Starts the program with a photograph on a 1366 x 768 screen, checks
    // where its window lies and what it printed, and closes it.
    void StartAndCheck(const std::string& display, const std::string& screenshotName)
    {
        const std::string photo = home.Path("photo.tif");
        ASSERT_TRUE(WritePhotograph(photo, 320, 200));
        const std::string errors = home.Path("stderr.txt");
        X11Windows x11(display);
        ASSERT_TRUE(x11.IsOpen());

        StartedProgram program({{kProgram, photo}, home.Path(""), display, errors});
        ASSERT_TRUE(program.Started());
        const std::string title = "Mezzotone - photo.tif";
        ASSERT_TRUE(MainWindowShown(x11, title)) << ReadAll(errors);
        // What the first moments on the screen do to the window is over once
        // the program has rendered the photograph and says "Ready".
        ScreenCheck screen;
        ASSERT_TRUE(WaitFor([&] { return screen.Take(x11, title) && screen.StatusIsReady(); }))
            << "status text width: " << screen.statusWidth << " (\"Ready\": " << ReadyWidth() << ")";

        int x = 0, y = 0, width = 0, height = 0;
        int areaX = 0, areaY = 0, areaWidth = 0, areaHeight = 0;
        ASSERT_TRUE(x11.WorkArea(&areaX, &areaY, &areaWidth, &areaHeight));
        ASSERT_TRUE(x11.WindowRect(title, &x, &y, &width, &height));
        const wxRect area(areaX, areaY, areaWidth, areaHeight), window(x, y, width, height);
        EXPECT_TRUE(area.Contains(window))
            << "window at " << x << "," << y << " " << width << "x" << height << ", work area " << areaX << "," << areaY
            << " " << areaWidth << "x" << areaHeight;
        // It keeps its starting width instead of shrinking to its minimum.
        EXPECT_GE(width, 1024);

        X11Windows::Screenshot shot;
        ASSERT_TRUE(x11.GrabScreen(&shot));
        const std::string folder = std::string(MZ_BUILD_DIR) + "/tests/artifacts";
        wxFileName::Mkdir(wxString::FromUTF8(folder), 0777, wxPATH_MKDIR_FULL);
        EXPECT_TRUE(X11Windows::SavePng(shot, folder + "/" + screenshotName));

        ASSERT_TRUE(x11.CloseWindow(title));
        EXPECT_EQ(program.WaitForExit(), 0);
        const std::string printed = ReadAll(errors);
        EXPECT_EQ(testsupport::ToolkitWarnings(printed), "") << "everything the program printed:\n" << printed;
    }

    testsupport::TempFolder home{"mz-layout-program"};
};
} // namespace

TEST_F(RealProgramLayout, OnABareDisplayTheWindowFitsAndNothingIsPrinted)
{
    ScreenServer server("1366x768");
    ASSERT_FALSE(server.name.empty());
    StartAndCheck(server.name, "main_window_1366x768.png");
}

TEST_F(RealProgramLayout, UnderAWindowManagerTheWindowFitsAndNothingIsPrinted)
{
    ASSERT_TRUE(Installed("openbox"))
        << "no window manager: openbox is not installed (bash scripts/setup.sh installs it)";
    ScreenServer server("1366x768");
    ASSERT_FALSE(server.name.empty());
    const std::string quiet = home.Path("openbox.txt");
    StartedProgram manager({{"openbox", "--sm-disable"}, home.Path(""), server.name, quiet});
    ASSERT_TRUE(manager.Started());
    X11Windows x11(server.name);
    ASSERT_TRUE(WaitFor([&] { return x11.HasWindowManager(); })) << ReadAll(quiet);
    StartAndCheck(server.name, "main_window_1366x768_openbox.png");
}
