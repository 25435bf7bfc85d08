// The Markdown parse: md4c's callbacks turned into a flat list of blocks in
// document order, each holding its own inline parts.
#include <md4c.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>

#include "ui/fw/markdown.h"

namespace tandrel::ui::fw {
namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// md4c hands entities over as written ("&amp;", "&#x41;"); the common named
// ones and every numeric one are decoded, any other stays as written.
std::string DecodeEntity(std::string_view e) {
  std::string out;
  if (e.size() >= 4 && e[1] == '#') {
    const bool hex = e[2] == 'x' || e[2] == 'X';
    std::string digits(e.substr(hex ? 3 : 2, e.size() - (hex ? 4 : 3)));
    AppendUtf8(out, static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10)));
    return out;
  }
  static constexpr std::pair<std::string_view, uint32_t> kNamed[] = {
      {"&amp;", '&'},      {"&lt;", '<'},       {"&gt;", '>'},       {"&quot;", '"'},     {"&apos;", '\''},
      {"&nbsp;", 0xA0},    {"&copy;", 0xA9},    {"&reg;", 0xAE},     {"&trade;", 0x2122}, {"&hellip;", 0x2026},
      {"&mdash;", 0x2014}, {"&ndash;", 0x2013}, {"&laquo;", 0xAB},   {"&raquo;", 0xBB},   {"&middot;", 0xB7},
      {"&times;", 0xD7},   {"&rarr;", 0x2192},  {"&larr;", 0x2190},  {"&ldquo;", 0x201C}, {"&rdquo;", 0x201D},
      {"&lsquo;", 0x2018}, {"&rsquo;", 0x2019}, {"&bull;", 0x2022},  {"&deg;", 0xB0},     {"&euro;", 0x20AC},
  };
  for (const auto& [name, cp] : kNamed) {
    if (e == name) {
      AppendUtf8(out, cp);
      return out;
    }
  }
  return std::string(e);
}

std::string AttributeText(const MD_ATTRIBUTE& a) {
  std::string out;
  if (!a.text || a.size == 0 || !a.substr_offsets) return out;  // an indented block has no info
  for (int i = 0; a.substr_offsets[i] < a.size; ++i) {
    std::string_view part(a.text + a.substr_offsets[i], a.substr_offsets[i + 1] - a.substr_offsets[i]);
    switch (a.substr_types[i]) {
      case MD_TEXT_ENTITY: out += DecodeEntity(part); break;
      case MD_TEXT_NULLCHAR: out += "\xEF\xBF\xBD"; break;
      default: out += part;
    }
  }
  return out;
}

struct Builder {
  std::vector<MarkdownBlock> blocks;
  std::vector<int> open;        // indices of the blocks entered and not left
  std::vector<uint8_t> marks;   // the spans entered, as marks
  std::vector<int> links;       // link index per entered span (-1: none)
  std::string raw;              // text of the code or HTML block being read
  bool code_open = false;       // inside a code span that has text already
  std::string_view source;      // the text parsed
  size_t indent = 0;            // columns of indentation the parser wrote as spaces, before the line's text

  int Current() const { return open.empty() ? -1 : open.back(); }

  int Push(BlockKind kind) {
    MarkdownBlock b;
    b.kind = kind;
    b.parent = Current();
    b.depth = static_cast<int>(open.size());
    blocks.push_back(std::move(b));
    open.push_back(static_cast<int>(blocks.size()) - 1);
    return open.back();
  }

  // Text straight inside a list item (a tight list) goes to a paragraph of
  // its own, so blocks keep their order around a nested list.
  MarkdownBlock& InlineTarget() {
    int cur = Current();
    if (blocks[cur].kind == BlockKind::ListItem) {
      Push(BlockKind::Paragraph);
      blocks.back().tight = true;
      cur = Current();
    }
    return blocks[cur];
  }

  void CloseImplicit() {
    if (!open.empty() && blocks[open.back()].kind == BlockKind::Paragraph && blocks[open.back()].tight) open.pop_back();
  }

  void AddInline(InlineKind kind, std::string text) {
    MarkdownBlock& b = InlineTarget();
    uint8_t m = 0;
    int link = -1;
    for (size_t i = 0; i < marks.size(); ++i) {
      m |= marks[i];
      if (links[i] >= 0) link = links[i];
    }
    if (kind == InlineKind::Text && !b.inlines.empty()) {
      MarkdownInline& last = b.inlines.back();
      if (last.kind == InlineKind::Text && last.marks == m && last.link == link) {
        last.text += text;
        return;
      }
    }
    b.inlines.push_back({kind, std::move(text), m, link});
  }

  static void SplitLines(const std::string& raw, std::vector<std::string>& lines) {
    size_t at = 0;
    while (at < raw.size()) {
      size_t nl = raw.find('\n', at);
      if (nl == std::string::npos) nl = raw.size();
      lines.push_back(raw.substr(at, nl - at));
      at = nl + 1;
    }
  }
};

