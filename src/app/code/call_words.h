// The short texts people read about server calls: an endpoint's name, a
// call's facts on a map card and in a step's call rows, a step's late
// answers and how its calls were joined. Pure, no failure.
#pragma once

#include <string>

#include "app/code/server_calls.h"

namespace tandrel::app {

// The operation, else method and path, else controller#action.
std::string EndpointName(const ServerCall& c);
// The same name made in out, which is empty: a row's own text, made where
// it stays rather than moved there.
void PutEndpointName(std::string& out, const ServerCall& c);
// "×3 · 200, 500 · 12 ms · writes", each part only when it applies.
std::string callWords(const ServerCall& c);
// "3 · 200, 500 · 12 ms": the count always.
std::string RequestsWords(const ServerCall& c);
// The same words appended to out.
void AppendRequestsWords(std::string& out, const ServerCall& c);
// The most bytes of c's words that PutRequestsWords writes; 0 when the
// words are too long to be written in place (many statuses, an endless or
// huge time), and only AppendRequestsWords makes them.
size_t RequestsWordsRoom(const ServerCall& c);
// The words written at at, which has RequestsWordsRoom(c) bytes, not 0;
// the end of what was written.
char* PutRequestsWords(char* at, const ServerCall& c);
// "40 files · 1,200 lines": the step's coverage, counted as wording::Count
// counts.
std::string RanWords(const StepCalls& s);
// "2 late answers for an earlier step: a, b"; empty without late answers.
std::string LateWords(const StepCalls& s);
// "Joined: 4 of 4 by id", "Joined: 2 by id, 1 by time alone", …
std::string JoinWords(const StepCalls& s);

}  // namespace tandrel::app
