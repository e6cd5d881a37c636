/*
 * Loads, publishes and restores the terminal firmware. Both ways of publishing meet in
 * publishLocked, which first swaps the pointer that readers see and then rewrites the state file.
 * At start-up restoreFrom reads that file and loads the named image through the same checks as a
 * publication by path. Readers only copy a shared pointer, so they do not wait for disk work.
 */
#include "httpapi/terminal/firmware_state.h"

#include <system_error>

#include "util/files.h"
#include "util/log.h"
#include "util/text.h"

namespace httpapi {
namespace {

std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

std::string pathError(const std::filesystem::path& path, const std::error_code& ec) {
  return path.string() + ": " + ec.message();
}

}  // namespace

util::Result<firmwareImage> loadFirmwareFile(std::string_view typed) {
  namespace fs = std::filesystem;
  // Trims blanks outside the quotes, then the quotes, then blanks inside them: ' " C:\fw.bin " '
  // becomes 'C:\fw.bin'.
  std::string_view trimmed = util::trimSpace(trimQuotes(util::trimSpace(typed)));
  if (trimmed.empty()) return util::Error("informe o caminho do arquivo .bin");
  if (auto whole = util::checkPathText(trimmed); !whole) return whole.error();
  if (!util::equalFoldASCII(util::fileExtension(trimmed), ".bin")) return util::Error("o arquivo precisa ter a extensao .bin");
  std::error_code ec;
  fs::path path = fs::absolute(util::pathFromUTF8(trimmed), ec);
  if (ec) return util::Error(pathError(util::pathFromUTF8(trimmed), ec));
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    // A missing file may be reported by its status alone, so an error code is supplied to give the
    // message a reason.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return util::Error("nao foi possivel acessar o arquivo: " + pathError(path, ec));
  }
  if (fs::is_directory(status)) return util::Error("o caminho informado e uma pasta");
  // Refuses an oversized file before reading it, with its real size in the message. A failure to
  // get the size is passed over, as the read below is bounded anyway.
  if (fs::is_regular_file(status)) {
    auto size = static_cast<int64_t>(fs::file_size(path, ec));
    if (!ec && size > maxFirmwareSize) return util::Error(firmwareTooLargeMessage(size));
  }
  // One byte above the limit is enough for parseFirmware to see that a file is too long, even one
  // that grew after the size check.
  auto bytes = util::readFileAtMost(path, static_cast<size_t>(maxFirmwareSize) + 1);
  if (!bytes) return util::Error("nao foi possivel ler o arquivo: " + bytes.error().text());
  auto image = parseFirmware(path.string(), std::move(*bytes));
  if (image) image->PublishedAt = util::toLocal(util::now());
  return image;
}

void firmwareState::restoreFrom(const std::filesystem::path& importDirectory) {
  if (importDirectory.empty()) return;
  // Set before any of the early returns, so later publications are recorded even when there is
  // nothing to restore. For "data/imports" the file is "data/firmware.json".
  file_ = importDirectory.parent_path() / "firmware.json";
  auto content = util::readFileAtMost(file_, 1 << 20);
  if (!content) return;
  firmwarePath state;
  // A withdrawal leaves "{}", which decodes to an empty path and restores nothing.
  if (!json::decode(*content, state, {.refuseUnknownMembers = false}) || state.path.empty()) return;
  auto image = loadFirmwareFile(state.path);
  // The state file is left as it is, so an image that is only temporarily out of reach can come
  // back at a later start.
  if (!image) {
    util::logf("firmware publicado indisponivel ({}): {}", state.path, image.error().text());
    return;
  }
  util::logf("firmware do leitor restaurado: {} ({})", image->Path, image->ID);
  // Sets the pointer directly instead of calling publish, since the state file already names this
  // image.
  std::unique_lock lock(mu_);
  image_ = std::make_shared<const firmwareImage>(std::move(*image));
}

firmwareState::Image firmwareState::get() const {
  std::shared_lock lock(mu_);
  return image_;
}

void firmwareState::publish(Image image) {
  std::lock_guard publication(publishing_);
  publishLocked(std::move(image));
}

util::Result<firmwareState::Image> firmwareState::publishUpload(firmwareImage image) {
  // Held from before the file write: every upload goes to the same "firmware.bin", and two at once
  // could leave one image's bytes on disk and the other in force.
  std::lock_guard publication(publishing_);
  if (!file_.empty()) {
    std::error_code ec;
    auto target = std::filesystem::absolute(file_.parent_path() / "firmware.bin", ec);
    if (ec) return util::Error(pathError(file_.parent_path() / "firmware.bin", ec));
    if (auto written = util::writeFileAtomic(target, *image.data); !written) return written.error();
    // Must be set before publishing, because persist writes this path to the state file.
    image.Path = target.string();
  }
  auto published = std::make_shared<const firmwareImage>(std::move(image));
  publishLocked(published);
  return published;
}

// The caller holds publishing_. mu_ is released before persist, so terminals asking for the image
// are not held up by the disk.
void firmwareState::publishLocked(Image image) {
  {
    std::unique_lock lock(mu_);
    image_ = image;
  }
  persist(image.get());
}

void firmwareState::persist(const firmwareImage* image) {
  if (file_.empty()) return;
  std::string content = image != nullptr ? json::encode(firmwarePath{image->Path}) : "{}";
  // A failed write is only logged: the new image stays in force, but a restart would go by the old
  // state file.
  if (auto written = util::writeFileAtomic(file_, content); !written) {
    util::logf("persist firmware state: {}", written.error().text());
  }
}

}  // namespace httpapi
