/*
 * Feeds hand-built multipart/form-data bodies to parseMultipartForm and checks the form that comes
 * back: fields by name, files with their name and type, and refusals. The part helper writes one
 * part with its opening delimiter, so a test joins parts and adds the closing delimiter itself.
 * Parts kept in memory point into the caller's body string, which therefore has to outlive the
 * form. Files past the memory budget are written to a folder instead and vanish with the form.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/owner_access.h"
#include "http/multipart.h"
#include "util/random.h"

namespace http {
namespace {

const std::string contentType = "multipart/form-data; boundary=XyZ";

std::string part(const std::string& disposition, const std::string& content, const std::string& extra = "") {
  // Headers given in extra must bring their own CRLF, because the CRLF written after them is the
  // empty line that ends the header block.
  return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n" + extra + "\r\n" + content + "\r\n";
}

TEST(Multipart, ReadsFieldsAndFiles) {
  std::string body = "preamble\r\n" +
                     part("form-data; name=\"barcode\"", "0") +
                     part("form-data; name=\"file\"; filename=\"C:\\\\dir\\\\lista \\\"nova\\\".XLSX\"",
                          "line one\r\n--XyZnot a boundary\r\n--XyZ-- neither", "Content-Type: application/vnd.ms-excel\r\n") +
                     part("form-data; name=\"nome\"; filename*=UTF-8''pre%C3%A7os.csv; filename=\"precos.csv\"", "") +
                     part("attachment; name=\"ignored\"", "x") + part("form-data; name=\"barcode\"", "second") +
                     "--XyZ--\r\nepilogue";
  auto form = parseMultipartForm(contentType, body);
  ASSERT_TRUE(form) << form.error().text();
  // Two parts are named barcode; value() returns the first, "0", not "second".
  EXPECT_EQ(form->value("barcode"), "0");
  EXPECT_EQ(form->value("missing"), std::nullopt);
  EXPECT_EQ(form->file("barcode"), nullptr);

  const FormPart* file = form->file("file");
  ASSERT_NE(file, nullptr);
  // On the wire the backslashes are doubled and the inner quotes escaped; the parser undoes both.
  EXPECT_EQ(file->filename, "C:\\dir\\lista \"nova\".XLSX");
  EXPECT_EQ(file->contentType, "application/vnd.ms-excel");
  // A delimiter has to fill its line, so text that merely begins with --XyZ or --XyZ-- stays
  // content.
  EXPECT_EQ(file->read()->bytes(), "line one\r\n--XyZnot a boundary\r\n--XyZ-- neither");
  const std::string_view content = file->read()->bytes();
  EXPECT_TRUE(content.data() > body.data() && content.data() + content.size() < body.data() + body.size())
      << "a part kept in memory is a view into the body, not a copy";
  EXPECT_EQ(file->read(4)->bytes(), "line");
  EXPECT_FALSE(file->spooled());

  const FormPart* named = form->file("nome");
  ASSERT_NE(named, nullptr);
  // The extended filename* wins although the plain filename comes after it, and %C3%A7 decodes to
  // the two bytes C3 A7.
  EXPECT_EQ(named->filename, "pre\xC3\xA7os.csv");
  EXPECT_EQ(named->size(), 0u);
}

TEST(Multipart, AcceptsBareLineFeedsAndAnEmptyForm) {
  auto lf = parseMultipartForm(contentType, "--XyZ\nContent-Disposition: form-data; name=\"a\"\n\nb\n--XyZ--\n");
  ASSERT_TRUE(lf) << lf.error().text();
  EXPECT_EQ(lf->value("a"), "b");

  auto empty = parseMultipartForm(contentType, "--XyZ--\r\n");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_TRUE(empty->parts.empty());
}

TEST(Multipart, BoundaryComesFromAFormDataContentType) {
  EXPECT_EQ(*multipartBoundary("Multipart/Form-Data; charset=utf-8; boundary=\"a b:c\""), "a b:c");
  // 71 characters is one more than RFC 2046 allows in a boundary. A repeated boundary parameter
  // and an unclosed quote are refused as well.
  for (const std::string& bad : std::vector<std::string>{"", "text/plain; boundary=a", "multipart/form-data", "multipart/form-data; boundary=",
                          "multipart/form-data; boundary=" + std::string(71, 'a'),
                          "multipart/form-data; boundary=a; boundary=b", "multipart/form-data; boundary=\"a"}) {
    EXPECT_FALSE(multipartBoundary(bad)) << bad;
  }
}

TEST(Multipart, RefusesMalformedAndOversizedBodies) {
  const std::string file = part("form-data; name=\"file\"; filename=\"a.csv\"", std::string(100, 'x'));
  std::string manyParts;
  for (int i = 0; i < 3; ++i) manyParts += part("form-data; name=\"f\"", "v");
  struct Case {
    std::string name, body;
    MultipartLimits limits;
  };
  // The limits are, in order, file bytes kept in memory, bytes of the whole body, number of parts
  // and spool folder. The 100-byte file breaks the total of 50, and three parts break the maximum
  // of 2.
  const std::vector<Case> cases = {
      {"no closing boundary", file, {}},
      {"no boundary at all", "just text", {}},
      {"header without a colon", "--XyZ\r\nnonsense\r\n\r\nx\r\n--XyZ--", {}},
      {"header block never ends", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n", {}},
      {"body over the total", file + "--XyZ--", {10u << 20, 50, 1000, {}}},
      {"too many parts", manyParts + "--XyZ--", {10u << 20, 11u << 20, 2, {}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(parseMultipartForm(contentType, c.body, c.limits)) << c.name;
}

TEST(Multipart, FilesBeyondTheBudgetAreSpooledAndRemoved) {
  // The random suffix gives the run a folder of its own; the count of one spooled file and the
  // final emptiness check depend on that.
  auto folder = std::filesystem::temp_directory_path() / ("multipart-test-" + *util::randomHex(8));
  std::filesystem::create_directories(folder);
  const std::string content(100, 'z');
  std::string body = part("form-data; name=\"small\"; filename=\"s.csv\"", "tiny") +
                     part("form-data; name=\"file\"; filename=\"a.csv\"", content) + "--XyZ--\r\n";
  {
    // With a budget of 10 bytes the 4 of "tiny" stay in memory, while the 100 of the second file
    // do not fit and go to the folder.
    auto form = parseMultipartForm(contentType, body, {10, 11u << 20, 1000, folder});
    ASSERT_TRUE(form) << form.error().text();
    EXPECT_FALSE(form->file("small")->spooled());
    const FormPart* file = form->file("file");
    ASSERT_TRUE(file->spooled());
    EXPECT_EQ(file->read()->bytes(), content);
    EXPECT_EQ(file->read(11)->bytes(), content.substr(0, 11));
    std::vector<std::filesystem::directory_entry> spooled(std::filesystem::directory_iterator(folder), {});
    ASSERT_EQ(spooled.size(), 1u);
    EXPECT_TRUE(platform_test::onlyOwnerCanOpen(spooled[0]));
  }
  // The form was destroyed at the end of the block above, and its spooled file went with it.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace http
