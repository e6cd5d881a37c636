// A saved import's file source read again: memory follows the file, not the 10 MB limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "importdata/saved_import.h"
#include "unit/importdata/memory_probe.h"
#include "util/random.h"

namespace importdata {
namespace {

namespace fs = std::filesystem;
using namespace importdata::testing;

// A buffer filled up to the 10 MB limit would break the 5 MiB bound. Where /proc cannot be read
// the growth is -1, which passes, and the test then rests on the two products.
TEST(SavedImport, ASmallFileTakesMemoryByItsSize) {
  const fs::path dir = fs::temp_directory_path() / ("vantelora-saved-" + util::randomHex(8).value());
  fs::create_directories(dir);
  const fs::path file = dir / "lista.csv";
  // The temporary stream closes at the end of this statement, so the rows are on disk before the
  // load starts.
  std::ofstream(file, std::ios::binary) << "codigo;nome;preco\n1;Arroz;10,00\n2;Feijao;8,50\n";
  catalog::ImportProfile profile;
  profile.Source = "csv";
  profile.FilePath = file.string();
  // Columns count from 0, and -1 says the file has no unit column.
  profile.Mapping = {.Barcode = 0, .Name = 1, .Price = 2, .Unit = -1};

  // Starts as an error, so the check below fails unless the lambda assigns a result.
  util::Result<catalog::PackedProducts> products = util::Error("not run");
  const long growth = peakGrowthMiB([&] { products = loadImportProfileProducts(util::Context{}, profile, {}); });
  ASSERT_TRUE(products) << products.error().text();
  EXPECT_EQ(products->size(), 2u);
  EXPECT_LT(growth, 5) << "MiB for a file of a few bytes";
  fs::remove_all(dir);
}

// A stored path is taken whole: ".../lista.txt\0.csv" passes the extension check and would open lista.txt.
TEST(SavedImport, PathsWithControlCharactersAreRefused) {
  const fs::path dir = fs::temp_directory_path() / ("vantelora-saved-" + util::randomHex(8).value());
  fs::create_directories(dir);
  // The file exists, so the first path would find something to open if it were cut at the NUL.
  std::ofstream(dir / "lista.txt", std::ios::binary) << "codigo;nome;preco\n1;Arroz;10,00\n";
  // The length 5 counts the NUL and ".csv"; without it the literal would end at the NUL and add
  // nothing.
  for (const std::string& path : {(dir / "lista.txt").string() + std::string("\0.csv", 5),
                                   (dir / "lista\r.csv").string()}) {
    catalog::ImportProfile profile;
    profile.Source = "csv";
    profile.FilePath = path;
    profile.Mapping = {.Barcode = 0, .Name = 1, .Price = 2, .Unit = -1};
    auto products = loadImportProfileProducts(util::Context{}, profile, {});
    ASSERT_FALSE(products);
    EXPECT_EQ(products.error().text(), "o caminho contem caracteres de controle");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace importdata
