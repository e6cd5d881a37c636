// Firmware publishing through the API: upload, publication by path, withdrawal, the terminals' check and
// download, and the publication surviving a restart.
#include <filesystem>
#include <fstream>
#include <string>

#include "api/api_fixture.h"
#include "json/json.h"
#include "support/esp32_image.h"

namespace api_test {
namespace {

using testsupport::Esp32Image;

// These tests publish reader firmware through the admin endpoint, either by uploading an image or
// by naming a .bin file on the server, and then look at it as a terminal does, through check and
// download. They also compare what is left on disk: an upload is stored as firmware.bin, and
// firmware.json holds the path of the published file. A restart restores the publication from
// those files. Refused or failed requests must leave the earlier state in force, so several tests
// publish first and check again after the refusals.
const HeaderList octetStream = {{"Content-Type", "application/octet-stream"}};
// One message answers several kinds of bad image; the precise reason goes to the log, where
// UploadRefusals looks for it. The accented letters are written as UTF-8 bytes.
const std::string genericRefusal =
    "Este arquivo n\xc3\xa3o \xc3\xa9 uma atualiza\xc3\xa7\xc3\xa3o v\xc3\xa1lida para a leitora. "
    "Confira se escolheu o arquivo correto.";

// Opening at the end makes tellg() give the size. A file that cannot be opened yields an empty
// string, so a missing file shows up as a failed comparison.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

class FirmwareTest : public ApiTest {
protected:
  void SetUp() override { start(withImports()); }

  // Used for the first start and for the restarts, so a restarted server gets the same import
  // directory.
  httpapi::Config withImports() {
    httpapi::Config config;
    config.ImportDirectory = (dir / "imports").string();
    return config;
  }

