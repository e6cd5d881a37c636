// Firmware publishing for terminal updates: the administrator's endpoint (upload, publication by path,
// withdrawal) and the terminals' check and download.
#include <chrono>

#include "http/content.h"
#include "httpapi/jsonio.h"
#include "httpapi/terminal/routes.h"
#include "httpapi/terminal/state.h"
#include "util/log.h"

namespace httpapi {
namespace {

// One more byte than the largest valid image: the largest body that is read and then judged.
constexpr size_t maxFirmwareUpload = static_cast<size_t>(maxFirmwareSize) + 1;
constexpr std::chrono::seconds downloadWriteTimeout{300};  // terminals fetch over slow wireless links
// Shared by the route binding and by the check's answer, so the path a terminal is told is the
// path that is served.
constexpr std::string_view downloadPath = "/api/v1/firmware/download";

// The administrator's view of the published image. Its path is the image's file on the server,
// empty for an upload that was kept only in memory.
struct firmwareDescription {
  bool available = true;
  std::string path;
  int64_t size = 0;
  std::string md5;
  std::string sha256;
  std::string id;
  std::string project;
  std::string build_date;
  std::string build_time;
  std::string idf_version;
  util::Time published_at;
};

// The terminals' shorter view. Unlike the administrator's, its path is the download URL, so the
// server's own file location is not given out here.
struct firmwareCheckAnswer {
  bool available = true;
  std::string id;
  int64_t size = 0;
  std::string md5;
  std::string path;
};

// The answer when nothing is published, sent with status 200: having no firmware is a normal state
// for both the panel and the terminals' check.
struct firmwareUnavailable {
  bool available = false;
};

}  // namespace
}  // namespace httpapi

// A specialisation has to stand in a namespace that encloses json, which is why httpapi is closed
// above and opened again below.
template <>
struct json::Record<httpapi::firmwareDescription> {
  using R = httpapi::firmwareDescription;
  static constexpr auto fields = std::make_tuple(
      json::field("available", &R::available), json::field("path", &R::path), json::field("size", &R::size),
      json::field("md5", &R::md5), json::field("sha256", &R::sha256), json::field("id", &R::id),
      json::field("project", &R::project), json::field("build_date", &R::build_date),
      json::field("build_time", &R::build_time), json::field("idf_version", &R::idf_version),
      json::field("published_at", &R::published_at));
};

template <>
struct json::Record<httpapi::firmwareCheckAnswer> {
  using R = httpapi::firmwareCheckAnswer;
  static constexpr auto fields =
      std::make_tuple(json::field("available", &R::available), json::field("id", &R::id),
                      json::field("size", &R::size), json::field("md5", &R::md5), json::field("path", &R::path));
};

template <>
struct json::Record<httpapi::firmwareUnavailable> {
  static constexpr auto fields = std::make_tuple(json::field("available", &httpapi::firmwareUnavailable::available));
};

