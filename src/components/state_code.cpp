/*
 * Maps each state's frames to the steps that reached them, counts how often each line ran in steps
 * showing the state and in the rest, and keeps the lines that pass both ratios. Spans folds a
 * sorted list of lines into short text ranges. Neither function changes shared state, and the
 * ordered map in StateCode gives the sorted order that Spans needs to join neighbours.
 */
#include "components/state_code.h"

#include <algorithm>

namespace tandrel::components {

std::vector<std::vector<Line>> StateCode(const std::vector<State>& states,
                                         const std::map<std::string, std::vector<std::string>>& steps_of_frame,
                                         const std::map<std::string, std::set<Line>>& lines_of_step) {
  // Which states each step showed; a step is taken once however many of a
  // state's frames it reached.
  std::map<std::string, std::set<size_t>> shown;
  for (size_t i = 0; i < states.size(); ++i) {
    for (const std::string& frame : states[i].Frames) {
      auto steps = steps_of_frame.find(frame);
      if (steps == steps_of_frame.end()) continue;
      for (const std::string& step : steps->second) shown[step].insert(i);
    }
  }
  static const std::set<Line> kNone;
  std::vector<std::vector<Line>> out(states.size());
  for (size_t i = 0; i < states.size(); ++i) {
    int64_t in = 0, outside = 0;
    std::map<Line, std::pair<int64_t, int64_t>> ran;  // in and out counts
    for (const auto& [step, showing] : shown) {
      const bool here = showing.contains(i);
      (here ? in : outside)++;
      auto lines = lines_of_step.find(step);
      for (const Line& l : lines == lines_of_step.end() ? kNone : lines->second) {
        auto& [n_in, n_out] = ran[l];
        (here ? n_in : n_out)++;
      }
    }
    for (const auto& [line, counts] : ran) {
      // Products avoid rounding: with in = 4 a line needs 3 runs (12 >= 12), and with outside = 20
      // it may have 2 other runs (20 >= 20) but not 3.
      if (counts.first * 4 >= in * 3 && outside >= counts.second * 10) out[i].push_back(line);
    }
  }
  return out;
}

std::vector<std::string> Spans(const std::vector<Line>& sorted) {
  std::vector<std::string> out;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    // Each line is compared with the one just taken, so a gap or a duplicate ends the span.
    while (j + 1 < sorted.size() && sorted[j + 1].File == sorted[i].File && sorted[j + 1].Line == sorted[j].Line + 1) {
      ++j;
    }
    std::string text = sorted[i].File + ":" + std::to_string(sorted[i].Line);
    if (j > i) text += "-" + std::to_string(sorted[j].Line);
    out.push_back(std::move(text));
    i = j + 1;
  }
  return out;
}

}  // namespace tandrel::components
