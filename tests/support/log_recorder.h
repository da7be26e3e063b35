#pragma once
// Keeps the toolkit's log messages while it lives, for tests that check what
// the program told the user.

#include <wx/log.h>

#include <string>
#include <utility>
#include <vector>

namespace testsupport
{

class LogRecorder : public wxLog
{
public:
    LogRecorder() : m_previous(wxLog::SetActiveTarget(this))
    {
    }
    ~LogRecorder() override
    {
        wxLog::SetActiveTarget(m_previous);
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<std::pair<wxLogLevel, std::string>> messages;

    // The messages logged at `level`, in order.
    std::vector<std::string> At(wxLogLevel level) const
    {
        std::vector<std::string> found;
        for (const auto& message : messages)
            if (message.first == level)
                found.push_back(message.second);
        return found;
    }

protected:
    // The message as the program gave it, without a time stamp.
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        messages.emplace_back(level, text.utf8_string());
    }

private:
    wxLog* m_previous;
};

} // namespace testsupport
