// The browser harness itself: what a page says reaches the DOM and the PDF,
// the page's print rules decide the paper, and a broken SVG is caught.
#include "support/browser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavo3::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kTwoPages = R"(<!DOCTYPE html>
<html lang="de"><head><meta charset="utf-8"><title>Probe</title>
<style>@page { size: A4; margin: 15mm } .next { break-before: page }</style></head>
<body><h1>Seite eins: 1.234,56 €</h1>
<svg xmlns="http://www.w3.org/2000/svg" width="200" height="80" role="img">
<title>Linie</title><polyline points="0,80 100,10 200,40" fill="none" stroke="#000"/>
<text x="4" y="76">Bestand &amp; Tag</text></svg>
<script>document.body.insertAdjacentHTML('beforeend', '<p id="made">vom Browser</p>')</script>
<p class="next">Seite zwei: −7,00 €</p></body></html>
)";

TEST(BrowserHarness, DomPdfAndScreenshotOfAPage) {
  TAVO3_NEED_BROWSER();
  TempDir dir;
  writeFile(dir.path() / "probe.html", kTwoPages);
  const BrowserView v = viewInBrowser(dir.path() / "probe.html", dir.path() / "out");

  // The DOM is the browser's: the script's paragraph is there, the source has none.
  EXPECT_THAT(v.dom, HasSubstr("<p id=\"made\">vom Browser</p>"));
  EXPECT_THAT(v.dom, HasSubstr("Seite eins: 1.234,56 €"));
  EXPECT_EQ(v.pdfPages, 2);
  EXPECT_THAT(v.pdfPageSize, HasSubstr("(A4)"));
  const auto pageBreak = v.pdfText.find('\f');
  ASSERT_NE(pageBreak, std::string::npos);
  EXPECT_THAT(v.pdfText.substr(0, pageBreak), HasSubstr("Seite eins: 1.234,56 €"));
  EXPECT_THAT(v.pdfText.substr(pageBreak), HasSubstr("Seite zwei: −7,00 €"));
  const std::string png = readFile(v.png);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Width and height of the IHDR chunk, big-endian.
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 1366);
  EXPECT_EQ(be32(20), 768);
}

TEST(BrowserHarness, SvgCheckSeesWhatIsBroken) {
  TempDir dir;
  struct Case {
    const char* document;
    const char* expected;  // "" for well-formed, else part of the complaint
  } cases[] = {
      {kTwoPages, ""},
      {"<p>ohne Grafik</p>", "keine SVG-Grafik"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><text>a &nbsp; b</text></svg>", "nbsp"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><g><line/></svg>", "SVG-Grafik 1"},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/></svg> <svg><rect>", "endet nicht"},
  };
  for (const auto& c : cases) {
    const std::string problems = svgProblems(c.document, dir.path());
    if (*c.expected == '\0')
      EXPECT_EQ(problems, "") << c.document;
    else
      EXPECT_THAT(problems, HasSubstr(c.expected)) << c.document;
  }
  EXPECT_THAT(svgProblems(kTwoPages, dir.path()), Not(HasSubstr("SVG-Grafik")));
}

TEST(BrowserHarness, AMissingPageIsAnErrorNotAnEmptyView) {
  TAVO3_NEED_BROWSER();
  TempDir dir;
  EXPECT_THROW(viewInBrowser(dir.path() / "fehlt.html", dir.path()), std::runtime_error);
}

}  // namespace
}  // namespace tavo3::test
