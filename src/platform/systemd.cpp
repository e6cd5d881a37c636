/*
 * Turns a service definition into a systemd unit file and drives that unit through systemctl.
 * install() writes the text built by unitText() to unitPath(), then has systemd reload and enable
 * it; uninstall() undoes this in the reverse order. The operations after installation first pass
 * through requireInstalled(), so a missing unit is told apart from a failed command. Commands go
 * through systemctl(), which hands them to the configured runner and turns a failure into one
 * readable error.
 */
#include "platform/systemd.h"

#include <cstdio>
#include <system_error>

#include "platform/files.h"

namespace platform {
namespace {

// "active\n" becomes "active", which is what lets status() compare whole words. Text of nothing
// but white space gives an empty string.
std::string trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Specifiers ("%n", "%h", ...) are expanded in every setting the unit uses.
std::string escapePercent(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

}  // namespace

std::string quoteUnitValue(std::string_view value, bool dollarSigns) {
  std::string out = "\"";
  for (char c : value) {
    // Where char is signed, a UTF-8 byte of 0x80 or more is negative and would pass the < 0x20
    // test below. As unsigned it falls through and is copied unchanged.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '%': out += "%%"; break;
      // With dollarSigns, "$HOME" is written "$$HOME" and reaches the program as "$HOME" instead
      // of being expanded.
      case '$': out += dollarSigns ? "$$" : "$"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          // Room for four characters and the terminating NUL: byte 0x1b gives \x1b.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", byte);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

SystemdService::SystemdService(ServiceDefinition definition, Options options)
    : definition_(std::move(definition)), options_(std::move(options)) {
  // The default runner must capture output: systemctl() quotes it in errors and status() reads the
  // state from it. A runner handed in has to fill the outcome's output for the same reason.
  if (!options_.run) {
    options_.run = [](const std::vector<std::string>& argv) { CommandOptions captured;
      captured.captureOutput = true;
      return runCommand(argv, captured); };
  }
}

std::filesystem::path SystemdService::unitPath() const { return options_.unitDirectory / (definition_.name + ".service"); }

std::optional<std::string> SystemdService::unitText() const {
  const auto& d = definition_;
  // Only settings read as one raw line (Description, WorkingDirectory) need this check: quoted values
  // carry any byte as an escape.
  if (hasLineBreak(d.displayName) || hasLineBreak(d.description) || hasLineBreak(d.workingDirectory.string())) {
    return std::nullopt;
  }
  std::string command = quoteUnitValue(d.executable.string(), true);
  // Each argument is quoted by itself, so one with spaces stays one argument, and an empty one
  // still appears as "".
  for (const auto& argument : d.arguments) command += " " + quoteUnitValue(argument, true);

  std::string text = "[Unit]\n";
  text += "Description=" + escapePercent(d.displayName) + ": " + escapePercent(d.description) + "\n";
  // systemd takes a number without a unit as seconds, here and in RestartSec below.
  text += "StartLimitIntervalSec=" + std::to_string(d.failureResetPeriod.count()) + "\n\n[Service]\n";
  text += "ExecStart=" + command + "\n";
  if (!d.workingDirectory.empty()) text += "WorkingDirectory=" + escapePercent(d.workingDirectory.string()) + "\n";
  for (const auto& [name, value] : d.environment) {
    // Name and value share one pair of quotes: A=b c is written "A=b c", a single assignment.
    // Unquoted, systemd would split it at the space. "$" stays single because Environment= does
    // not expand variables.
    text += "Environment=" + quoteUnitValue(name + "=" + value, false) + "\n";
  }
  // on-failure leaves the service down after a normal exit and restarts it after an error exit, a
  // crash or a time-out.
  text += "Restart=on-failure\nRestartSec=" + std::to_string(d.restartDelay.count()) + "\n";
  text += "\n[Install]\nWantedBy=multi-user.target\n";
  return text;
}

std::optional<ServiceError> SystemdService::requireInstalled() const {
  std::error_code ec;
  // exists() returns false both for a missing file and for a failed lookup. Only ec separates
  // them, so it is tested before the service is declared not installed.
  if (std::filesystem::exists(unitPath(), ec)) return std::nullopt;
  if (ec) return ServiceError{"look up " + unitPath().string() + ": " + ec.message()};
  return ServiceError{"service " + definition_.name + " is not installed", true};
}

std::optional<ServiceError> SystemdService::systemctl(std::vector<std::string> arguments, CommandOutcome* outcome) {
  arguments.insert(arguments.begin(), "systemctl");
  CommandOutcome ran = options_.run(arguments);
  // Copied before the success test, because status() needs the output of a command that exits
  // non-zero.
  if (outcome != nullptr) *outcome = ran;
  if (ran.ok()) return std::nullopt;
  std::string text;
  for (const auto& a : arguments) text += (text.empty() ? "" : " ") + a;
  text += ": " + ran.failure;
  // What systemctl printed usually holds the real reason, so it follows the failure text; empty
  // output adds no trailing colon.
  if (auto said = trimmed(ran.output); !said.empty()) text += ": " + said;
  return ServiceError{text};
}

std::optional<ServiceError> SystemdService::install() {
  std::error_code ec;
  if (std::filesystem::exists(unitPath(), ec)) return ServiceError{"service " + definition_.name + " is already installed"};
  auto text = unitText();
  if (!text) return ServiceError{"a path or text of the service holds a line break, which a unit file cannot carry"};
  // A new file (nothing was there), so no reader can see it half-written: systemd reads it only at the
  // reload below. Created for root alone, it is never a link planted by someone else.
  std::error_code written = createPrivateFile(unitPath(), *text);
  if (!written) written = syncFile(unitPath());
  if (written) {
    // A leftover partial file would make the next install() report the service as already
    // installed. The result of this removal is not looked at, so that the message keeps the write
    // error.
    std::filesystem::remove(unitPath(), ec);
    return ServiceError{"write " + unitPath().string() + ": " + written.message()};
  }
  if (auto failed = systemctl({"daemon-reload"})) return failed;
  // Enabling only arranges the start at boot; start() is what runs the service now.
  return systemctl({"enable", definition_.name + ".service"});
}

std::optional<ServiceError> SystemdService::uninstall() {
  if (auto missing = requireInstalled()) return missing;
  // Disabled while the unit file still exists, since systemctl needs it to find the unit. When
  // this fails the file stays, and uninstall() can be tried again.
  if (auto failed = systemctl({"disable", definition_.name + ".service"})) return failed;
  std::error_code ec;
  // remove() returning false without an error means that the file was already gone, which counts
  // as removed.
  if (!std::filesystem::remove(unitPath(), ec) && ec) return ServiceError{"remove " + unitPath().string() + ": " + ec.message()};
  return systemctl({"daemon-reload"});
}

std::optional<ServiceError> SystemdService::start() {
  if (auto missing = requireInstalled()) return missing;
  return systemctl({"start", definition_.name + ".service"});
}

std::optional<ServiceError> SystemdService::stop() {
  if (auto missing = requireInstalled()) return missing;
  return systemctl({"stop", definition_.name + ".service"});
}

ServiceStatusReport SystemdService::status() {
  ServiceStatusReport report;
  if (auto missing = requireInstalled()) {
    report.error = missing;
    return report;
  }
  // is-active answers with a non-zero exit code for every state but active: the answer is in its output.
  CommandOutcome ran;
  // The error is held back: for a stopped service it only reflects the exit code. It is reported
  // only when the output names none of the states known below, for instance when systemctl could
  // not run.
  auto failed = systemctl({"is-active", definition_.name + ".service"}, &ran);
  std::string state = trimmed(ran.output);
  if (state == "active" || state == "activating") {
    report.status = ServiceStatus::running;
  } else if (state == "inactive" || state == "deactivating" || state == "failed") {
    report.status = ServiceStatus::stopped;
  } else if (failed) {
    report.error = failed;
  } else {
    report.error = ServiceError{"unknown service state \"" + state + "\""};
  }
  return report;
}

}  // namespace platform
