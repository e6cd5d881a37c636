#pragma once
// The desktop side of the program, for the shortcuts: elevation, message boxes, the browser, and a quick
// look at whether the local server answers HTTP.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The effective user is root.
bool isElevated();

// Runs executable with arguments again as root through pkexec (its authentication prompt) and waits for
// it. False when the prompt was declined or could not be shown; true when the elevated copy ran, whatever
// its own outcome.
bool relaunchElevated(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory);

enum class MessageKind { info, error };

// A dialog with the caption "Vantelora" (zenity, when a display is there); otherwise the text on
// standard error. Returns when the dialog is closed.
void messageBox(std::string_view text, MessageKind kind);

// Opens url in the default browser (xdg-open), without waiting; failures are ignored.
void openBrowser(const std::string& url);

// One GET of http://127.0.0.1:<port><path>: true when an HTTP answer of any status starts arriving
// within timeout. The answer itself is not read.
bool httpAnswers(std::string_view port, std::string_view path, std::chrono::milliseconds timeout);

}  // namespace platform
