// The buffer checks of decoding, on hand-made word lists.
#include "treesitter/decode.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandrel::treesitter {
namespace {

// Each list has two names, so 2 is the first position out of range, as in "kind 2 of 2" below.
const NameLists kNames{{"class", "function"}, {"class_declaration", "function_declaration"}, {"call", "import"}};

// A buffer built word by word: a status-0 header, then records.
struct Buffer {
  std::vector<uint32_t> header = std::vector<uint32_t>(26, 0);
  std::vector<std::vector<uint32_t>> decls, refs, attrs;
  // Sets only the words the decoder compares with fixed values. The rest stay 0, which gives
  // status 0 and zero statistics.
  Buffer() {
    header[0] = 0x53545a51;
    header[1] = 6;
    header[23] = 17;
    header[24] = 16;
    header[25] = 3;
  }
  // The parent is passed as stored, plus one, with 0 for none. The returned reference points into
  // the list and may dangle after the next Decl call, so finish one record before adding another.
  std::vector<uint32_t>& Decl(uint32_t kind = 0, uint32_t type = 0, uint32_t parent = 0) {
    decls.push_back(std::vector<uint32_t>(17, 0));
    decls.back()[0] = kind;
    decls.back()[1] = type;
    decls.back()[2] = parent;
    return decls.back();
  }
  // `from` is stored plus one like a parent, and the reference is good only until the next Ref
  // call.
  std::vector<uint32_t>& Ref(uint32_t kind = 0, uint32_t from = 0) {
    refs.push_back(std::vector<uint32_t>(16, 0));
    refs.back()[0] = kind;
    refs.back()[1] = from;
    return refs.back();
  }
  // Here `decl` counts from 0, unlike `parent` and `from` above.
  void Attr(uint32_t decl, uint32_t start, uint32_t end) { attrs.push_back({decl, start, end}); }
  std::vector<uint32_t> Words() const {
    // The three counts are taken from the lists, so setting header[20] to header[22] has no
    // effect. A test that needs wrong counts has to change the returned words.
    std::vector<uint32_t> w = header;
    w[20] = static_cast<uint32_t>(decls.size());
    w[21] = static_cast<uint32_t>(refs.size());
    w[22] = static_cast<uint32_t>(attrs.size());
    // Declarations, references, attributes: the order in which the decoder walks them.
    for (const auto* list : {&decls, &refs, &attrs}) {
      for (const auto& r : *list) w.insert(w.end(), r.begin(), r.end());
    }
    return w;
  }
};

TEST(DecodeBuffer, HeaderChecksInOrder) {
  struct Case {
    const char* name;
    // Changes the finished words rather than the Buffer, so that it can also break the counts.
    std::function<void(std::vector<uint32_t>&)> spoil;
    std::string want;
  };
  // Some cases spoil two words to pin which check comes first. "format" also breaks a record size,
  // and "sizes" and "length" also set a status; the earlier check must give the message.
  const Case cases[] = {
      {"magic", [](auto& w) { w[0] = 0x12345678; }, "treesitter: bad buffer: magic 0x12345678, format 6"},
      {"format", [](auto& w) { w[1] = 5; w[23] = 1; }, "treesitter: bad buffer: magic 0x53545a51, format 5"},
      {"sizes", [](auto& w) { w[25] = 15; w[2] = 9; }, "treesitter: bad buffer: record sizes 17, 16, 15"},
      {"length", [](auto& w) { w[20] = 1; w[2] = 1; }, "treesitter: bad buffer: 26 words for 1, 0, 0 records"},
      // Counts that overflow 32 bits must not wrap round to the length.
      {"overflow", [](auto& w) { w[20] = 0xF0F0F0F1; w[21] = 0xFFFFFFFF; },
       "treesitter: bad buffer: 26 words for 4042322161, 4294967295, 0 records"},
      {"status", [](auto& w) { w[2] = 5; }, "treesitter: unknown status 5"},
      {"grammar", [](auto& w) { w[2] = 2; }, "treesitter: the library rejected swift: its grammar doesn't fit the runtime"},
      {"memory", [](auto& w) { w[2] = 3; }, "treesitter: out of memory parsing 4 bytes of swift"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so one case's damage doesn't reach the next.
    std::vector<uint32_t> w = Buffer().Words();
    c.spoil(w);
    // The four bytes of source show up in the "memory" case as "parsing 4 bytes".
    auto got = DecodeBuffer(kNames, Language::kSwift, "abcd", w);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(DecodeBuffer, EmptyBufferGivesStatisticsOnly) {
  Buffer b;
  // Each statistics word holds its own index, so a field read from the wrong word shows up as a
  // wrong number.
  for (uint32_t i = 4; i <= 19; ++i) b.header[i] = i;
  auto got = DecodeBuffer(kNames, Language::kRuby, "", b.Words());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_FALSE(got->Limit);
  const Stats& s = got->File.Stats;
  EXPECT_EQ(got->File.Language, Language::kRuby);
  EXPECT_EQ(s.SrcBytes, 4);
  EXPECT_EQ(s.Nodes, 5);
  // Word 6 holds 6; any value but 0 counts as true.
  EXPECT_TRUE(s.HasError);
  EXPECT_EQ(s.ErrorNodes, 7);
  EXPECT_EQ(s.MissingNodes, 8);
  EXPECT_EQ(s.ErrorBytes, 9);
  EXPECT_EQ(s.MaxDepth, 10);
  EXPECT_EQ(s.DeclsInError, 11);
  EXPECT_EQ(s.InjectedNodes, 12);
  EXPECT_EQ(s.InjectedErrorNodes, 13);
  EXPECT_EQ(s.InjectedMissingNodes, 14);
  EXPECT_EQ(s.InjectedErrorBytes, 15);
  EXPECT_EQ(s.InjectedBytes, 16);
  EXPECT_EQ(s.ParseMicros, 17);
  EXPECT_EQ(s.WalkMicros, 18);
  // Word 19 is in units of 1024 bytes, so 19 becomes 19456.
  EXPECT_EQ(s.PeakBytes, 19 * 1024);
  EXPECT_TRUE(got->File.Decls.empty());
  EXPECT_TRUE(got->File.Refs.empty());
}

TEST(DecodeBuffer, LimitsCarryStatistics) {
  // The two statuses that end a parse early yet still give a result instead of an error.
  for (uint32_t status : {1u, 4u}) {
    Buffer b;
    b.header[2] = status;
    b.header[5] = 42;
    auto got = DecodeBuffer(kNames, Language::kKotlin, "", b.Words());
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->Limit);
    EXPECT_TRUE(base::Is(*got->Limit, status == 1 ? ErrParseTimeout : ErrMemoryLimit));
    // Shows that the statistics were filled in before the early return.
    EXPECT_EQ(got->File.Stats.Nodes, 42);
  }
}

TEST(DecodeBuffer, RecordsAreCopiedOut) {
  // 26 bytes. The offsets used below: "class" is 0 to 5, "A" 6 to 7, "{" 8 to 9, "f" 14 to 15 and
  // "(a, b)" 15 to 21.
  const std::string src = "class A { fun f(a, b) {} }";
  Buffer b;
  auto& cls = b.Decl(0, 0, 0);
  cls[3] = 0, cls[4] = 26, cls[5] = 1, cls[6] = 2, cls[7] = 3, cls[8] = 4, cls[9] = 6, cls[10] = 7;
  // The marker for an unknown parameter count, expected back as -1.
  cls[13] = 0xFFFFFFFF;
  // All five declaration flags at once; the function below leaves them at 0.
  cls[16] = 1 | 2 | 4 | 8 | 16;
  auto& fn = b.Decl(1, 1, 1);
  fn[9] = 14, fn[10] = 15, fn[11] = 15, fn[12] = 21, fn[13] = 2, fn[14] = 6, fn[15] = 7;
  // A stored `from` of 2 is the declaration at position 1, the function.
  auto& call = b.Ref(0, 2);
  // Name and qualifier share the range 14 to 15, which is what sets Module.
  call[2] = 14, call[3] = 15, call[4] = 14, call[5] = 15, call[6] = 0, call[7] = 5;
  // 0x7F sets all seven reference flags. The stored argument count 3 stands for 2.
  call[8] = 9, call[9] = 8, call[10] = 0x7F, call[11] = 3, call[12] = 6, call[13] = 7, call[14] = 8, call[15] = 9;
  auto& imp = b.Ref(1, 0);
  // A stored 0 means the argument count isn't known and reads back as -1; the reference after this
  // one stores 1, which is a count of 0.
  imp[11] = 0;
  imp[2] = imp[3] = imp[4] = imp[5] = 3;  // empty qualifier equal to an empty name: not a module
  auto& one = b.Ref(1, 0);
  one[11] = 1;
  // Both attributes go to the function, and the decoder keeps them in buffer order.
  b.Attr(1, 0, 5);
  b.Attr(1, 8, 9);
  auto got = DecodeBuffer(kNames, Language::kKotlin, src, b.Words());
  ASSERT_TRUE(got) << got.error().Message();
  const File& f = got->File;
  ASSERT_EQ(f.Decls.size(), 2u);
  EXPECT_EQ(f.Decls[0].Kind, "class");
  EXPECT_EQ(f.Decls[0].NodeType, "class_declaration");
  EXPECT_EQ(f.Decls[0].Parent, -1);
  EXPECT_EQ(f.Decls[0].Range, (Range{0, 26, 1, 2, 3, 4}));
  EXPECT_EQ(f.Decls[0].Name, "A");
  EXPECT_EQ(f.Decls[0].ParamCount, -1);
  EXPECT_TRUE(f.Decls[0].InError && f.Decls[0].Static && f.Decls[0].Exported && f.Decls[0].DefaultExport &&
              f.Decls[0].BlockLocal);
  EXPECT_EQ(f.Decls[1].Parent, 0);
  EXPECT_EQ(f.Decls[1].Name, "f");
  EXPECT_EQ(f.Decls[1].Params, "(a, b)");
  // The text is 6 bytes, the same as 21 - 15, so nothing was cut.
  EXPECT_FALSE(f.Decls[1].ParamsCut);
  EXPECT_EQ(f.Decls[1].ParamCount, 2);
  EXPECT_EQ(f.Decls[1].Receiver, "A");
  EXPECT_EQ(f.Decls[1].Attrs, (std::vector<std::string>{"class", "{"}));
  EXPECT_FALSE(f.Decls[1].InError);
  ASSERT_EQ(f.Refs.size(), 3u);
  const Ref& r = f.Refs[0];
  EXPECT_EQ(r.Kind, "call");
  EXPECT_EQ(r.From, 1);
  EXPECT_EQ(r.Name, "f");
  EXPECT_EQ(r.NameStart, 14);
  EXPECT_EQ(r.Qualifier, "f");
  EXPECT_TRUE(r.Module);
  EXPECT_EQ(r.Alias, "class");
  EXPECT_EQ(r.Row, 9);
  EXPECT_EQ(r.Col, 8);
  EXPECT_TRUE(r.InError && r.Wildcard && r.Relative && r.Implicit && r.Default && r.Reexport && r.Local);
  EXPECT_EQ(r.Args, 2);
  EXPECT_EQ(r.Lambda, "A");
  EXPECT_EQ(r.LambdaStart, 6);
  EXPECT_EQ(r.LambdaQualifier, "{");
  EXPECT_EQ(f.Refs[1].Kind, "import");
  EXPECT_EQ(f.Refs[1].From, -1);
  EXPECT_FALSE(f.Refs[1].Module);
  EXPECT_EQ(f.Refs[1].Args, -1);
  EXPECT_EQ(f.Refs[2].Args, 0);
}

TEST(DecodeBuffer, RecordChecks) {
  const std::string src(5000, 'x');
  struct Case {
    const char* name;
    std::function<void(Buffer&)> build;
    std::string want;  // empty: valid
  };
  // Where a case holds several faults, the expected message fixes the order of the checks. "name
  // past the source" also claims 9000 source bytes in the header, yet the limit reported is 5000,
  // the real size of the source. In "lambda qualifier" the range is empty but still refused,
  // because it lies past the end.
  const Case cases[] = {
      {"kind", [](Buffer& b) { b.Decl(2); }, "treesitter: bad buffer: kind 2 of 2"},
      {"node type", [](Buffer& b) { b.Decl(0, 7); }, "treesitter: bad buffer: node type 7 of 2"},
      {"kind before node type", [](Buffer& b) { b.Decl(9, 9); }, "treesitter: bad buffer: kind 9 of 2"},
      {"parent is the record before", [](Buffer& b) { b.Decl(); b.Decl(0, 0, 1); }, ""},
      {"parent is itself", [](Buffer& b) { b.Decl(); b.Decl(0, 0, 2); },
       "treesitter: bad buffer: declaration 1 has parent 2"},
      {"first has a parent", [](Buffer& b) { b.Decl(0, 0, 1); }, "treesitter: bad buffer: declaration 0 has parent 1"},
      {"name past the source", [](Buffer& b) { b.header[4] = 9000; auto& d = b.Decl(); d[9] = 0; d[10] = 5001; },
       "treesitter: bad buffer: range 0 to 5001 in 5000 bytes"},
      {"name backwards", [](Buffer& b) { auto& d = b.Decl(); d[9] = 3; d[10] = 2; },
       "treesitter: bad buffer: range 3 to 2 in 5000 bytes"},
      {"params after the name", [](Buffer& b) { auto& d = b.Decl(); d[11] = 9; d[12] = 1; d[14] = 8; d[15] = 1; },
       "treesitter: bad buffer: range 9 to 1 in 5000 bytes"},
      {"receiver", [](Buffer& b) { auto& d = b.Decl(); d[14] = 8; d[15] = 7000; },
       "treesitter: bad buffer: range 8 to 7000 in 5000 bytes"},
      {"reference kind", [](Buffer& b) { b.Ref(2); }, "treesitter: bad buffer: reference kind 2 of 2"},
      {"from the last declaration", [](Buffer& b) { b.Decl(); b.Ref(0, 1); }, ""},
      {"from past the declarations", [](Buffer& b) { b.Decl(); b.Ref(0, 2); },
       "treesitter: bad buffer: reference 0 from 2"},
      {"qualifier", [](Buffer& b) { auto& r = b.Ref(); r[4] = 1; r[5] = 0; }, "treesitter: bad buffer: range 1 to 0 in 5000 bytes"},
      {"lambda before alias", [](Buffer& b) { auto& r = b.Ref(); r[6] = 7; r[7] = 6; r[12] = 5; r[13] = 4; },
       "treesitter: bad buffer: range 5 to 4 in 5000 bytes"},
      {"lambda qualifier", [](Buffer& b) { auto& r = b.Ref(); r[14] = 5001; r[15] = 5001; },
       "treesitter: bad buffer: range 5001 to 5001 in 5000 bytes"},
      {"alias", [](Buffer& b) { auto& r = b.Ref(); r[6] = 7; r[7] = 6; }, "treesitter: bad buffer: range 7 to 6 in 5000 bytes"},
      {"attribute of declaration 0", [](Buffer& b) { b.Decl(); b.Attr(0, 0, 1); }, ""},
      {"attribute without declarations", [](Buffer& b) { b.Attr(0, 0, 1); },
       "treesitter: bad buffer: attribute of declaration 0"},
      {"attribute range", [](Buffer& b) { b.Decl(); b.Attr(0, 0, 5001); },
       "treesitter: bad buffer: range 0 to 5001 in 5000 bytes"},
      {"a bad reference after good ones fails the whole", [](Buffer& b) { b.Decl(); b.Ref(); b.Ref(5); },
       "treesitter: bad buffer: reference kind 5 of 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    c.build(b);
    // Words() is taken after build, so the counts match the records added and the length check
    // passes; what fails is a check on a record.
    auto got = DecodeBuffer(kNames, Language::kKotlin, src, b.Words());
    if (c.want.empty()) {
      EXPECT_TRUE(got) << got.error().Message();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.want);
    }
  }
}

TEST(DecodeBuffer, LongTextsAreCut) {
  std::string src(5000, 'a');
  // The repeating alphabet makes a cut at the wrong place visible even when its length is right:
  // byte 0 is 'a' while byte 150 is 'u', since 150 % 26 is 20.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<char>('a' + i % 26);
  Buffer b;
  auto& d = b.Decl();
  // 0xFFFFFFFE is one below the unknown marker, so it must come back as a count and not as -1.
  d[9] = 0, d[10] = 5000, d[11] = 0, d[12] = 5000, d[13] = 0xFFFFFFFE;
  auto& r = b.Ref();
  // The qualifier spans 250 bytes, over the limit of 200, so its first 50 are dropped and it
  // starts at 150. The lambda qualifier spans 150 and stays whole.
  r[2] = 0, r[3] = 5000, r[4] = 100, r[5] = 350, r[14] = 0, r[15] = 150;
  auto got = DecodeBuffer(kNames, Language::kTsx, src, b.Words());
  ASSERT_TRUE(got) << got.error().Message();
  const Decl& decl = got->File.Decls[0];
  // Names and parameters keep their first 4096 bytes, while a qualifier keeps its last 200.
  EXPECT_EQ(decl.Name, src.substr(0, 4096));
  EXPECT_EQ(decl.Params, src.substr(0, 4096));
  EXPECT_TRUE(decl.ParamsCut);
  EXPECT_EQ(decl.ParamCount, 0xFFFFFFFE);
  const Ref& ref = got->File.Refs[0];
  EXPECT_EQ(ref.Name, src.substr(0, 4096));
  EXPECT_EQ(ref.Qualifier, src.substr(150, 200));
  EXPECT_EQ(ref.LambdaQualifier, src.substr(0, 150));
}

}  // namespace
}  // namespace tandrel::treesitter
