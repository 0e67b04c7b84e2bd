/*
 * Tests CheckMetafileSvg, which takes an SVG document as text and returns an SvgCheck: ok says
 * whether it passes, reason explains a refusal, and elements gives the element count. The first
 * test runs a table of documents. Each is expected either to pass or to fail with a reason
 * containing a given fragment. The second test checks the element and depth caps passed in through
 * SvgLimits. Most documents are built by Svg, so only the fragment under test changes between
 * cases.
 */
#include "pictures/svg_check.h"

#include <gtest/gtest.h>

namespace harlowen {
namespace {

// Wraps a fragment in a declaration the check accepts (version 1.0, UTF-8) and an svg root that
// declares both the SVG and xlink namespaces. A case that fails therefore fails only because of
// its fragment.
std::string Svg(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"10\" height=\"10\">" +
         inner + "</svg>\n";
}

TEST(SvgCheckTest, OnlyWellFormedSvgWithLocalReferencesPasses) {
  // Each expected reason is a fragment of the message, not the whole of it. The check's wording
  // can grow without breaking the table, but the fragment must stay in it.
  const struct {
    const char* name;
    std::string svg;
    const char* reason;  // nullptr: passes
  } cases[] = {
      {"shapes, text, comments, CDATA and references",
       Svg("<!-- c --><defs><linearGradient id=\"g\"><stop offset=\"0\"/></linearGradient></defs>"
           "<rect fill=\"url(#g)\" style=\"stroke: url( '#g' )\"/><use xlink:href=\"#g\"/>"
           "<text>a &lt; b &amp;&#x41;&#66; <![CDATA[<x> & ]]]]></text>"),
       nullptr},
      {"inline PNG image", Svg("<image xlink:href=\"data:image/png;base64,iVBO\"/>"), nullptr},
      {"image from a file", Svg("<image xlink:href=\"/dev/stdin\" width=\"5\" height=\"5\"/>"),
       "external reference"},
      {"image from a file, plain href", Svg("<image href=\"file:///etc/passwd\"/>"), "external reference"},
      {"href hidden behind a character reference", Svg("<use xlink:href=\"&#x2F;tmp/a.svg#x\"/>"),
       "external reference"},
      {"use of another document", Svg("<use xlink:href=\"other.svg#x\"/>"), "external reference"},
      {"inline data outside an image", Svg("<use xlink:href=\"data:image/svg+xml;base64,PHN2\"/>"),
       "external reference"},
      {"url() to a file", Svg("<rect fill=\"url(pattern.svg#p)\"/>"), "url()"},
      {"url() to a file in a style element",
       Svg("<style><![CDATA[ rect { fill: url( \"http://x/y\" ) } ]]></style>"), "url()"},
      {"CSS import", Svg("<style>@import 'a.css';</style>"), "@import"},
      {"CSS import inside a child of a style element",
       Svg("<style><x>@import url(http://x/a.css);</x></style>"), "inside <style>"},
      {"url() in CDATA inside a child of a style element",
       Svg("<style>rect {} <x><![CDATA[ rect { fill: url(a.svg#p) } ]]></x></style>"), "inside <style>"},
      {"CSS escape", Svg("<rect style=\"fill: u\\72l(a.svg)\"/>"), "escape"},
      {"stylesheet instruction",
       "<?xml version=\"1.0\"?><?xml-stylesheet href=\"a.css\"?><svg/>", "processing instruction"},
      {"declaration as the converters write it", "<?xml version=\"1.0\" standalone=\"no\"?>\n<svg/>", nullptr},
      {"declaration in single quotes", "<?xml version='1.1' encoding='utf-8' standalone='yes' ?><svg/>", nullptr},
      {"markup inside a declaration value", "<?xml version=\"1.0\" standalone=\"<!DOCTYPEno\"?>\n<svg/>",
       "standalone is not understood"},
      {"declared in another encoding", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><svg/>",
       "encoding is not understood"},
      {"declaration field out of order", "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><svg/>",
       "field that is not understood"},
      {"declaration without a version", "<?xml encoding=\"UTF-8\"?><svg/>", "without a version"},
      {"declaration fields run together", "<?xml version=\"1.0\"standalone=\"no\"?><svg/>", "malformed"},
      {"declaration not ended", "<?xml version=\"1.0\" ", "unterminated"},
      {"document type with an entity",
       "<!DOCTYPE svg [<!ENTITY e SYSTEM \"/etc/passwd\">]><svg>&e;</svg>", "document type"},
      {"undeclared entity", Svg("<text>&e;</text>"), "entity"},
      {"text that closes a CDATA section", Svg("<text>a]]>b</text>"), "]]>"},
      {"unclosed element", "<svg><g></svg>", "does not match"},
      {"end without a root", "<svg><g/>", "not closed"},
      {"second root", "<svg/><svg/>", "second root"},
      {"root is not svg", "<html/>", "not <svg>"},
      {"repeated attribute", Svg("<text x=\"1\" x=\"2\"/>"), "repeated"},
      {"unquoted attribute", Svg("<rect x=1/>"), "unquoted"},
      {"'<' in an attribute", Svg("<rect id=\"a<b\"/>"), "'<'"},
      {"control character", Svg("<text>\x01</text>"), "control"},
      {"not UTF-8", Svg("<text>\xC3(</text>"), "UTF-8"},
      {"empty", "", "no root"},
      {"text before the root", "x<svg/>", "outside the root"},
  };
  for (const auto& c : cases) {
    const SvgCheck check = CheckMetafileSvg(c.svg);
    // A case meant to pass prints the check's reason when it is refused, so the failure says which
    // rule rejected it.
    if (c.reason == nullptr) {
      EXPECT_TRUE(check.ok) << c.name << ": " << check.reason;
    } else {
      EXPECT_FALSE(check.ok) << c.name;
      // A refusal with the wrong reason fails too, so a case cannot pass by tripping an unrelated
      // rule earlier in the document.
      EXPECT_NE(check.reason.find(c.reason), std::string::npos) << c.name << ": " << check.reason;
    }
  }
}

TEST(SvgCheckTest, ElementsAndDepthAreCapped) {
  std::string many;
  // Fifty rect elements plus the svg root make 51 elements. That is over the cap of 40 below,
  // while the depth is only 2.
  for (int i = 0; i < 50; ++i) many += "<rect/>";
  std::string deep;
  // Twenty nested g elements plus the root make 21 elements, which is under the cap of 40. Only
  // the depth cap of 10 can reject this document.
  for (int i = 0; i < 20; ++i) deep += "<g>";
  for (int i = 0; i < 20; ++i) deep += "</g>";
  // The element cap comes first and the depth cap second, as the two messages checked below show.
  const SvgLimits limits{40, 10};
  EXPECT_NE(CheckMetafileSvg(Svg(many), limits).reason.find("more than 40 elements"), std::string::npos);
  EXPECT_NE(CheckMetafileSvg(Svg(deep), limits).reason.find("deeper than 10"), std::string::npos);
  // With the cap at exactly 51 the same 51 elements pass, so the cap is inclusive and elements
  // counts the root.
  const SvgCheck fits = CheckMetafileSvg(Svg(many), SvgLimits{51, 10});
  EXPECT_TRUE(fits.ok) << fits.reason;
  EXPECT_EQ(fits.elements, 51);
}

}  // namespace
}  // namespace harlowen
