#pragma once

#include <string>

namespace testsupport
{
// Switches the process's number conventions to a decimal comma for its
// lifetime, as a user's locale would, and puts the previous ones back. The
// locale is compiled into `folder` from a few lines of source, so no such
// locale needs to be installed; Active() is false when that is not possible
// (no localedef on the machine).
class ProcessCommaLocale
{
public:
    explicit ProcessCommaLocale(const std::string& folder);
    ~ProcessCommaLocale();
    ProcessCommaLocale(const ProcessCommaLocale&) = delete;
    ProcessCommaLocale& operator=(const ProcessCommaLocale&) = delete;

    bool Active() const
    {
        return active;
    }

private:
    bool active = false;
    std::string previousNumeric;
    bool hadLocPath = false;
    std::string previousLocPath;
};
} // namespace testsupport