  // Matches any part of a line, so a test can leave out endings that vary, such as the md5 after a
  // publication by path.
  bool logged(std::string_view text) {
    for (const auto& line : logs()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// With nothing published, both descriptions still answer with available false, while the download
// is an error.
TEST_F(FirmwareTest, NothingPublished) {
  EXPECT_EQ(get("/api/admin/firmware").body, "{\"available\":false}\n");
  EXPECT_EQ(get("/api/v1/firmware/check").body, "{\"available\":false}\n");
  Reply download = get("/api/v1/firmware/download");
  EXPECT_EQ(download.status, 404);
  EXPECT_EQ(errorOf(download), "nenhum firmware publicado");
}

TEST_F(FirmwareTest, UploadIsDescribedCheckedAndDownloaded) {
  // A default Esp32Image gives the same bytes each time. That is why the size, hashes and id below
  // can be fixed text, and why other tests build the image again instead of keeping a copy.
  const std::string bytes = Esp32Image{}.bytes();
  Reply upload = call("PUT", "/api/admin/firmware", bytes, octetStream);
  ASSERT_EQ(upload.status, 200) << upload.body;
  auto described = parsed(upload).as_object();
  const std::string binPath = (dir / "firmware.bin").string();
  // The publication time is the one value that cannot be known beforehand, so it is taken from the
  // answer and put into the expected body.
  std::string publishedAt(described.at("published_at").as_string());
  // Comparing the whole text also fixes the order of the keys and the final newline.
  EXPECT_EQ(upload.body,
            "{\"available\":true,\"path\":" + json::encode(binPath) +
                ",\"size\":70000,\"md5\":\"f6be2b64cd7aca639dae9ee1f9fbd70c\","
                "\"sha256\":\"881ba7df950b8c9205972e153f2457971bd9a8813d3e5ac950caa50749711203\","
                "\"id\":\"a0a1a2a3a4a5a6a7\",\"project\":\"leitor-precos\",\"build_date\":\"Mar  1 2025\","
                "\"build_time\":\"14:05:09\",\"idf_version\":\"v5.1.2\",\"published_at\":\"" +
                publishedAt + "\"}\n");
  EXPECT_TRUE(logged("firmware do leitor publicado por upload (70000 bytes, id a0a1a2a3a4a5a6a7)"));
  EXPECT_EQ(get("/api/admin/firmware").body, upload.body);
  EXPECT_EQ(readFile(dir / "firmware.bin"), bytes);
  // Only the path is kept; the size, hashes and id are not stored here.
  EXPECT_EQ(readFile(dir / "firmware.json"), "{\"path\":" + json::encode(binPath) + "}");

  // Terminals get a shorter description, and its path is the download address, not the file's
  // place on the server.
  EXPECT_EQ(get("/api/v1/firmware/check").body,
            "{\"available\":true,\"id\":\"a0a1a2a3a4a5a6a7\",\"size\":70000,"
            "\"md5\":\"f6be2b64cd7aca639dae9ee1f9fbd70c\",\"path\":\"/api/v1/firmware/download\"}\n");

  Reply download = get("/api/v1/firmware/download");
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, bytes);
  EXPECT_EQ(download.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(download.header("Content-Length"), "70000");
  EXPECT_EQ(download.header("X-Firmware-ID"), "a0a1a2a3a4a5a6a7");
  EXPECT_EQ(download.header("X-Firmware-MD5"), "f6be2b64cd7aca639dae9ee1f9fbd70c");
  EXPECT_EQ(download.header("Cache-Control"), "no-store");
  EXPECT_EQ(download.header("Accept-Ranges"), "bytes");
  EXPECT_FALSE(download.header("Last-Modified").empty());

  // A suffix range asks for the last 100 bytes: of 70000 these are 69900 to 69999, since positions
  // count from 0 and both ends are included.
  Reply tail = get("/api/v1/firmware/download", {{"Range", "bytes=-100"}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, bytes.substr(bytes.size() - 100));
  EXPECT_EQ(tail.header("Content-Range"), "bytes 69900-69999/70000");
  EXPECT_EQ(tail.header("X-Firmware-ID"), "a0a1a2a3a4a5a6a7");

  // HEAD announces the full length without sending the content.
  Reply head = call("HEAD", "/api/v1/firmware/download");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "70000");
  EXPECT_EQ(head.body, "");

  // Sending the download's own Last-Modified back means nothing has changed since, so the answer
  // is 304 with no content.
  Reply unchanged = get("/api/v1/firmware/download", {{"If-Modified-Since", download.header("Last-Modified")}});
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.body, "");
}

TEST_F(FirmwareTest, UploadRefusals) {
  // This publication must outlast all the refusals below.
  ASSERT_EQ(call("PUT", "/api/admin/firmware", Esp32Image{}.bytes(), octetStream).status, 200);
  struct Case {
    std::string name;
    std::string body;
    std::string error;
    std::string logged;
  };
  // The partition holds 1966080 bytes and the read limit is one byte more. An image of 1966081
  // bytes is therefore read in full and refused by the image check, while 1966082 bytes exceed the
  // read limit and get the message about size. An empty logged field means that the log is not
  // checked.
  const Case cases[] = {
      {"one byte over the read limit", std::string(1966082, '\xE9'),
       "Este arquivo \xc3\xa9 grande demais para ser uma atualiza\xc3\xa7\xc3\xa3o da leitora.", ""},
      {"read and then refused", Esp32Image{.size = 1966081}.bytes(), genericRefusal,
       "firmware recusado: firmware com 1966081 bytes excede a particao OTA do leitor (1966080 bytes)"},
      {"bootloader", Esp32Image{.descriptionMagic = 0}.bytes(), genericRefusal,
       "firmware recusado: arquivo invalido: descritor do aplicativo nao encontrado"},
      {"empty", "", genericRefusal, "firmware recusado: arquivo muito pequeno"},
  };
  for (const auto& c : cases) {
    // The added parameter shows that the upload is recognised by its media type even when more
    // text follows.
    Reply reply = call("PUT", "/api/admin/firmware", c.body, {{"Content-Type", "application/octet-stream; x=1"}});
    EXPECT_EQ(reply.status, 400) << c.name;
    EXPECT_EQ(errorOf(reply), c.error) << c.name;
    if (!c.logged.empty()) {
      EXPECT_TRUE(logged(c.logged)) << c.name;
    }
  }
  // The first publication is still in force, in memory and on disk.
  EXPECT_EQ(get("/api/v1/firmware/download").body, Esp32Image{}.bytes());
  EXPECT_EQ(readFile(dir / "firmware.bin"), Esp32Image{}.bytes());
}

TEST_F(FirmwareTest, UploadThatCannotBeStoredPublishesNothing) {
  fs::create_directories(dir / "firmware.bin");  // nothing can be moved over a folder
  Reply reply = call("PUT", "/api/admin/firmware", Esp32Image{}.bytes(), octetStream);
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(errorOf(reply), "N\xc3\xa3o foi poss\xc3\xadvel salvar o arquivo no servidor.");
  EXPECT_EQ(get("/api/v1/firmware/check").body, "{\"available\":false}\n");
  // The failed move must leave neither the temporary file nor a firmware.json, which would record
  // a publication that never took place.
  EXPECT_FALSE(fs::exists(dir / "firmware.bin.tmp"));
  EXPECT_FALSE(fs::exists(dir / "firmware.json"));
}

TEST_F(FirmwareTest, PublicationByPathAndWithdrawal) {
  fs::create_directories(dir / "upload");
  // The extension is accepted in capitals. The seed 0x10 gives the id bytes 10 to 17, which sets
  // this image apart from the default one, whose id starts at a0.
  std::ofstream(dir / "upload" / "Leitor.BIN", std::ios::binary) << Esp32Image{.idSeed = 0x10}.bytes();
  const std::string path = (dir / "upload" / "Leitor.BIN").string();

  // The path is sent inside double quotes with spaces around them; the answer, the log and
  // firmware.json all show it without either.
  Reply published = call("PUT", "/api/admin/firmware", "{\"path\":" + json::encode(" \"" + path + "\" ") + "}");
  ASSERT_EQ(published.status, 200) << published.body;
  EXPECT_EQ(parsed(published).as_object().at("path"), path.c_str());
  EXPECT_EQ(parsed(published).as_object().at("id"), "1011121314151617");
  EXPECT_TRUE(logged("firmware do leitor publicado: " + path + " (70000 bytes, id 1011121314151617, md5 "));
  // The record points at the named file itself, not at firmware.bin as after an upload.
  EXPECT_EQ(readFile(dir / "firmware.json"), "{\"path\":" + json::encode(path) + "}");

  struct Case {
    std::string body;
    std::string error;
  };
  // The third path leads out of the upload folder to a file that does not exist. The last body has
  // an unknown key and gets the same message as malformed JSON.
  const Case cases[] = {
      {"{\"path\":\"\"}", "informe o caminho do arquivo .bin"},
      {"{\"path\":\"/tmp/firmware.elf\"}", "o arquivo precisa ter a extensao .bin"},
      {"{\"path\":" + json::encode((dir / "upload").string() + "/../upload.bin") + "}",
       "nao foi possivel acessar o arquivo: "},
      {"{\"arquivo\":\"x.bin\"}", "JSON invalido ou maior que 1 MB"},
  };
  for (const auto& c : cases) {
    Reply reply = call("PUT", "/api/admin/firmware", c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 400) << c.body;
    // Only the start is compared, because the access error goes on with details after the colon.
    EXPECT_TRUE(errorOf(reply).starts_with(c.error)) << errorOf(reply);
  }
  EXPECT_EQ(parsed(get("/api/v1/firmware/check")).as_object().at("id"), "1011121314151617");

  Reply withdrawn = call("DELETE", "/api/admin/firmware");
  EXPECT_EQ(withdrawn.status, 200);
  EXPECT_EQ(withdrawn.body, "{\"available\":false}\n");
  EXPECT_TRUE(logged("publicacao de firmware do leitor retirada"));
  // Withdrawal leaves an empty object in the file instead of deleting it.
  EXPECT_EQ(readFile(dir / "firmware.json"), "{}");
  // Only the publication ends; the file that was named by path stays where it was.
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(get("/api/v1/firmware/check").body, "{\"available\":false}\n");
  EXPECT_EQ(get("/api/v1/firmware/download").status, 404);
}

TEST_F(FirmwareTest, UploadSurvivesARestart) {
  Reply upload = call("PUT", "/api/admin/firmware", Esp32Image{}.bytes(), octetStream);
  ASSERT_EQ(upload.status, 200);
  // Kept from before the restart, to be compared with the time the restored publication reports.
  std::string firstPublished(parsed(upload).as_object().at("published_at").as_string());

  restart(withImports());
  Reply described = get("/api/admin/firmware");
  auto object = parsed(described).as_object();
  EXPECT_EQ(object.at("path"), (dir / "firmware.bin").string().c_str());
  EXPECT_EQ(object.at("id"), "a0a1a2a3a4a5a6a7");
  util::Time before, after;
  // Both times are parsed so that they are compared as instants and not as text.
  ASSERT_TRUE(util::parseRFC3339(firstPublished, before));
  ASSERT_TRUE(util::parseRFC3339(object.at("published_at").as_string(), after));
  EXPECT_GT(after, before);  // the restore is a new publication
  EXPECT_EQ(get("/api/v1/firmware/download").body, Esp32Image{}.bytes());
}

TEST_F(FirmwareTest, MethodsAndGuard) {
  struct Case {
    std::string method, target, allow;
  };
  const Case cases[] = {
      {"POST", "/api/admin/firmware", "GET, PUT, DELETE"},
      {"POST", "/api/v1/firmware/check", "GET"},
      {"PUT", "/api/v1/firmware/download", "GET, HEAD"},
  };
  // Each 405 must list the methods that the path does accept; the download also accepts HEAD.
  for (const auto& c : cases) {
    Reply reply = call(c.method, c.target);
    EXPECT_EQ(reply.status, 405) << c.target;
    EXPECT_EQ(reply.header("Allow"), c.allow) << c.target;
  }

  // With ProtectAdmin on, the admin calls that worked before answer 401, while the terminals'
  // check stays open.
  auto config = withImports();
  config.ProtectAdmin = true;
  restart(config);
  EXPECT_EQ(get("/api/admin/firmware").status, 401);
  EXPECT_EQ(call("DELETE", "/api/admin/firmware").status, 401);
  EXPECT_EQ(get("/api/v1/firmware/check").status, 200);
}

}  // namespace
}  // namespace api_test