int EnterBlock(MD_BLOCKTYPE type, void* detail, void* user) {
  auto& b = *static_cast<Builder*>(user);
  if (type == MD_BLOCK_DOC) return 0;
  b.CloseImplicit();
  switch (type) {
    case MD_BLOCK_QUOTE: b.Push(BlockKind::Quote); break;
    case MD_BLOCK_UL: b.blocks[b.Push(BlockKind::BulletList)].tight = static_cast<MD_BLOCK_UL_DETAIL*>(detail)->is_tight; break;
    case MD_BLOCK_OL: {
      auto* d = static_cast<MD_BLOCK_OL_DETAIL*>(detail);
      MarkdownBlock& l = b.blocks[b.Push(BlockKind::OrderedList)];
      l.tight = d->is_tight;
      l.start = static_cast<int>(d->start);
      break;
    }
    case MD_BLOCK_LI: {
      auto* d = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
      MarkdownBlock& li = b.blocks[b.Push(BlockKind::ListItem)];
      if (d->is_task) li.task = d->task_mark == ' ' ? TaskState::Open : TaskState::Done;
      break;
    }
    case MD_BLOCK_HR: b.Push(BlockKind::Rule); break;
    case MD_BLOCK_H: b.blocks[b.Push(BlockKind::Heading)].level = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level); break;
    case MD_BLOCK_CODE:
      b.blocks[b.Push(BlockKind::Code)].info = AttributeText(static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->info);
      b.raw.clear();
      break;
    case MD_BLOCK_HTML:
      b.Push(BlockKind::Html);
      b.raw.clear();
      break;
    case MD_BLOCK_P: b.Push(BlockKind::Paragraph); break;
    case MD_BLOCK_TABLE:
      b.blocks[b.Push(BlockKind::Table)].columns = static_cast<int>(static_cast<MD_BLOCK_TABLE_DETAIL*>(detail)->col_count);
      break;
    case MD_BLOCK_THEAD: b.Push(BlockKind::TableHead); break;
    case MD_BLOCK_TBODY: b.Push(BlockKind::TableBody); break;
    case MD_BLOCK_TR: b.Push(BlockKind::TableRow); break;
    case MD_BLOCK_TH:
    case MD_BLOCK_TD: {
      MarkdownBlock& c = b.blocks[b.Push(BlockKind::TableCell)];
      c.header = type == MD_BLOCK_TH;
      c.align = static_cast<CellAlign>(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
      break;
    }
    default: b.Push(BlockKind::Paragraph); break;
  }
  return 0;
}

int LeaveBlock(MD_BLOCKTYPE type, void*, void* user) {
  auto& b = *static_cast<Builder*>(user);
  if (type == MD_BLOCK_DOC) return 0;
  b.CloseImplicit();
  if (b.open.empty()) return 0;
  MarkdownBlock& cur = b.blocks[b.open.back()];
  if (cur.kind == BlockKind::Code || cur.kind == BlockKind::Html) Builder::SplitLines(b.raw, cur.lines);
  b.open.pop_back();
  return 0;
}

