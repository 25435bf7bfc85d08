// Links into the application, and URIs as local paths.
#include "lspserver/links.h"

#include <gtest/gtest.h>

#include "lspserver/uri.h"

namespace tandrel::lspserver {
namespace {

// Checks the link builders against complete expected strings, and fileOf against URIs for both
// path flavours. Each table row is one case, and its name or URI is traced so that a failure shows
// which row broke. The root is 40 hexadecimal digits, which no escaping changes, so the expected
// strings can join it in as it is.
constexpr std::string_view kRoot = "0123456789abcdef0123456789abcdef01234567";

TEST(Links, Forms) {
  const std::string root(kRoot);
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // A space becomes "%20" in a path segment but "+" in a query, as "c 1/2" and "a b.ts" show. In
  // the Markdown case the colon of "https:" stays because segments keep it, while brackets,
  // parentheses and slashes are escaped. The ran cases pin the sorted keys, where "to" comes after
  // "project" and "symbol".
  const Case cases[] = {
      {"comment", commentLink("c 1/2"), "tandrel://comment/c%201%2F2"},
      {"frame", frameLink(kRoot, "f1"), "tandrel://frame/f1?project=" + root},
      {"captured id cannot shape Markdown", frameLink(kRoot, "a) [x](https://e"),
       "tandrel://frame/a%29%20%5Bx%5D%28https:%2F%2Fe?project=" + root},
      {"angle brackets", commentLink("<b>"), "tandrel://comment/%3Cb%3E"},
      {"kept characters", commentLink("a-._~$&+:=@Z9"), "tandrel://comment/a-._~$&+:=@Z9"},
      {"ran with lines, keys sorted", ranLink(kRoot, "src/cart.ts", "", 12, 30),
       "tandrel://ran?file=src%2Fcart.ts&from=12&project=" + root + "&to=30"},
      {"ran raises to", ranLink(kRoot, "a b.ts", "", 5, 2),
       "tandrel://ran?file=a+b.ts&from=5&project=" + root + "&to=5"},
      {"ran without lines", ranLink(kRoot, "x.go", "", 0, 9),
       "tandrel://ran?file=x.go&project=" + root},
      {"ran with symbol", ranLink(kRoot, "x.go", "Run", 1, 1),
       "tandrel://ran?file=x.go&from=1&project=" + root + "&symbol=Run&to=1"},
      {"component at a call", componentLink(kRoot, "Button", "ui/b.tsx", 7),
       "tandrel://component?file=ui%2Fb.tsx&line=7&name=Button&project=" + root},
      {"component without a line", componentLink(kRoot, "Button", "ui/b.tsx", 0),
       "tandrel://component?name=Button&project=" + root},
      {"json string", jsonString("a\"<b>"), R"("a\"\u003cb\u003e")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(FileOf, Paths) {
  struct Case {
    std::string uri;
    pathFlavour flavour;
    // No value means that the URI names no local file: another scheme, a foreign host or an empty
    // path.
    std::optional<std::string> want;
  };
  // Escapes are decoded and dot segments resolved: "/src/a%20b/../c%5Cd.ts" loses "a b" and ends
  // as "/src/c\d.ts", where the backslash is an ordinary name character on Linux. The scheme
  // matches in either case. For Windows the slash before a drive goes, "%3A" counts as the drive's
  // colon, and the drive letter keeps its case.
  const Case cases[] = {
      {"file:///src/app.ts", pathFlavour::kLinux, "/src/app.ts"},
      {"file://localhost/src/app.ts", pathFlavour::kLinux, "/src/app.ts"},
      {"file:///src/a%20b/../c%5Cd.ts", pathFlavour::kLinux, "/src/c\\d.ts"},
      {"file:///src//./x", pathFlavour::kLinux, "/src/x"},
      {"file://server/share/x", pathFlavour::kLinux, std::nullopt},
      {"untitled:Untitled-1", pathFlavour::kLinux, std::nullopt},
      {"vscode-remote://ssh/x", pathFlavour::kLinux, std::nullopt},
      {"file://", pathFlavour::kLinux, std::nullopt},
      {"FILE:///x", pathFlavour::kLinux, "/x"},
      {"file:///C:/src/app.ts", pathFlavour::kWindows, "C:\\src\\app.ts"},
      {"file:///c%3A/src/../x/./y", pathFlavour::kWindows, "c:\\x\\y"},
      {"file:///src/app.ts", pathFlavour::kWindows, "\\src\\app.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(fileOf(c.uri, c.flavour), c.want);
  }
}

}  // namespace
}  // namespace tandrel::lspserver