namespace httpapi {
namespace {

// Leaves out "available", which keeps its default of true; the state without an image is answered
// with firmwareUnavailable instead.
void writeDescription(http::Response& response, const firmwareImage& image) {
  writeJSON(response, 200,
            firmwareDescription{.path = image.Path,
                                .size = image.Size,
                                .md5 = image.MD5,
                                .sha256 = image.SHA256,
                                .id = image.ID,
                                .project = image.Project,
                                .build_date = image.BuildDate,
                                .build_time = image.BuildTime,
                                .idf_version = image.IDFVersion,
                                .published_at = image.PublishedAt});
}

void uploadFirmware(Server& server, const http::Request& request, http::Response& response) {
  // Only bodies of 1966082 bytes or more stop here. One of exactly 1966081 passes this test and is
  // refused by parseFirmware, whose limit is 1966080, so both sizes get a 400 but with different
  // messages.
  if (request.body.size() > maxFirmwareUpload) {
    writeError(response, 400, "Este arquivo é grande demais para ser uma atualização da leitora.");
    return;
  }
  // The path is empty because the bytes came in the request; publishUpload fills it in when it
  // stores the file.
  auto image = parseFirmware("", request.body);
  if (!image) {
    // The precise reason goes to the log only, while the answer is one general message. A
    // publication by path answers with the reason itself.
    util::logf("firmware recusado: {}", image.error().text());
    writeError(response, 400,
               "Este arquivo não é uma atualização válida para a leitora. Confira se escolheu o arquivo correto.");
    return;
  }
  // Set before publishing, because the image is const from then on and the download passes this
  // time to serveContent.
  image->PublishedAt = util::toLocal(util::now());
  // The image is moved away here; from this point only the published pointer may be used.
  auto published = server.terminal->firmware.publishUpload(std::move(*image));
  if (!published) {
    util::logf("save firmware upload: {}", published.error().text());
    writeError(response, 500, "Não foi possível salvar o arquivo no servidor.");
    return;
  }
  util::logf("firmware do leitor publicado por upload ({} bytes, id {})", (*published)->Size, (*published)->ID);
  writeDescription(response, **published);
}

// Publishes a file already on the server's disk. loadFirmwareFile reads it whole, so downloads are
// served from memory and later changes to the file do not reach terminals until it is published
// again.
void publishFirmwareFile(Server& server, const http::Request& request, http::Response& response) {
  firmwarePath body;
  if (!decodeJSON(response, request, body)) return;
  auto image = loadFirmwareFile(body.path);
  if (!image) {
    writeError(response, 400, image.error().text());
    return;
  }
  // The local pointer keeps this image alive and unchanged for the log and the answer, even if
  // another request publishes or withdraws in between.
  auto published = std::make_shared<const firmwareImage>(std::move(*image));
  server.terminal->firmware.publish(published);
  util::logf("firmware do leitor publicado: {} ({} bytes, id {}, md5 {})", published->Path, published->Size,
             published->ID, published->MD5);
  writeDescription(response, *published);
}

void adminFirmware(Server& server, const http::Request&, http::Response& response) {
  if (auto image = server.terminal->firmware.get()) return writeDescription(response, *image);
  writeJSON(response, 200, firmwareUnavailable{});
}

// One PUT serves two kinds of publication, told apart by the content type. A prefix test lets
// parameters follow the type; everything else, a missing header included, is read as JSON naming a
// path.
void publishFirmware(Server& server, const http::Request& request, http::Response& response) {
  if (request.header("Content-Type").starts_with("application/octet-stream")) {
    return uploadFirmware(server, request, response);
  }
  publishFirmwareFile(server, request, response);
}

// Publishing null also rewrites the state file without a path, so a restart does not bring the
// image back. The image file stays on disk, and downloads already holding the image finish with
// it.
void withdrawFirmware(Server& server, const http::Request&, http::Response& response) {
  server.terminal->firmware.publish(nullptr);
  util::logf("publicacao de firmware do leitor retirada");
  writeJSON(response, 200, firmwareUnavailable{});
}

// Lets a terminal compare id and MD5 without fetching the image. Check and download are separate
// requests, so another image may be published between the two.
void firmwareCheck(Server& server, const http::Request&, http::Response& response) {
  auto image = server.terminal->firmware.get();
  if (!image) return writeJSON(response, 200, firmwareUnavailable{});
  writeJSON(response, 200,
            firmwareCheckAnswer{
                .id = image->ID, .size = image->Size, .md5 = image->MD5, .path = std::string(downloadPath)});
}

// Takes the image once and uses that copy of the pointer throughout, so the ID and MD5 headers
// describe the very bytes sent even if a publication happens meanwhile. HEAD is bound to this
// function too.
void firmwareDownload(Server& server, const http::Request& request, http::Response& response) {
  auto image = server.terminal->firmware.get();
  if (!image) return writeError(response, 404, "nenhum firmware publicado");
  response.writeTimeout = downloadWriteTimeout;
  response.setHeader("Content-Type", "application/octet-stream");
  response.setHeader("X-Firmware-ID", image->ID);
  response.setHeader("X-Firmware-MD5", image->MD5);
  // Every image is served under the same URL, so a stored copy could be an older firmware than the
  // one in force.
  response.setHeader("Cache-Control", "no-store");
  http::serveContent(request, response, image->PublishedAt, image->data);
}

}  // namespace

// The terminals' two routes are public and the administrator's is guarded. PUT needs its own body
// limit because the default of 1048576 bytes is below the 1966080 a valid image may have.
void bindFirmwareRoutes(Server&, RouteTable& routes) {
  routes.publicRoute("/api/v1/firmware/check", {{"GET", firmwareCheck}});
  routes.publicRoute(std::string(downloadPath), {{"GET", firmwareDownload}, {"HEAD", firmwareDownload}});
  routes.guardedRoute("/api/admin/firmware",
                      {{"GET", adminFirmware}, {"PUT", publishFirmware, maxFirmwareUpload}, {"DELETE", withdrawFirmware}});
}

}  // namespace httpapi
