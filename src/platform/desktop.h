#pragma once
// The desktop side of the program, for the shortcuts: elevation, message boxes, the browser, and a quick
// look at whether the local server answers HTTP.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The fixed installation layout the desktop actions recognise: C:\Vantelora\Vantelora.exe with its
// uninstaller unins000.exe on Windows; /opt/vantelora/vantelora with uninstall on Linux.
struct InstalledLayout {
  std::filesystem::path executable;
  std::string uninstallerName;  // in the executable's folder
};
InstalledLayout installedLayout();

// The process may do what needs an administrator: its token is elevated (Windows), its effective user
// is root (Linux).
bool isElevated();

// Starts executable with arguments again as an administrator, through the system's prompt: the shell's
// "runas" on Windows, which does not wait for it; pkexec on Linux, which does. False when the prompt was
// declined or could not be shown.
bool relaunchElevated(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory);

enum class MessageKind { info, error };

// A dialog with the caption "Vantelora", brought to the foreground; returns when it is closed. Linux
// shows it with zenity when a display is there, and otherwise writes the text on standard error.
void messageBox(std::string_view text, MessageKind kind);

// Starts program without waiting, as a double-click would: through the shell on Windows, which asks for
// the elevation that the program's manifest requires (the uninstaller's does). False when it could not
// be started.
bool openProgram(const std::filesystem::path& program);

// The desktop paths show dialogs, never console text: a console window opened for this process alone
// (a start from a shortcut, on Windows) is closed, while a console shared with a shell stays.
void leaveOwnConsole();

// Opens url in the default browser (rundll32's url.dll handler, xdg-open), without waiting; failures
// are ignored.
void openBrowser(const std::string& url);

// One GET of http://127.0.0.1:<port><path>: true when an HTTP answer of any status starts arriving
// within timeout. The answer itself is not read.
bool httpAnswers(std::string_view port, std::string_view path, std::chrono::milliseconds timeout);

}  // namespace platform