int EnterSpan(MD_SPANTYPE type, void* detail, void* user) {
  auto& b = *static_cast<Builder*>(user);
  uint8_t mark = 0;
  int link = -1;
  auto add_link = [&](const MD_ATTRIBUTE& a) {
    MarkdownBlock& t = b.InlineTarget();
    t.links.push_back(AttributeText(a));
    link = static_cast<int>(t.links.size()) - 1;
  };
  switch (type) {
    case MD_SPAN_EM: mark = kEmphasis; break;
    case MD_SPAN_STRONG: mark = kStrong; break;
    case MD_SPAN_DEL: mark = kStrike; break;
    case MD_SPAN_A:
      mark = kLink;
      add_link(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
      break;
    case MD_SPAN_IMG:
      mark = kImage;
      add_link(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src);
      break;
    case MD_SPAN_CODE: b.code_open = false; break;
    default: break;
  }
  b.marks.push_back(mark);
  b.links.push_back(link);
  return 0;
}

int LeaveSpan(MD_SPANTYPE, void*, void* user) {
  auto& b = *static_cast<Builder*>(user);
  if (!b.marks.empty()) {
    b.marks.pop_back();
    b.links.pop_back();
  }
  return 0;
}

int Text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
  auto& b = *static_cast<Builder*>(user);
  if (b.open.empty()) return 0;
  std::string_view t(text, size);
  const BlockKind kind = b.blocks[b.open.back()].kind;
  if (kind == BlockKind::Code || kind == BlockKind::Html) {
    const char* from = b.source.data();
    const bool inSource = text >= from && text <= from + b.source.size();
    // The parser writes a code line's indentation as spaces of its own, so
    // a tab would be copied as spaces: the line's own blanks are taken back
    // from the text, less the columns the block's own indentation took.
    if (!inSource && !t.empty() && t.find_first_not_of(' ') == std::string_view::npos) {
      b.indent += t.size();
      return 0;
    }
    if (b.indent > 0) {
      // Only text that stands in the source has a line of its own to read
      // the blanks from (an entity or a NUL's stand-in comes from the parser).
      std::string_view blanks;
      if (inSource) {
        size_t start = static_cast<size_t>(text - from);
        while (start > 0 && from[start - 1] != '\n' && from[start - 1] != '\r') --start;
        blanks = b.source.substr(start, static_cast<size_t>(text - from) - start);
      }
      if (blanks.find('\t') != std::string_view::npos) {
        std::vector<size_t> col{0};
        for (char c : blanks) col.push_back(c == '\t' ? (col.back() / 4 + 1) * 4 : col.back() + 1);
        const size_t dropped = col.back() > b.indent ? col.back() - b.indent : 0;
        size_t at = 0;
        while (at < blanks.size() && col[at] < dropped) ++at;
        b.raw += blanks.substr(at);
      } else {
        b.raw.append(b.indent, ' ');
      }
      b.indent = 0;
    }
    if (type == MD_TEXT_NULLCHAR) b.raw += "\xEF\xBF\xBD";
    else if (type == MD_TEXT_ENTITY) b.raw += t;
    else b.raw += t;
    return 0;
  }
  switch (type) {
    case MD_TEXT_NORMAL: b.AddInline(InlineKind::Text, std::string(t)); break;
    case MD_TEXT_NULLCHAR: b.AddInline(InlineKind::Text, "\xEF\xBF\xBD"); break;
    case MD_TEXT_ENTITY: b.AddInline(InlineKind::Text, DecodeEntity(t)); break;
    case MD_TEXT_BR: b.AddInline(InlineKind::HardBreak, ""); break;
    case MD_TEXT_SOFTBR: b.AddInline(InlineKind::SoftBreak, ""); break;
    case MD_TEXT_CODE: {
      // A code span may come in several pieces, its line endings on their own.
      MarkdownBlock& target = b.InlineTarget();
      std::string piece = t == "\n" ? " " : std::string(t);
      if (b.code_open && !target.inlines.empty() && target.inlines.back().kind == InlineKind::Code) {
        target.inlines.back().text += piece;
      } else {
        b.AddInline(InlineKind::Code, std::move(piece));
      }
      b.code_open = true;
      break;
    }
    case MD_TEXT_HTML: b.AddInline(InlineKind::Html, std::string(t)); break;
    default: b.AddInline(InlineKind::Text, std::string(t)); break;
  }
  return 0;
}

}  // namespace

std::string MarkdownBlock::InlineText() const {
  std::string out;
  for (const MarkdownInline& i : inlines) {
    switch (i.kind) {
      case InlineKind::Text:
      case InlineKind::Code: out += i.text; break;
      case InlineKind::SoftBreak:
      case InlineKind::HardBreak: out += ' '; break;
      case InlineKind::Html: out += i.text; break;
    }
  }
  return out;
}

std::vector<MarkdownBlock> MarkdownBlocks(std::string_view text) {
  Builder b;
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS | MD_FLAG_PERMISSIVEURLAUTOLINKS |
                 MD_FLAG_PERMISSIVEWWWAUTOLINKS;
  parser.enter_block = EnterBlock;
  parser.leave_block = LeaveBlock;
  parser.enter_span = EnterSpan;
  parser.leave_span = LeaveSpan;
  parser.text = Text;
  // The parse makes a NUL U+FFFD, which would hide it from the marks every
  // text is drawn with: it goes through as a noncharacter the text does not
  // hold and comes back as NUL, to be drawn as its mark.
  constexpr std::string_view kStandIn = "\uFDD0";
  const bool nul = text.find('\0') != std::string_view::npos && text.find(kStandIn) == std::string_view::npos;
  std::string in;
  if (nul) {
    in.reserve(text.size() + 8);
    for (char ch : text) {
      if (ch == '\0') in.append(kStandIn);
      else in.push_back(ch);
    }
  }
  const std::string clean = CleanUtf8(nul ? std::string_view(in) : text);
  b.source = clean;
  md_parse(clean.data(), static_cast<MD_SIZE>(clean.size()), &parser, &b);
  if (nul) {
    auto back = [kStandIn](std::string& t) {
      for (size_t at = 0; (at = t.find(kStandIn, at)) != std::string::npos;) t.replace(at, kStandIn.size(), 1, '\0');
    };
    for (MarkdownBlock& block : b.blocks) {
      for (MarkdownInline& in : block.inlines) back(in.text);
      for (std::string& line : block.lines) back(line);
      for (std::string& link : block.links) back(link);
      back(block.info);
    }
  }
  return std::move(b.blocks);
}

std::string HeadingSlug(std::string_view heading) {
  std::string out;
  for (size_t i = 0; i < heading.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(heading[i]);
    if (c >= 0x80) out += static_cast<char>(c);  // letters of other scripts stay
    else if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    else if (c == ' ' || c == '-') out += '-';
    else if (c == '_') out += '_';
  }
  return out;
}

}  // namespace tandrel::ui::fw
