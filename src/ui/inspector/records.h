// The records the window shell fills for the screen inspector each frame,
// and the view state it keeps between frames. Plain values and callbacks:
// nothing here reads the project.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/fw/controls/outline.h"

namespace tandrel::ui::inspector {

// Kept by the caller; View and CallView drawn with one State share it.
struct State {
  bool Details = false;
};

struct Platform {
  std::string Name, Help;
  bool Always = false;  // show the mark even with one platform only
};

struct Fact {
  std::string Label, Value;
};

struct OpenIn {
  std::string Editor;
  std::function<void()> Open;
};

struct Repeat {
  std::string Run;
  int64_t TraceEvents = 0;
  int64_t PNGBytes = 0;
};

struct Request {
  std::string Method, Where, Carried, Ended;
  int Times = 0;
  bool Bad = false;
};

struct RepoSymbols {
  std::string Name;
  int Symbols = 0;
};

struct Ran {
  bool Counted = false;
  int64_t Methods = 0, Lines = 0, Events = 0;
  int Symbols = 0;
  std::vector<RepoSymbols> Elsewhere;
};

// One attribution of executed code: an empty Repo is the project's own code.
struct Attribution {
  std::string Repo, File, Symbol;
};

struct Facts {
  std::string Screen;
  inspector::Platform Platform;
  std::string Action, StoreAction, From, To;
  bool Reference = false;
  std::function<void()> OnFirst;
  std::string Proof, ProofWords, ProofHelp;
  std::string Data, DataHelp;
  std::string Core, Renderer, RendererID, RendererText;
  std::string Input;
  std::vector<Fact> Run;
  std::string Status, Error;
  inspector::Ran Ran;
  std::vector<inspector::OpenIn> OpenIn;
  std::vector<Repeat> Repeats;
  std::vector<Request> Requests;
  int Assets = 0;
  std::string Matched, MatchedHelp;
  int Platforms = 0;
  std::function<void()> OnCompare;
  bool Paired = false;
};

struct Problem {
  int tone = 0;
  std::string words;
  bool details = false;
};

struct CallCode {
  std::string Where, Symbol, Why, By;
  // Constructors of its own, so a row made empty (as a vector's resize
  // makes it) is not zeroed first: the facts write every row in place.
  CallCode() {}
  CallCode(const std::string& where, const std::string& symbol, const std::string& why, const std::string& by)
      : Where(where), Symbol(symbol), Why(why), By(by) {}
};

struct CallRow {
  std::string Label, Value, Help;
  bool Mono = false;
};

struct CallFacts {
  std::string Title, Chip, ChipHelp, Note, Step, Screen;
  std::function<void()> OnStep;
  std::vector<CallCode> Code;
  std::function<void(int)> OnCode;
  std::vector<std::string> Wrote;
  std::vector<CallRow> Rows;
};

struct Handler {
  std::string Symbol, File;
  int Line = 0;
  std::function<void()> Open;
};

struct TapFacts {
  bool Loading = false, Tapped = false;
  std::string Action, Where, Help;
  std::vector<Handler> Handlers;
  int More = 0;
};

struct ElementFacts {
  std::string Name, Role, Label;
  std::vector<std::string> Path;  // nearest first
  std::string File;
  int Line = 0;
  std::function<void()> Open;
  std::string Used;
  std::function<void()> OnComponents, OnParent, OnClose;
  TapFacts Tap;
};

// Functions over the frame's elements, numbered 0 to Len - 1.
struct TreeFacts {
  std::string Frame;
  int Len = 0;
  std::function<std::vector<int>(int)> Children;  // -1: the roots
  std::function<int(int)> Parent;                 // -1 for a root
  std::function<std::string(int)> Name, Label;
  int Chosen = -1;
  std::function<void(int)> OnChoose;
  std::function<void()> OnClose;
};

// Kept by the caller; its zero value is ready for use.
struct TreeState {
  fw::OutlineState outline;
  int row = -1;
  std::string frame;
  int revealed = -1;

  // Brings the chosen element into view: refolds for another frame, opens
  // its ancestors and centres its row.
  void reveal(const TreeFacts& f);
};

}  // namespace tandrel::ui::inspector
