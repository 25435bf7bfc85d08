// How alike the quote is to lines of a file: edit-distance similarity of
// texts and of line lists, whole blocks, the quote re-wrapped on other lines,
// and the search for the best window bounded by cheap ceilings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "anchors/internal/line_filter.h"
#include "anchors/internal/quote.h"
#include "anchors/internal/source_file.h"

namespace tandrel::anchors::internal {

struct Window {
  int start = -1;  // line index; -1 for no window
  int size = 0;
  double similarity = 0;
};

struct WindowCeiling {
  int start = 0;
  int size = 0;
  double ceiling = 0;
};

// 1 − edit distance / the longer length, from 0 to 1; na and nb are the
// texts' character counts.
double Similarity(std::string_view a, std::string_view b, size_t na, size_t nb);
double LineSimilarity(const std::vector<std::string>& a, const std::vector<std::string>& b);
double LineSimilarityFromEdges(const std::vector<std::string>& a,
                               const std::vector<std::string>& b);
double WholeSimilarity(const WorkQuote& q, const File& f, int first, int last);
std::vector<std::string> TrimmedLines(const File& f, int first, int last);
// Whether window c beats b, for a quote of size lines expected at line e.
bool Better(const Window& c, const Window& b, int size, int e);
Window Reflowed(const File& f, int first, int last, const WorkQuote& q, int expected,
                const LineFilter* filter);
Window BestWindow(const File& f, int first, int last, const WorkQuote& q, int expected,
                  const LineFilter* filter, double floor);
std::vector<WindowCeiling> WindowCeilings(const File& f, int first, int last, const WorkQuote& q,
                                          const LineFilter* filter, int expected, double floor);

}  // namespace tandrel::anchors::internal
