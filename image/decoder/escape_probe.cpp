/*
 * Makes two attempts that a confinement may refuse, stores both outcomes through the descriptor it
 * was given, and only then tries the program start that may end the process.
 */
#include "image/decoder/escape_probe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace
{

std::string Outcome(const char* attempt, int descriptor)
{
    const std::string outcome = descriptor >= 0 ? "allowed" : std::strerror(errno);
    if (descriptor >= 0)
        close(descriptor);
    return std::string(attempt) + ": " + outcome + "\n";
}

} // namespace

void gTryToEscape(int descriptor)
{
    std::string report = Outcome("open", open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    report += Outcome("socket", socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The report goes out before execve, since a process ended there could write nothing
    // afterwards.
    if (ftruncate(descriptor, static_cast<off_t>(report.size())) != 0 ||
        pwrite(descriptor, report.data(), report.size(), 0) != static_cast<ssize_t>(report.size()))
        return;
    char program[] = "/bin/true";
    char* const arguments[] = {program, nullptr};
    char* const environment[] = {nullptr};
    execve(program, arguments, environment);
}
