/*
 * Covers a reader's firmware image from raw bytes to a publication that survives a restart.
 * parseFirmware judges the bytes, loadFirmwareFile first judges a typed path, and firmwareState
 * holds the published image and records its path in firmware.json. The file tests work in a
 * temporary folder whose "imports" subfolder is handed to restoreFrom, while the state file and
 * the stored upload lie beside that subfolder. Many expected texts are compared whole, so a
 * changed message or a changed order of checks fails here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/owner_access.h"
#include "httpapi/terminal/firmware_image.h"
#include "httpapi/terminal/firmware_state.h"
#include "json/json.h"
#include "support/esp32_image.h"
#include "util/log.h"
#include "util/random.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Esp32Image;

// Opening at the end makes tellg() give the size. A file that cannot be opened yields an empty
// string, so a comparison with expected content fails instead of throwing.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The checks run in the order minimum size, maximum size, image magic, chip, description. Cases
// with two faults pin that order: 100 bytes with a wrong magic is reported as too small, and a
// wrong chip without a description as a wrong chip.
TEST(ParseFirmware, RefusalsInTheirOrder) {
  const std::string tooLarge = "firmware com 1966081 bytes excede a particao OTA do leitor (1966080 bytes)";
  const std::string notApp =
      "arquivo invalido: nao e uma imagem de aplicativo ESP32 (use o firmware.bin, nao bootloader/particoes)";
  const std::string otherChip = "firmware compilado para outro chip (esperado ESP32)";
  const std::string noDescription =
      "arquivo invalido: descritor do aplicativo nao encontrado (nao e o firmware.bin do leitor)";
  struct Case {
    std::string name;
    Esp32Image image;
    std::string message;
  };
  // Fields left out keep the defaults of Esp32Image, which DescribesAValidImage shows to be
  // accepted, so a case fails only for what it sets. The sizes lie one byte outside the limits:
  // 65536 - 1 and 1966080 + 1.
  const Case cases[] = {
      {"one byte short", {.size = 65535}, "arquivo muito pequeno para ser um firmware do leitor"},
      {"small and not an image", {.size = 100, .magic = 0xAA}, "arquivo muito pequeno para ser um firmware do leitor"},
      {"one byte over the partition", {.size = 1966081}, tooLarge},
      {"over and not an image", {.size = 1966081, .magic = 0}, tooLarge},
      {"partition table", {.magic = 0xAA}, notApp},
      {"other chip without record", {.chip = 2, .descriptionMagic = 0}, otherChip},
      {"ESP32-C3", {.chip = 5}, otherChip},
      {"bootloader", {.descriptionMagic = 0}, noDescription},
  };
  for (const auto& c : cases) {
    auto image = httpapi::parseFirmware("", c.image.bytes());
    ASSERT_FALSE(image) << c.name;
    EXPECT_EQ(image.error().text(), c.message) << c.name;
  }
}

// The two digests and the size of 70000 belong to the default bytes of Esp32Image; a change to
// those defaults needs new values here.
TEST(ParseFirmware, DescribesAValidImage) {
  auto image = httpapi::parseFirmware("/srv/fw.bin", Esp32Image{}.bytes());
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->Path, "/srv/fw.bin");
  EXPECT_EQ(image->Size, 70000);
  EXPECT_EQ(image->MD5, "f6be2b64cd7aca639dae9ee1f9fbd70c");
  EXPECT_EQ(image->SHA256, "881ba7df950b8c9205972e153f2457971bd9a8813d3e5ac950caa50749711203");
  EXPECT_EQ(image->ID, "a0a1a2a3a4a5a6a7");
  EXPECT_EQ(image->Project, "leitor-precos");
  EXPECT_EQ(image->BuildTime, "14:05:09");
  EXPECT_EQ(image->BuildDate, "Mar  1 2025");
  EXPECT_EQ(image->IDFVersion, "v5.1.2");
  ASSERT_TRUE(image->data);
  EXPECT_EQ(*image->data, Esp32Image{}.bytes());

  // A text field without a zero byte is read whole, and the limits themselves are accepted.
  std::string full(32, 'p');
  auto widest = httpapi::parseFirmware("", Esp32Image{.size = 1966080, .project = full}.bytes());
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->Project, full);
  EXPECT_TRUE(httpapi::parseFirmware("", Esp32Image{.size = 65536}.bytes()));
}

// Gives each test its own folder with a random name, so that runs do not meet in the same files,
// and collects log messages in log_. The sink cuts 20 characters at the front and the line feed at
// the end: a line of 50 characters leaves 50 - 21 = 29.
class FirmwareFiles : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vantelora-firmware-" + *util::randomHex(8));
    fs::create_directories(dir_ / "imports");
    // Keep the message only: no date and time, no line feed.
    util::setLogSink([this](std::string_view line) { log_.emplace_back(line.substr(20, line.size() - 21)); });
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, so it must be gone before the fixture is
    // destroyed.
    util::setLogSink(nullptr);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::vector<std::string> log_;
};

// Blanks, a tab and the quotes around a pasted path are removed, and ".BIN" passes as the
// extension; Path keeps the spelling of the file name.
TEST_F(FirmwareFiles, LoadsATypedPath) {
  writeFile(dir_ / "Leitor.BIN", Esp32Image{}.bytes());
  auto image = httpapi::loadFirmwareFile("  \"" + (dir_ / "Leitor.BIN").string() + "\"\t");
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->Path, (dir_ / "Leitor.BIN").string());
  EXPECT_EQ(image->ID, "a0a1a2a3a4a5a6a7");
  EXPECT_FALSE(image->PublishedAt.isZero());
}

// Most of these paths name no file, which shows that the text of the path is judged before the
// disk is touched: "firmware.txt" is refused for its extension and not for being absent. A dot in
// a folder name, as in "v1.0/firmware", is no extension.
TEST_F(FirmwareFiles, RefusesPathsInTheirOrder) {
  fs::create_directories(dir_ / "pasta.bin");
  // One file is a byte over the limit and the other has an accepted size, so the first is refused
  // for its size and the second for its content.
  writeFile(dir_ / "grande.bin", std::string(1966081, '\xE9'));
  writeFile(dir_ / "texto.bin", std::string(70000, 'x'));
  struct Case {
    std::string path;
    std::string message;  // the whole refusal, or its beginning when it ends with ": "
  };
  const Case cases[] = {
      {"", "informe o caminho do arquivo .bin"},
      {" \"\" ", "informe o caminho do arquivo .bin"},
      {(dir_ / "firmware.txt").string(), "o arquivo precisa ter a extensao .bin"},
      {(dir_ / "v1.0" / "firmware").string(), "o arquivo precisa ter a extensao .bin"},
      {"C:\\leitor.d\\firmware", "o arquivo precisa ter a extensao .bin"},
      {(dir_ / "ausente.bin").string(), "nao foi possivel acessar o arquivo: "},
      {(dir_ / "pasta.bin").string(), "o caminho informado e uma pasta"},
      {(dir_ / "grande.bin").string(), "firmware com 1966081 bytes excede a particao OTA do leitor (1966080 bytes)"},
      {(dir_ / "texto.bin").string(),
       "arquivo invalido: nao e uma imagem de aplicativo ESP32 (use o firmware.bin, nao bootloader/particoes)"},
      // The system would end the path at the NUL and open the file before it.
      {(dir_ / "texto.bin").string() + std::string("\0.bin", 5), "o caminho contem caracteres de controle"},
      {(dir_ / "linha\nnova.bin").string(), "o caminho contem caracteres de controle"},
  };
  for (const auto& c : cases) {
    auto image = httpapi::loadFirmwareFile(c.path);
    ASSERT_FALSE(image) << c.path;
    // The text after the colon is not compared, since the reason for a failed access can differ
    // between systems.
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(image.error().text().starts_with(c.message)) << image.error().text();
    } else {
      EXPECT_EQ(image.error().text(), c.message) << c.path;
    }
  }
}

// Follows one upload through its whole life: publish, restart, withdraw, restart again. Each
// firmwareState here shares nothing with the others but the files in dir_, which is what makes it
// stand for a new process.
TEST_F(FirmwareFiles, UploadIsStoredPersistedAndRestored) {
  httpapi::firmwareState state;
  state.restoreFrom(dir_ / "imports");
  // The state file goes beside the folder given to restoreFrom, not into it.
  EXPECT_EQ(state.file(), dir_ / "firmware.json");
  EXPECT_FALSE(state.get());

  auto parsed = httpapi::parseFirmware("", Esp32Image{}.bytes());
  ASSERT_TRUE(parsed);
  // An upload is parsed without a path; publishing writes its bytes to firmware.bin, and the
  // returned image carries that path.
  auto published = state.publishUpload(std::move(*parsed));
  ASSERT_TRUE(published) << published.error().text();
  EXPECT_EQ((*published)->Path, (dir_ / "firmware.bin").string());
  EXPECT_EQ(readFile(dir_ / "firmware.bin"), Esp32Image{}.bytes());
  EXPECT_EQ(readFile(dir_ / "firmware.json"), "{\"path\":" + json::encode((dir_ / "firmware.bin").string()) + "}");
  // Both files must be open to their owner only, and the ".tmp" names must be gone once the write
  // is complete.
  for (auto name : {"firmware.bin", "firmware.json"}) {
    EXPECT_TRUE(platform_test::onlyOwnerCanOpen(dir_ / name)) << name;
    EXPECT_FALSE(fs::exists(dir_ / (std::string(name) + ".tmp"))) << name;
  }

  httpapi::firmwareState restarted;
  restarted.restoreFrom(dir_ / "imports");
  auto restored = restarted.get();
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->Path, (dir_ / "firmware.bin").string());
  EXPECT_EQ(restored->ID, "a0a1a2a3a4a5a6a7");
  // Restoring may set a later publication time than the first one, but not an earlier one.
  EXPECT_GE(restored->PublishedAt, (*published)->PublishedAt);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "firmware do leitor restaurado: " + (dir_ / "firmware.bin").string() + " (a0a1a2a3a4a5a6a7)");

  // Publishing null withdraws the image. The state file then holds an empty object, so the next
  // start finds nothing to restore even though firmware.bin is still there.
  restarted.publish(nullptr);
  EXPECT_EQ(readFile(dir_ / "firmware.json"), "{}");
  EXPECT_TRUE(fs::exists(dir_ / "firmware.bin"));  // a withdrawn image's file stays
  httpapi::firmwareState again;
  again.restoreFrom(dir_ / "imports");
  EXPECT_FALSE(again.get());
}

// A failed upload must leave three things as they were: the image in memory, the state file and
// the folder, with no temporary file left over. The first image comes from first.bin so that the
// name firmware.bin stays free to be blocked.
TEST_F(FirmwareFiles, FailedUploadWriteKeepsThePreviousPublication) {
  httpapi::firmwareState state;
  state.restoreFrom(dir_ / "imports");
  writeFile(dir_ / "first.bin", Esp32Image{}.bytes());
  auto first = httpapi::loadFirmwareFile((dir_ / "first.bin").string());
  ASSERT_TRUE(first);
  state.publish(std::make_shared<const httpapi::firmwareImage>(std::move(*first)));
  std::string stateBefore = readFile(dir_ / "firmware.json");

  fs::create_directories(dir_ / "firmware.bin");  // nothing can be moved over a folder
  // The other idSeed sets this image apart from the first, so the ID check below shows which one
  // is published.
  auto second = httpapi::parseFirmware("", Esp32Image{.idSeed = 0x10}.bytes());
  ASSERT_TRUE(second);
  EXPECT_FALSE(state.publishUpload(std::move(*second)));
  EXPECT_EQ(state.get()->ID, "a0a1a2a3a4a5a6a7");
  EXPECT_EQ(readFile(dir_ / "firmware.json"), stateBefore);
  EXPECT_FALSE(fs::exists(dir_ / "firmware.bin.tmp"));
}

// The key is found whatever its case, and unknown keys are ignored. An empty path, a path of the
// wrong type and text that is not JSON count as nothing published and log nothing; only a path
// that cannot be loaded leaves a line in the log.
TEST_F(FirmwareFiles, RestoreSkipsWhatItCannotUse) {
  writeFile(dir_ / "leitor.bin", Esp32Image{}.bytes());
  struct Case {
    std::string state;
    bool restored;
    std::string log;  // beginning of the one log line, or empty for none
  };
  const std::string path = (dir_ / "leitor.bin").string();
  const Case cases[] = {
      {"{\"PATH\":" + json::encode(path) + ",\"outro\":1}", true, "firmware do leitor restaurado: "},
      {"{}", false, ""},
      {"{\"path\":\"\"}", false, ""},
      {"nao e json", false, ""},
      {"{\"path\":5}", false, ""},
      {"{\"path\":" + json::encode((dir_ / "sumiu.bin").string()) + "}", false,
       "firmware publicado indisponivel (" + (dir_ / "sumiu.bin").string() + "): nao foi possivel acessar o arquivo: "},
  };
  for (const auto& c : cases) {
    writeFile(dir_ / "firmware.json", c.state);
    // The sink gathers lines for the whole test, so the count below needs an empty list for each
    // case.
    log_.clear();
    httpapi::firmwareState state;
    state.restoreFrom(dir_ / "imports");
    EXPECT_EQ(static_cast<bool>(state.get()), c.restored) << c.state;
    if (c.log.empty()) {
      EXPECT_TRUE(log_.empty()) << c.state;
    } else {
      ASSERT_EQ(log_.size(), 1u) << c.state;
      EXPECT_EQ(log_[0].substr(0, c.log.size()), c.log) << c.state;
    }
    EXPECT_EQ(readFile(dir_ / "firmware.json"), c.state);  // restoring never rewrites the state file
  }
}

// Without an import folder an upload is still published, but only in memory, and its Path stays
// empty.
TEST_F(FirmwareFiles, NoImportFolderMeansNoStateFile) {
  httpapi::firmwareState state;
  state.restoreFrom("");
  auto parsed = httpapi::parseFirmware("", Esp32Image{}.bytes());
  ASSERT_TRUE(parsed);
  auto published = state.publishUpload(std::move(*parsed));
  ASSERT_TRUE(published);
  EXPECT_EQ((*published)->Path, "");
  EXPECT_TRUE(state.get());
}

}  // namespace
