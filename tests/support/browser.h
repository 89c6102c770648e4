// A page as a person sees it: a local HTML file loaded by headless Chromium,
// which hands back the document it built, an A4 PDF and a screenshot, and
// the PDF's text through pdftotext. Inline SVG is checked with xmllint.
//
//   TAVO3_NEED_BROWSER();                       // skips when no chromium
//   auto view = tavo3::test::viewInBrowser(page, workDir);
//   EXPECT_THAT(view.dom, HasSubstr("1.234,56"));
//   EXPECT_EQ(view.pdfPages, 2);
//   EXPECT_EQ(tavo3::test::svgProblems(readFile(page), workDir), "");
//
// The browser is "chromium" on PATH, or the program TAVO3_CHROMIUM names.
#pragma once

#include <filesystem>
#include <string>

namespace tavo3::test {

// What the browser made of one page.
struct BrowserView {
  std::string dom;            // the document as the browser holds it (--dump-dom)
  std::filesystem::path pdf;  // printed by the browser; A4 when the page asks for it
  std::filesystem::path png;  // 1366 x 768 screenshot
  std::string pdfText;        // pdftotext -layout, pages separated by '\f'
  int pdfPages = 0;           // pdfinfo "Pages"
  std::string pdfPageSize;    // pdfinfo "Page size", e.g. "595.276 x 841.89 pts (A4)"
};

// Why no browser can be used here ("" when one can): the reason a test skips.
std::string browserMissing();

// Loads `html` (a local file, no network) three times in a fresh headless
// browser: DOM, PDF and screenshot land in `outDir`. Throws
// std::runtime_error with the browser's last words when a run fails.
BrowserView viewInBrowser(const std::filesystem::path& html, const std::filesystem::path& outDir);

// Every inline <svg>...</svg> of `document` written to a file in `workDir`
// and read by xmllint --noout: "" when each is well-formed XML, otherwise
// xmllint's complaint; "keine SVG-Grafik" when there is none.
std::string svgProblems(const std::string& document, const std::filesystem::path& workDir);

}  // namespace tavo3::test

// Skips the current gtest with the reason when no browser is installed.
#define TAVO3_NEED_BROWSER()                                                     \
  do {                                                                           \
    if (const std::string why_ = ::tavo3::test::browserMissing(); !why_.empty()) \
      GTEST_SKIP() << why_;                                                      \
  } while (0)
