// Which environment variables are credentials, and how text from outside
// programs is made safe to show: secrets hidden, control characters replaced,
// lines cut. Nothing a tool prints reaches a report, a log or the screen
// without passing through here.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::toolenv {

// Environment maps hold upper-cased names.
using EnvMap = std::map<std::string, std::string>;

// True when the variable looks like a credential by its name or its value.
// The allowed and kept names compare exactly; the name rules upper-case.
bool IsCredential(std::string_view name, std::string_view value);

// The name rules alone.
bool credentialName(std::string_view name);
// BUNDLE_<HOST>__<PATH> credentials of Bundler; takes the upper-cased name.
bool bundlerCredential(std::string_view upper);
// The name split into upper-cased words: apiKey2 → API KEY 2; APIKey → APIKEY.
std::vector<std::string> nameWords(std::string_view name);

// A copy without the variables IsCredential flags.
EnvMap withoutSecrets(const EnvMap& env);

// Hides assignments, labelled secrets, bearer tokens, token shapes and URL
// passwords.
std::string redactSecrets(std::string_view text);
// Hides the values (8 bytes or longer) of the environment's variables that
// occur in text, except kept names and values that name a place.
std::string hideEnvValues(std::string_view text, const EnvMap& env);
// True when value is an absolute path that the variable plainly uses as a
// place (its name ends like PATH or HOME, or the path exists).
bool namesAPlace(std::string_view name, std::string_view value);
// One line from a child, fit for a report: at most 64 KiB looked at, secrets
// and environment values hidden, cleaned to 200 bytes.
std::string safeChildLine(std::string_view line, const EnvMap& env);

// One line of printable text of at most limit bytes plus "...": invalid
// UTF-8, control and format characters, U+2028 and U+2029 become "?".
std::string cleanText(std::string_view text, size_t limit);
// The text trimmed, cut at its first line feed, trimmed again.
std::string firstLine(std::string_view bytes);
// The text as one word a person can paste into a shell: unchanged when it is
// made of safe characters only, else in single quotes; not usable (false)
// when it is empty, too long, not valid UTF-8, holds ! ' or a backslash, or
// a character that is not printable.
std::pair<std::string, bool> shellWord(std::string_view text);

// Pkg.Revision and similar version words read from files (RE2 syntax).
bool IsSafeVersion(std::string_view text);

}  // namespace tandrel::toolenv
