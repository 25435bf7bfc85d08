// What the parsing library records for each language's constructs, read back
// through the probe program from small files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json_codec.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "treesitter/file.h"

namespace tandrel::treesitter::rules_test {

// The probe's JSON.
struct Printed {
  // The member names are also the JSON keys given in the macro below. Stats is both a type and a
  // member here, which is why its type is written with the namespace.
  std::string Language;
  treesitter::Stats Stats;
  std::vector<Decl> Decls;
  std::vector<Ref> Refs;
};
TANDREL_JSON_DEFINE(Printed, (Language, "Language"), (Stats, "Stats"), (Decls, "Decls"), (Refs, "Refs"))

namespace {

// Runs the probe on a file of its own. No language is passed, so the extension in name decides the
// grammar: a ".rb" name is needed for Ruby source. Failures are recorded with ADD_FAILURE, as a
// function that returns a value can't use ASSERT, and the caller then gets an empty or partly
// filled Printed.
Printed probe(const std::string& name, const std::string& source) {
  base::testing::TempDir tmp;
  const std::string path = tmp.Write(name, source);
  auto out = base::testing::Output(base::testing::ShellQuote(TANDREL_TS_PROBE) + " --lib " +
                                   base::testing::ShellQuote(TANDREL_TS_REAL_LIBRARY) + " " +
                                   base::testing::ShellQuote(path));
  Printed p;
  if (!out) {
    ADD_FAILURE() << "probe failed on " << name;
    return p;
  }
  auto st = base::FromJson(*out, p);
  if (!st) ADD_FAILURE() << st.error().Message();
  return p;
}

// One line per record, with the fields a case may name.
std::vector<std::string> lines(const Printed& p) {
  // Expected lines are compared whole, so each optional part that a line leaves out is also a
  // claim that the record lacks it: an expected line without "static" fails when the record is
  // static. The order of the parts is therefore fixed, and changing it means changing the
  // expectations.
  std::vector<std::string> out;
  for (const Decl& d : p.Decls) {
    std::string l = "decl " + d.Kind + " " + d.NodeType + " '" + d.Name + "' parent=" + std::to_string(d.Parent);
    if (!d.Receiver.empty()) l += " recv=" + d.Receiver;
    // Params includes its parentheses, so an empty list is the text "()" and is still printed,
    // with count=0. A declaration such as Swift's deinit has no list at all and prints neither
    // part.
    if (!d.Params.empty()) l += " params=" + d.Params + " count=" + std::to_string(d.ParamCount);
    // Annotations already carry their own "@" and modifiers don't, so "@Keep" is printed as
    // "@@Keep" and "data" as "@data".
    for (const std::string& a : d.Attrs) l += " @" + a;
    if (d.Static) l += " static";
    if (d.Exported) l += " exported";
    if (d.DefaultExport) l += " default";
    if (d.BlockLocal) l += " block-local";
    out.push_back(l);
  }
  for (const Ref& r : p.Refs) {
    // From is the index of the declaration that holds the reference, in the order of Decls, and -1
    // stands for the top level of the file.
    std::string l = "ref " + r.Kind + " '" + r.Name + "' from=" + std::to_string(r.From);
    if (!r.Qualifier.empty()) l += " q=" + r.Qualifier;
    if (!r.Alias.empty()) l += " alias=" + r.Alias;
    // A negative count means there is no argument list, which differs from an empty one: in Kotlin
    // "Base()" gives args=0, while the plain supertype "Sized" prints no args.
    if (r.Args >= 0) l += " args=" + std::to_string(r.Args);
    // Lambda names the call whose lambda holds this reference, followed by that call's qualifier
    // if it has one, as in "lambda=forEach/items".
    if (!r.Lambda.empty()) l += " lambda=" + r.Lambda + (r.LambdaQualifier.empty() ? "" : "/" + r.LambdaQualifier);
    const std::pair<bool, const char*> flags[] = {{r.Wildcard, "wildcard"}, {r.Relative, "relative"},
                                                  {r.Default, "default"},   {r.Reexport, "reexport"},
                                                  {r.Local, "local"},       {r.Module, "module"}};
    for (const auto& [on, word] : flags) {
      if (on) l += std::string(" ") + word;
    }
    out.push_back(l);
  }
  return out;
}

struct Case {
  const char* file;
  const char* source;
  std::vector<std::string> want;  // lines that must be among the records
};

// Checks that the wanted lines are present, in whatever order, and ignores other records, so a
// case can name just what it is about. The source must parse without error nodes, or the records
// would describe a recovery instead of the construct.
void check(const Case& c) {
  SCOPED_TRACE(c.file);
  const Printed p = probe(c.file, c.source);
  EXPECT_EQ(p.Stats.ErrorNodes, 0);
  const std::vector<std::string> got = lines(p);
  // The full list goes into the failure message, since a wanted line is often there with one part
  // different.
  std::string all;
  for (const std::string& l : got) all += "  " + l + "\n";
  for (const std::string& w : c.want) {
    EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << "missing: " << w << "\nrecords:\n" << all;
  }
}

TEST(Rules, Kotlin) {
  // The parent and from numbers count declarations in source order. In b.kt Cart is 0, id 1, the
  // companion object 2, empty 3, the secondary constructor 4 and the init block 5, so empty has
  // parent=2 and the call to check has from=5. A declaration inserted into a source shifts the
  // numbers after it.
  const Case cases[] = {
      {"a.kt",
       "package com.shop.cart\n"
       "import kotlinx.coroutines.flow.Flow\n"
       "import com.shop.Item as ShopItem\n"
       "import com.shop.util.*\n",
       {"ref package 'com.shop.cart' from=-1", "ref import 'kotlinx.coroutines.flow.Flow' from=-1",
        "ref import 'com.shop.Item' from=-1 alias=ShopItem", "ref import 'com.shop.util' from=-1 wildcard"}},
      {"b.kt",
       "@Keep data class Cart(val id: Int) : Base(), Sized {\n"
       "  companion object { fun empty() = Cart(0) }\n"
       "  constructor() : this(1)\n"
       "  init { check() }\n"
       "}\n"
       "interface Sized\n"
       "enum class Color { RED }\n"
       "object Registry\n"
       "typealias Id = Int\n",
       {"decl class class_declaration 'Cart' parent=-1 @@Keep @data",
        "decl property property_declaration 'id' parent=0",
        "decl object companion_object '' parent=0",
        "decl method function_declaration 'empty' parent=2 params=() count=0",
        "decl constructor secondary_constructor '' parent=0 params=() count=0",
        "decl initializer anonymous_initializer '' parent=0",
        "decl interface class_declaration 'Sized' parent=-1",
        "decl enum class_declaration 'Color' parent=-1 @enum",
        "decl object object_declaration 'Registry' parent=-1",
        "decl type_alias type_alias 'Id' parent=-1",
        "ref annotation 'Keep' from=0", "ref inherit 'Base' from=0 args=0", "ref inherit 'Sized' from=0",
        "ref call 'check' from=5 args=0"}},
      {"c.kt",
       "fun List<String>.joined(sep: String = \",\"): String = sep\n"
       "fun run(items: List<Int>) {\n"
       "  val total = items.map { it + 1 }.filter { x -> keep(x) }\n"
       "}\n",
       {"decl function function_declaration 'joined' parent=-1 recv=List<String> params=(sep: String = \",\") count=1",
        "decl function function_declaration 'run' parent=-1 params=(items: List<Int>) count=1",
        "ref call 'filter' from=1 q=items.map { it + 1 } args=1",
        "ref call 'map' from=1 q=items args=1",
        "ref local 'total' from=1 local",
        "ref call 'keep' from=1 args=1 lambda=filter/items.map { it + 1 }"}},
  };
  for (const Case& c : cases) check(c);

  // The lambda chain: the inner call's lambda position is the outer call's name.
  const Printed p = probe("d.kt", "fun f() { a.outer { inner { leaf() } } }\n");
  // Optionals, so that a reference that wasn't recorded stops the test at the assertion below
  // instead of being compared with default values.
  std::optional<Ref> outer, inner, leaf;
  for (const Ref& r : p.Refs) {
    if (r.Name == "outer") outer = r;
    if (r.Name == "inner") inner = r;
    if (r.Name == "leaf") leaf = r;
  }
  ASSERT_TRUE(outer && inner && leaf);
  // The positions tie a reference to one particular call, where the name alone could be ambiguous.
  // Here outer starts at byte 12 and inner at byte 20, so inner must carry 12 and leaf 20.
  EXPECT_EQ(inner->LambdaStart, outer->NameStart);
  EXPECT_EQ(inner->Lambda, "outer");
  EXPECT_EQ(inner->LambdaQualifier, "a");
  // The nearest enclosing lambda counts: leaf lies inside both, but points to inner.
  EXPECT_EQ(leaf->LambdaStart, inner->NameStart);
  EXPECT_EQ(leaf->Lambda, "inner");
}

TEST(Rules, Swift) {
  // The extension is a declaration of its own, number 7, so total has parent=7 and not the class
  // at 0. Both "static func" and "class func" are marked static, while the attribute keeps the
  // word that was written. Each name in "case up, down" gives its own enum_case under Dir, number
  // 10.
  check({"a.swift",
         "import UIKit\n"
         "@objc class Cart: NSObject, Sized {\n"
         "  static func make(count: Int) -> Cart { Cart() }\n"
         "  class func shared() {}\n"
         "  var items: [Int] = []\n"
         "  init(a: Int) {}\n"
         "  deinit {}\n"
         "  subscript(i: Int) -> Int { 0 }\n"
         "}\n"
         "extension Cart { func total() { items.forEach { print($0) } } }\n"
         "struct Point {}\n"
         "enum Dir { case up, down }\n"
         "protocol Sized { func size() }\n"
         "actor Store {}\n"
         "typealias Id = Int\n",
         {"ref import 'UIKit' from=-1", "decl class class_declaration 'Cart' parent=-1 @@objc",
          "decl method function_declaration 'make' parent=0 params=(count: Int) count=1 @static static",
          "decl method function_declaration 'shared' parent=0 params=() count=0 @class static",
          "decl property property_declaration 'items' parent=0",
          "decl constructor init_declaration '' parent=0 params=(a: Int) count=1",
          "decl method deinit_declaration '' parent=0", "decl subscript subscript_declaration '' parent=0 params=(i: Int) count=1",
          "decl extension class_declaration 'Cart' parent=-1",
          "decl method function_declaration 'total' parent=7 params=() count=0",
          "decl struct class_declaration 'Point' parent=-1", "decl enum class_declaration 'Dir' parent=-1",
          "decl enum_case enum_entry 'up' parent=10", "decl enum_case enum_entry 'down' parent=10",
          "decl protocol protocol_declaration 'Sized' parent=-1",
          "decl method protocol_function_declaration 'size' parent=13 params=() count=0",
          "decl actor class_declaration 'Store' parent=-1", "decl type_alias typealias_declaration 'Id' parent=-1",
          "ref inherit 'NSObject' from=0", "ref annotation 'objc' from=0",
          "ref call 'forEach' from=8 q=items args=1", "ref call 'print' from=8 args=1 lambda=forEach/items"}});
}

TEST(Rules, Ruby) {
  // Calls that define members become properties: has_many gives items, and attr_accessor gives one
  // for each symbol. In "Admin::Cart" the scope goes to the receiver and the name stays Cart. That
  // class is number 1, but its superclass is recorded from 0, the module around it. The plain,
  // "partial:" and ":partial =>" forms of render all give the same kind of reference.
  check({"cart.rb",
         "require \"json\"\n"
         "require_relative \"../lib/money\"\n"
         "module Shop\n"
         "  class Admin::Cart < ApplicationRecord\n"
         "    has_many :items\n"
         "    attr_accessor :note, :owner\n"
         "    LIMIT = 10\n"
         "    before_save do normalize(1) end\n"
         "    def self.build(a, b = 2); end\n"
         "    def show(id)\n"
         "      Money::Currency.find(id)\n"
         "      render \"carts/show\"\n"
         "      render partial: \"carts/line\"\n"
         "      render :partial => \"carts/total\"\n"
         "    end\n"
         "  end\n"
         "end\n",
         {"ref import 'json' from=-1", "ref import '../lib/money' from=-1 relative",
          "decl module module 'Shop' parent=-1", "decl class class 'Cart' parent=0 recv=Admin",
          "ref inherit 'ApplicationRecord' from=0", "decl property call 'items' parent=1",
          "decl property call 'note' parent=1", "decl property call 'owner' parent=1",
          "decl constant assignment 'LIMIT' parent=1",
          "ref call 'normalize' from=1 args=1 lambda=before_save",
          "decl method singleton_method 'build' parent=1 recv=self params=(a, b = 2) count=2 static",
          "decl method method 'show' parent=1 params=(id) count=1",
          "ref constant 'Currency' from=7 q=Money", "ref call 'find' from=7 q=Money::Currency args=1",
          "ref render 'carts/show' from=7", "ref render 'carts/line' from=7", "ref render 'carts/total' from=7"}});
}

TEST(Rules, ErbTemplateAndItsInjectedRuby) {
  // Kept as a string because the offsets below are checked against it; the case only holds a
  // pointer into it, so it has to outlive the check.
  const std::string src =
      "<h1><%= @cart.title %></h1>\n"
      "<% @cart.items.each do |item| %>\n"
      "  <%= render \"carts/item\", item: item %>\n"
      "<% end %>\n";
  // The template itself is declaration 0, without a name, and the references in its Ruby belong to
  // it. One render gives two records: the template it names, and the call with its two arguments.
  check({"show.html.erb", src.c_str(),
         {"decl template template '' parent=-1", "ref render 'carts/item' from=0 lambda=each/@cart.items",
          "ref call 'render' from=0 args=2 lambda=each/@cart.items"}});
  const Printed p = probe("show.html.erb", src);
  // Guards the indexing of Decls[0] below, which would be undefined on an empty list.
  ASSERT_FALSE(p.Decls.empty());
  EXPECT_EQ(p.Decls[0].Range.StartByte, 0);
  EXPECT_EQ(p.Decls[0].Range.EndByte, static_cast<int64_t>(src.size()));
  EXPECT_GT(p.Stats.InjectedBytes, 0);
  EXPECT_GT(p.Stats.InjectedNodes, 0);
  // The block opens in one tag and ends in another, so the Ruby parses without errors only when
  // the tags are read together and not one by one.
  EXPECT_EQ(p.Stats.InjectedErrorNodes, 0);
  // Offsets found in the embedded Ruby must be those of the whole file: carts/item starts at byte
  // 75, after 28 and 33 bytes for the first two lines and 14 on its own. The loop can't pass for
  // want of a render reference, as the check above already demanded one.
  for (const Ref& r : p.Refs) {
    if (r.Kind == "render") {
      EXPECT_EQ(src.substr(r.NameStart, r.Name.size()), "carts/item") << "offsets are the file's";
    }
  }
}

TEST(Rules, TypeScriptImportsAndExports) {
  // The qualifier is the module named after "from". An export with a "from" is recorded as an
  // import marked reexport, and one without it as an export. Renaming keeps the original name and
  // puts the new one in the alias, so "b as c" is b with alias=c. A bare import has no names, so
  // the path serves as both name and qualifier.
  check({"m.ts",
         "import { a, b as c } from \"./m\";\n"
         "import * as ns from \"./ns\";\n"
         "import d from \"./d\";\n"
         "import \"./side\";\n"
         "export * from \"./star\";\n"
         "export * as nn from \"./nstar\";\n"
         "export { x, y as z } from \"./re\";\n"
         "export { p, q as r };\n"
         "export default foo;\n"
         "export { local as default };\n",
         {"ref import 'a' from=-1 q=./m", "ref import 'b' from=-1 q=./m alias=c",
          "ref import 'ns' from=-1 q=./ns wildcard", "ref import 'd' from=-1 q=./d default",
          "ref import './side' from=-1 q=./side module", "ref import '*' from=-1 q=./star wildcard reexport",
          "ref import '*' from=-1 q=./nstar alias=nn wildcard reexport",
          "ref import 'x' from=-1 q=./re reexport", "ref import 'y' from=-1 q=./re alias=z reexport",
          "ref export 'p' from=-1", "ref export 'q' from=-1 alias=r", "ref export 'foo' from=-1 default",
          "ref export 'local' from=-1 alias=default default"}});
}

TEST(Rules, TypeScriptDeclarations) {
  // The .tsx name is needed for the JSX in Button. An arrow function held in a const is declared
  // as a function under the variable's name, here number 5. The call to go has lambda=run because
  // its arrow is an argument of run; the one around tap is an attribute value, so that call has no
  // lambda. Sized is number 7, which its method and its inherited Base refer to.
  check({"c.tsx",
         "export default class Cart extends Base implements Sized {\n"
         "  static make(n: number): Cart { return new Cart(); }\n"
         "  private total = 0;\n"
         "  constructor(a: Item) { super(); }\n"
         "}\n"
         "export function helper(a, b) { run(() => go(a)); }\n"
         "export const Button = () => <View onPress={() => tap()} />;\n"
         "@Component class Widget {}\n"
         "interface Sized extends Base { size(): number }\n"
         "type Id = Wrapper<Item>;\n"
         "enum Dir { Up }\n",
         {"decl class class_declaration 'Cart' parent=-1 @default exported default",
          "decl method method_definition 'make' parent=0 params=(n: number) count=1 @static static",
          "decl property public_field_definition 'total' parent=0 @private",
          "decl constructor method_definition 'constructor' parent=0 params=(a: Item) count=1",
          "decl function function_declaration 'helper' parent=-1 params=(a, b) count=2 exported",
          "decl function variable_declarator 'Button' parent=-1 exported",
          "decl class class_declaration 'Widget' parent=-1 @@Component",
          "decl interface interface_declaration 'Sized' parent=-1",
          "decl method method_signature 'size' parent=7 params=() count=0",
          "decl type_alias type_alias_declaration 'Id' parent=-1", "decl enum enum_declaration 'Dir' parent=-1",
          "ref inherit 'Base' from=0", "ref inherit 'Sized' from=0", "ref new 'Cart' from=1 args=0",
          "ref type 'Cart' from=1", "ref type 'Item' from=3", "ref call 'run' from=4 args=1",
          "ref call 'go' from=4 args=1 lambda=run", "ref reference 'View' from=5", "ref call 'tap' from=5 args=0",
          "ref annotation 'Component' from=6", "ref inherit 'Base' from=7"}});
}

}  // namespace
}  // namespace tandrel::treesitter::rules_test
